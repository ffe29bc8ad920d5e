#pragma once

#include <QRect>
#include <QtGlobal>

#include <optional>

namespace WindowManagerHints {

// Move and close only, no frame, which Qt's flags cannot express. Call after winId(), before showing.
// False where unsupported; a manager may still ignore it.
bool offerMoveAndClose(quintptr window);

// The window's frame (title bar and borders included) as the display server has it now, read
// past the application's own event queue. Empty where the manager has not framed it or the
// server cannot tell.
std::optional<QRect> frameOnScreen(quintptr window);

}  // namespace WindowManagerHints
