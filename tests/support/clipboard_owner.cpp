// A program that holds the X clipboard the way a hung or hostile one does:
//   orlune_clipboard_owner [--silent] TYPE[=DATA]...
// It owns CLIPBOARD and lists TYPEs in its TARGETS answer (with --silent it does not even answer
// TARGETS). Only a TYPE given with =DATA is ever sent; a request for any other is left without
// an answer. Prints "ready" once it owns the clipboard, exits when another client takes it.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstring>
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
        const auto eq = arg.find('=');
        const std::string name = arg.substr(0, eq);
        types.push_back({XInternAtom(d, name.c_str(), False), eq != std::string::npos,
                         eq == std::string::npos ? std::string() : arg.substr(eq + 1)});
    }
    const Atom clipboard = XInternAtom(d, "CLIPBOARD", False);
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
