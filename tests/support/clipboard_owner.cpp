// A program that holds the X clipboard the way a hung or hostile one does:
//   orlune_clipboard_owner [--silent] [--delay-ms N] [--selection NAME] TYPE[=DATA]...
// It owns CLIPBOARD (or NAME, e.g. PRIMARY) and lists TYPEs in its TARGETS answer (with --silent it does not even answer
// TARGETS). Only a TYPE given with =DATA is ever sent, each N ms after it was asked for (one
// request at a time, as a busy program answers); a request for any other is left without an
// answer. Prints "ready" once it owns the clipboard and "asked TYPE" for each request as it comes,
// exits when another client takes it.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <string>
#include <vector>

namespace {
struct Type {
    Atom atom;
    bool answers;
    std::string data;
};
}  // namespace

int main(int argc, char** argv)
{
    bool silent = false;
    int delayMs = 0;
    const char* selectionName = "CLIPBOARD";
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    std::vector<Type> types;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--silent") {
            silent = true;
            continue;
        }
        if (arg == "--selection" && i + 1 < argc) {
            selectionName = argv[++i];
            continue;
        }
        if (arg == "--delay-ms" && i + 1 < argc) {
            delayMs = std::atoi(argv[++i]);
            continue;
        }
        const auto eq = arg.find('=');
        const std::string name = arg.substr(0, eq);
        types.push_back({XInternAtom(d, name.c_str(), False), eq != std::string::npos,
                         eq == std::string::npos ? std::string() : arg.substr(eq + 1)});
    }
    const Atom clipboard = XInternAtom(d, selectionName, False);
    const Atom targets = XInternAtom(d, "TARGETS", False);
    const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(d, clipboard, w, CurrentTime);
    if (XGetSelectionOwner(d, clipboard) != w) {
        std::fprintf(stderr, "could not own the clipboard\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == SelectionClear)
            break;
        if (e.type != SelectionRequest)
            continue;
        const XSelectionRequestEvent& r = e.xselectionrequest;
        if (char* name = XGetAtomName(d, r.target)) {
            std::printf("asked %s\n", name);
            std::fflush(stdout);
            XFree(name);
        }
        XEvent reply{};
        reply.xselection.type = SelectionNotify;
        reply.xselection.requestor = r.requestor;
        reply.xselection.selection = r.selection;
        reply.xselection.target = r.target;
        reply.xselection.time = r.time;
        reply.xselection.property = None;
        if (r.target == targets) {
            if (silent)
                continue;
            std::vector<Atom> list{targets};
            for (const Type& t : types)
                list.push_back(t.atom);
            XChangeProperty(d, r.requestor, r.property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(list.data()), int(list.size()));
            reply.xselection.property = r.property;
        } else {
            const Type* found = nullptr;
            for (const Type& t : types)
                if (t.atom == r.target)
                    found = &t;
            if (found && !found->answers)
                continue;  // never answered
            if (found) {
                std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
                XChangeProperty(d, r.requestor, r.property, r.target, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(found->data.data()), int(found->data.size()));
                reply.xselection.property = r.property;
            }
        }
        XSendEvent(d, r.requestor, False, NoEventMask, &reply);
        XFlush(d);
    }
    XCloseDisplay(d);
    return 0;
}
