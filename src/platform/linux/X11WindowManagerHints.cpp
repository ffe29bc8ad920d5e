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

}  // namespace WindowManagerHints
