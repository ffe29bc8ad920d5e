#pragma once

#include <functional>

class AppDelegate;

// `afterLaunch` lets tests drive the real process once the delegate has launched.
int runApplication(int argc, char** argv, const std::function<void(AppDelegate&)>& afterLaunch = {});
