#pragma once

#include <QtGlobal>

// Requests to the window manager about a top-level window that Qt's window flags cannot express.
namespace WindowManagerHints {

// Asks the window manager to offer nothing but moving the window: no close, minimise, maximise
// or resize actions in its menu or key bindings, and no frame (the window draws its own edges
// and is moved from its content). Call once the window's native handle
// exists (QWidget::winId()) and before it is shown. False where the window system takes no such request; a window
// manager may still ignore it, so the window must cope with a close all the same.
bool offerMoveOnly(quintptr window);

}  // namespace WindowManagerHints
