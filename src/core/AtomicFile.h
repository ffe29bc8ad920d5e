#pragma once

#include <QByteArray>
#include <QString>

// Whole-file writes that never leave half a file behind, and the one way we keep a file that
// could not be read instead of overwriting it.
namespace AtomicFile {
// Creates the parent folders, writes to a temporary file beside the target and renames it.
// `permissions` (e.g. 0600) is applied when non-zero. True only once every byte has reached the
// disk (written, flushed and synced) and the new file has taken the target's place; on any
// failure the target keeps its old content and `error` says why.
bool write(const QString& path, const QByteArray& data, QString* error = nullptr, int permissions = 0);
// Renames `path` to "<path>.unreadable-<yyyyMMdd-HHmmss>" (with a counter when taken).
// Returns the new path, or an empty string when there was nothing to move or it failed.
QString moveAside(const QString& path);
// Creates a folder (and its parents); `permissions` like 0700 is applied to the leaf when non-zero.
bool ensureDir(const QString& path, int permissions = 0);
}  // namespace AtomicFile
