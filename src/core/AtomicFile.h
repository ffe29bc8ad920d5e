#pragma once

#include <QByteArray>
#include <QString>

namespace AtomicFile {
// Temporary file beside the target, synced, then renamed: on failure the target keeps its old
// content. `permissions` (e.g. 0600) applies when non-zero.
bool write(const QString& path, const QByteArray& data, QString* error = nullptr, int permissions = 0);
// Moves an unreadable file aside instead of overwriting it; returns the new path or "".
QString moveAside(const QString& path);
// `permissions` (e.g. 0700) applies to the leaf only.
bool ensureDir(const QString& path, int permissions = 0);
}  // namespace AtomicFile
