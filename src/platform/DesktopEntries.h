#pragma once

#include <QHash>
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <optional>

// The installed applications as the desktop describes them: XDG desktop entries (".desktop"
// files) in the role of the platform's application bundles. The desktop-file id (the file's path
// below its applications folder, "/" turned into "-", without ".desktop") is the application id
// everywhere (the bundle identifier of the other platform). The one reader of these files.
struct DesktopEntry {
    QString id;
    QString path;
    QString type;  // "Application", "Link", ...
    QString name;  // Name
    QString localizedName;  // Name[ll_CC], else Name[ll], else Name
    QString icon;  // an icon name or an absolute path
    QString wmClass;  // StartupWMClass
    QStringList mimeTypes;
    bool noDisplay = false;
    bool hidden = false;

    // An application a person would pick from a list: named, shown, not removed.
    bool isListedApplication() const
    {
        return type == QLatin1String("Application") && !name.isEmpty() && !noDisplay && !hidden;
    }
};

namespace DesktopEntries {

// Every group of an entry (or of a mimeapps.list): group -> key -> value, first occurrence wins;
// empty when the file cannot be read.
using Groups = QHash<QString, QHash<QString, QString>>;
Groups readGroups(const QString& path);

// A ";"-separated list value, blanks dropped.
QStringList listValue(const QString& value);

// The [Desktop Entry] group of one file; nullopt when unreadable or without that group.
std::optional<DesktopEntry> read(const QString& path, const QString& id, const QLocale& locale = QLocale());

// The applications folders in precedence order: $XDG_DATA_HOME/applications, then each of
// $XDG_DATA_DIRS/applications.
QStringList applicationDirs();

// The entries of `dirs` in precedence order: an id found in an earlier folder hides the same id
// later. `recursive` false reads only the folders' direct entries.
QList<DesktopEntry> installed(const QStringList& dirs = applicationDirs(), bool recursive = true,
                              const QLocale& locale = QLocale());

// The entry of one id in `dirs`, or nullopt.
std::optional<DesktopEntry> find(const QString& id, const QStringList& dirs = applicationDirs(),
                                 const QLocale& locale = QLocale());

}  // namespace DesktopEntries
