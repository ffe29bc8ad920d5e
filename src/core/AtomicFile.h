#pragma once

#include <QByteArray>
#include <QString>

namespace AtomicFile {
// Synced temporary file renamed over the target, so a failure keeps the old content.
// Non-zero `permissions` apply; missing folders on the way are made as ensureDir makes them.
bool write(const QString& path, const QByteArray& data, QString* error = nullptr, int permissions = 0);
// Renamed to "<path>.<label>-<time stamp>"; returns the new path, or "" on failure.
QString moveAside(const QString& path, const QString& label = QStringLiteral("unreadable"));
// Every folder this call makes, the missing parents too, is made 0700 (or `permissions`), so no
// folder of ours is readable by other users; a non-zero `permissions` is also set on a leaf that
// is there already. Folders that were there keep their modes.
bool ensureDir(const QString& path, int permissions = 0);
// For a folder of the user's own data: made 0700 when this call makes it; one that is there keeps
// the mode its owner gave it.
bool ensurePrivateDir(const QString& path);
// A failed write as the user can act on it: `errnum` (errno right after the failing call) names a
// full disk as such, and stands in where Qt's own text says nothing ("Unknown error").
QString failureText(int errnum, const QString& reported);
// The mode of the files that hold the user's data.
constexpr int kPrivateFile = 0600;
}  // namespace AtomicFile
