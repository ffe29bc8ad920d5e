#pragma once

#include <QtGlobal>

namespace WindowManagerHints {

// Move and close only, no frame, which Qt's flags cannot express. Call after winId(), before showing.
// False where unsupported; a manager may still ignore it.
bool offerMoveAndClose(quintptr window);

}  // namespace WindowManagerHints
