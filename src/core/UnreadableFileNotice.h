#pragma once

#include <QList>
#include <QString>

#include <optional>

// A file of the user's that could not be read, so defaults stand in for it: told to the user once
// per file and run, where they look first (the onboarding window, else a tray message). Any thread.
namespace UnreadableFileNotice {
enum class Kind { settings, personaProfile };
struct Entry {
    Kind kind = Kind::settings;
    QString path;  // where the file was
    QString keptAs;  // where the old file is now (the same path while it stays in place)
};

// NotificationCenter name, posted on the reporting thread; the entry is then taken with take().
inline const QString notificationName = QStringLiteral("unreadableFileNotice");

// A second report of the same file in one run is dropped.
void report(Kind kind, const QString& path, const QString& keptAs);
// Entries not yet taken, of that kind (all kinds when none is given).
QList<Entry> take(const std::optional<Kind>& kind = std::nullopt);
// Tests.
void resetForTesting();
}  // namespace UnreadableFileNotice
