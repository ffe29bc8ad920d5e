#pragma once

#include <functional>

class AppDelegate;

// The whole process: application object, termination signals, single instance, delegate and
// event loop. `afterLaunch` runs once the delegate has launched (tests drive the real process
// through it); main() passes none.
int runApplication(int argc, char** argv, const std::function<void(AppDelegate&)>& afterLaunch = {});
