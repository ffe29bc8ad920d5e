#pragma once

#include <QHash>
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

// The desktop-file id (path below applications/, "/" as "-", no ".desktop") is the app id everywhere.
struct DesktopEntry {
    QString id;
    QString path;
    QString type;
    QString name;
    QString localizedName;  // Name[ll_CC], else Name[ll], else Name
    QString icon;  // a name or an absolute path
    QString wmClass;
    QStringList mimeTypes;
    QString exec;  // still escaped
    bool noDisplay = false;
    bool hidden = false;

    bool isListedApplication() const
    {
        return type == QLatin1String("Application") && !name.isEmpty() && !noDisplay && !hidden;
    }
};

namespace DesktopEntries {

// First occurrence of a key wins; also reads mimeapps.list.
using Groups = QHash<QString, QHash<QString, QString>>;
Groups readGroups(const QString& path);

QStringList listValue(const QString& value);

std::optional<DesktopEntry> read(const QString& path, const QString& id, const QLocale& locale = QLocale());

// $XDG_DATA_HOME first, then $XDG_DATA_DIRS.
QStringList applicationDirs();

// Earlier folders hide the same id later.
QList<DesktopEntry> installed(const QStringList& dirs = applicationDirs(), bool recursive = true,
                              const QLocale& locale = QLocale());

std::optional<DesktopEntry> find(const QString& id, const QStringList& dirs = applicationDirs(),
                                 const QLocale& locale = QLocale());

// Exec is escaped twice: inside a quoted argument '"', '`', '$' and '\' take a backslash and '%'
// is doubled, then the line is escaped again as a string ("\\\\" in the file is one backslash).
QString escapeValue(const QString& value);
// The field code ("%u") is appended unquoted.
QString execValue(const QStringList& arguments, const QString& fieldCode = QString());
// As a launcher splits; empty on an unclosed quote.
QStringList execArguments(const QString& rawValue);
// Exec must already be an execValue().
QByteArray entryText(const QList<std::pair<QString, QString>>& keys);
// Atomic.
bool write(const QString& path, const QList<std::pair<QString, QString>>& keys, QString* error = nullptr);

}  // namespace DesktopEntries
