#pragma once

#include <functional>

// SIGTERM, SIGINT and SIGHUP call `onQuit` on the main loop, so the orderly quit path runs.
namespace TerminationSignals {
bool install(std::function<void()> onQuit);
}
