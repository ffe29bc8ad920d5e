// A window of another program that takes keys and never asks for the clipboard:
//   orlune_keyboard_grabber TITLE [--grab] [--paste]
// Without --grab it is an ordinary window with no text field (a welcome page). With --grab it
// is an open popup menu instead: an override-redirect window that holds XGrabKeyboard, so
// every key goes to it. With --paste, Control+V asks for the clipboard's text, as a text field
// would. Prints "ready" once shown (and grabbed), then "key" for each key press and "pasted: "
// with the text it got (nothing when refused); exits when its standard input closes.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s TITLE [--grab]\n", argv[0]);
        return 2;
    }
    bool grab = false;
    bool paste = false;
    for (int i = 2; i < argc; ++i) {
        grab = grab || std::strcmp(argv[i], "--grab") == 0;
        paste = paste || std::strcmp(argv[i], "--paste") == 0;
    }
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    XSetWindowAttributes attributes{};
    attributes.override_redirect = grab ? True : False;
    attributes.event_mask = KeyPressMask | StructureNotifyMask | ExposureMask;
    attributes.background_pixel = WhitePixel(d, DefaultScreen(d));
    const Window w = XCreateWindow(d, DefaultRootWindow(d), 40, 40, 240, 160, 0, CopyFromParent, InputOutput,
                                   CopyFromParent, CWOverrideRedirect | CWEventMask | CWBackPixel, &attributes);
    XStoreName(d, w, argv[1]);
    XMapRaised(d, w);
    XEvent event;
    do {
        XNextEvent(d, &event);
    } while (event.type != MapNotify);
    if (grab) {
        int status = GrabNotViewable;
        for (int i = 0; i < 200 && status != GrabSuccess; ++i) {
            status = XGrabKeyboard(d, w, False, GrabModeAsync, GrabModeAsync, CurrentTime);
            if (status != GrabSuccess)
                usleep(10000);
        }
        if (status != GrabSuccess) {
            std::fprintf(stderr, "grab failed: %d\n", status);
            return 1;
        }
    }
    std::printf("ready\n");
    std::fflush(stdout);

    pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    for (;;) {
        while (XPending(d)) {
            XNextEvent(d, &event);
            if (event.type == KeyPress) {
                std::printf("key\n");
                std::fflush(stdout);
                const KeySym sym = XLookupKeysym(&event.xkey, 0);
                if (paste && sym == XK_v && (event.xkey.state & ControlMask))
                    XConvertSelection(d, XInternAtom(d, "CLIPBOARD", False), XInternAtom(d, "UTF8_STRING", False),
                                      XInternAtom(d, "ORLUNE_PASTE", False), w, event.xkey.time);
            } else if (event.type == SelectionNotify) {
                std::string text;
                if (event.xselection.property != None) {
                    Atom type;
                    int format;
                    unsigned long count, after;
                    unsigned char* data = nullptr;
                    if (XGetWindowProperty(d, w, event.xselection.property, 0, 1 << 20, True, AnyPropertyType, &type,
                                           &format, &count, &after, &data) == Success &&
                        data) {
                        text.assign(reinterpret_cast<const char*>(data), count);
                        XFree(data);
                    }
                }
                std::printf("pasted: %s\n", text.c_str());
                std::fflush(stdout);
            }
        }
        if (poll(fds, 2, -1) < 0)
            break;
        if (fds[1].revents) {
            char buffer[64];
            if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
                break;
        }
    }
    XCloseDisplay(d);
    return 0;
}
