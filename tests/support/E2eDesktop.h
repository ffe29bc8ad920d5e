#pragma once

#include <QString>

class QProcess;

// What the end-to-end tests do on the desktop around the application: read back the file a
// peer program writes, bring another program's window to the front.
namespace E2eDesktop {

// How long a program the test started may take to show its window. Python, GTK, xterm or a
// browser start in a second or two on a quiet machine and many times that on a loaded one; a
// wait ends as soon as the window is there (or the program is gone), so only a hung start
// reaches this.
constexpr int kPeerShownMs = 60000;

// A file's text as UTF-8; empty while it cannot be read (not written yet).
QString readText(const QString& path);

// The last shown window of that title of that process to the front (_NET_ACTIVE_WINDOW, as a
// pager or a click does); true once it is the active one. Meant for a QTRY_* loop. A pid of 0
// takes a window of that title of any process, for a bare X client that does not name its pid
// (_NET_WM_PID) on its window.
bool activate(const QString& title, qint64 pid);

// Until the peer's window of that title is shown and active, or the peer has ended, within
// kPeerShownMs; true when it is active. With byPid false, as activate() with a pid of 0.
bool activateWhenShown(const QString& title, const QProcess& peer, bool byPid = true);

}  // namespace E2eDesktop
