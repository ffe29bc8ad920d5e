#pragma once

#include <QtGlobal>

// Requests to the window manager that Qt's window flags cannot express.
namespace WindowManagerHints {

// Asks the manager to offer only moving and closing the window (no minimise, maximise or
// resize) and to draw no frame: the window draws its own edges. Call once the native handle
// exists (QWidget::winId()) and before the window is shown. False where the window system takes
// no such request; a manager may still ignore it.
bool offerMoveAndClose(quintptr window);

}  // namespace WindowManagerHints
