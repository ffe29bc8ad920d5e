#pragma once

#include <QByteArray>
#include <QString>

namespace AtomicFile {
// Synced temporary file renamed over the target, so a failure keeps the old content.
// Non-zero `permissions` apply.
bool write(const QString& path, const QByteArray& data, QString* error = nullptr, int permissions = 0);
// Renamed to "<path>.<label>-<time stamp>"; returns the new path, or "" on failure.
QString moveAside(const QString& path, const QString& label = QStringLiteral("unreadable"));
// `permissions` (e.g. 0700) applies to the leaf only.
bool ensureDir(const QString& path, int permissions = 0);
// For a folder of the user's own data: made 0700 when this call makes it (the leaf only); one that
// is there keeps the mode its owner gave it.
bool ensurePrivateDir(const QString& path);
// A failed write as the user can act on it: `errnum` (errno right after the failing call) names a
// full disk as such, and stands in where Qt's own text says nothing ("Unknown error").
QString failureText(int errnum, const QString& reported);
// The mode of the files that hold the user's data.
constexpr int kPrivateFile = 0600;
}  // namespace AtomicFile
