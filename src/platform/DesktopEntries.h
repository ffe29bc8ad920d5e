#pragma once

#include <QHash>
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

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
    QString exec;  // Exec as written in the file (execArguments() splits it)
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

// Writing entries, the one writer of this program's own entries (autostart, URL scheme handler).
// The format escapes twice: inside an Exec argument quoted with double quotes, '"', '`', '$' and
// '\' take a backslash and a literal '%' is doubled; then the whole Exec line, like every other
// value, is a string value whose backslashes, line feeds, tabs and carriage returns are escaped
// once more (so "\\\\" in the file is one backslash in an argument).
QString escapeValue(const QString& value);
// An Exec value: each argument quoted where it holds a character the format reserves, then the
// field code ("%u") unquoted, as written in the file (already escaped as a string value).
QString execValue(const QStringList& arguments, const QString& fieldCode = QString());
// The arguments of an Exec value as written in a file, as a launcher splits them; field codes
// stay as they are ("%u"), "%%" becomes "%". Empty when the value is malformed (an open quote).
QStringList execArguments(const QString& rawValue);
// The text of an entry with one [Desktop Entry] group: each key's value escaped as a string value
// (Exec must already be an execValue()), in the order given.
QByteArray entryText(const QList<std::pair<QString, QString>>& keys);
// Writes entryText(keys) to `path` whole or not at all (the folder is made as needed).
bool write(const QString& path, const QList<std::pair<QString, QString>>& keys, QString* error = nullptr);

}  // namespace DesktopEntries
