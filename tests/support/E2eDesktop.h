#pragma once

#include <QString>

// What the end-to-end tests do on the desktop around the application: read back the file a
// peer program writes, bring another program's window to the front.
namespace E2eDesktop {

// A file's text as UTF-8; empty while it cannot be read (not written yet).
QString readText(const QString& path);

// The last shown window of that title to the front (_NET_ACTIVE_WINDOW, as a pager or a click
// does); true once it is the active one. Meant for a QTRY_* loop.
bool activate(const QString& title);

}  // namespace E2eDesktop
