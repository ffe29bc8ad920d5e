#include "platform/WindowManagerHints.h"

#include "core/Log.h"

#include <QDebug>
#include <QGuiApplication>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {
// Motif hints (openbox, KWin, xfwm4, mutter); openbox takes only move, maximise and resize from
// them and lets the window type decide the rest.
constexpr unsigned long kHintsFunctions = 1UL << 0;
constexpr unsigned long kHintsDecorations = 1UL << 1;
constexpr unsigned long kFunctionMove = 1UL << 2;
constexpr unsigned long kFunctionClose = 1UL << 5;
constexpr unsigned long kDecorationNone = 0;
}  // namespace

namespace WindowManagerHints {

bool offerMoveAndClose(quintptr window)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb") || window == 0)
        return false;
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        qCWarning(lcPlatform).noquote() << "[Window] no X display: the window keeps the manager's actions";
        return false;
    }
    const Atom hints = XInternAtom(d, "_MOTIF_WM_HINTS", False);
    // flags, functions, decorations, input mode, status: format 32 means C longs.
    long data[5] = {long(kHintsFunctions | kHintsDecorations), long(kFunctionMove | kFunctionClose),
                    long(kDecorationNone), 0, 0};
    XChangeProperty(d, ::Window(window), hints, hints, 32, PropModeReplace, reinterpret_cast<unsigned char*>(data), 5);
    // On the server before the application's own connection maps the window.
    XSync(d, False);
    XCloseDisplay(d);
    return true;
}

std::optional<QRect> frameOnScreen(quintptr window)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb") || window == 0)
        return std::nullopt;
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        return std::nullopt;
    // A window gone meanwhile raises BadWindow: answered as "cannot tell", not as the default
    // handler's exit.
    XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    std::optional<QRect> frame;
    XWindowAttributes attributes;
    int x = 0, y = 0;
    ::Window child = 0;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const ::Window w = ::Window(window);
    if (XGetWindowAttributes(d, w, &attributes) &&
        XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child) &&
        XGetWindowProperty(d, w, XInternAtom(d, "_NET_FRAME_EXTENTS", False), 0, 4, False, XA_CARDINAL, &type, &format,
                           &count, &after, &data) == Success &&
        type == XA_CARDINAL && format == 32 && count == 4) {
        // Format 32 comes as C longs: left, right, top, bottom.
        const long* e = reinterpret_cast<const long*>(data);
        frame = QRect(x - int(e[0]), y - int(e[2]), attributes.width + int(e[0] + e[1]),
                      attributes.height + int(e[2] + e[3]));
    }
    if (data)
        XFree(data);
    XSync(d, False);
    XSetErrorHandler(previous);
    XCloseDisplay(d);
    return frame;
}

}  // namespace WindowManagerHints
