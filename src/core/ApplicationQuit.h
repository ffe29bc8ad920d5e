#pragma once

#include <functional>

// The one way a quit ends the process, whatever asked for it (the menu, a termination signal,
// a session that ends, a closed onboarding). Every event loop is told to end, the nested ones of
// open dialogs too, without asking the windows first: a window that refuses to close (a sheet
// that only dismisses itself later) would otherwise cancel the quit. From the request on, the
// process ends within kBoundMs even where the quit work itself hangs; it then says so and ends
// with kTimedOutStatus instead of 0.
namespace ApplicationQuit {
// What the quit work (the last saves included) may take on a loaded machine.
inline constexpr int kBoundMs = 8000;
inline constexpr int kTimedOutStatus = 3;

// Main thread only. Later requests do nothing more.
void request();
// Called by request() before the loops are told to end: offers the windows a close, as a quit
// does (what saves a window's place), leaving open any that refuses it.
void setWindowCloser(std::function<void()> closer);
// Every QEvent::Quit the application gets (QCoreApplication::quit(), the window system's or the
// session's request to end) goes through request() from here on.
void routeQuitEvents();
// Whether a quit was asked for, also one asked for before the main loop ran.
bool wasRequested();
}  // namespace ApplicationQuit
