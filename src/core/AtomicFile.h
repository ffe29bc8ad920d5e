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
}  // namespace AtomicFile
