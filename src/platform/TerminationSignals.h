#pragma once

#include <functional>

// Routes the termination requests of the system (SIGTERM, SIGINT on POSIX) to `onQuit`, called
// on the main event loop, so the orderly quit path runs instead of the process just ending.
namespace TerminationSignals {
bool install(std::function<void()> onQuit);
}
