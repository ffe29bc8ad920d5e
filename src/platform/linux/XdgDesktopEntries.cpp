#include "platform/DesktopEntries.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>
#include <QTextStream>

namespace DesktopEntries {

Groups readGroups(const QString& path)
{
    Groups groups;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return groups;
    QTextStream in(&f);
    QString group;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            group = line.mid(1, line.size() - 2);
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0 || group.isEmpty())
            continue;
        const QString key = line.left(eq).trimmed();
        auto& values = groups[group];
        if (!values.contains(key))
            values.insert(key, line.mid(eq + 1).trimmed());
    }
    return groups;
}

QStringList listValue(const QString& value)
{
    QStringList items;
    for (const QString& s : value.split(u';', Qt::SkipEmptyParts))
        if (!s.trimmed().isEmpty())
            items.append(s.trimmed());
    return items;
}

std::optional<DesktopEntry> read(const QString& path, const QString& id, const QLocale& locale)
{
    const Groups groups = readGroups(path);
    const auto main = groups.constFind(QStringLiteral("Desktop Entry"));
    if (main == groups.constEnd())
        return std::nullopt;
    const QHash<QString, QString>& e = *main;
    DesktopEntry entry;
    entry.id = id;
    entry.path = path;
    entry.type = e.value(QStringLiteral("Type"));
    entry.name = e.value(QStringLiteral("Name"));
    const QString lang = locale.name();  // zh_CN
    const QString shortLang = lang.section(u'_', 0, 0);  // zh
    entry.localizedName = e.value(QStringLiteral("Name[%1]").arg(lang));
    if (entry.localizedName.isEmpty())
        entry.localizedName = e.value(QStringLiteral("Name[%1]").arg(shortLang));
    if (entry.localizedName.isEmpty())
        entry.localizedName = entry.name;
    entry.icon = e.value(QStringLiteral("Icon"));
    entry.wmClass = e.value(QStringLiteral("StartupWMClass"));
    entry.mimeTypes = listValue(e.value(QStringLiteral("MimeType")));
    auto isTrue = [&e](const char* key) {
        return e.value(QLatin1String(key)).compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
    };
    entry.noDisplay = isTrue("NoDisplay");
    entry.hidden = isTrue("Hidden");
    return entry;
}

QStringList applicationDirs()
{
    // QStandardPaths lists $XDG_DATA_HOME first, then $XDG_DATA_DIRS, each with "applications".
    return QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
}

QList<DesktopEntry> installed(const QStringList& dirs, bool recursive, const QLocale& locale)
{
    QList<DesktopEntry> entries;
    QSet<QString> seen;
    for (const QString& dir : dirs) {
        QDirIterator it(dir, {QStringLiteral("*.desktop")}, QDir::Files,
                        recursive ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
        QStringList paths;
        while (it.hasNext())
            paths << it.next();
        paths.sort();  // a stable order whatever the file system lists first
        for (const QString& path : paths) {
            QString id = QDir(dir).relativeFilePath(path).replace(u'/', u'-');
            id.chop(int(sizeof(".desktop") - 1));
            if (seen.contains(id))
                continue;  // an earlier folder's entry takes precedence
            seen.insert(id);
            if (auto entry = read(path, id, locale))
                entries.append(*entry);
        }
    }
    return entries;
}

std::optional<DesktopEntry> find(const QString& id, const QStringList& dirs, const QLocale& locale)
{
    if (id.isEmpty() || id.contains(u'/'))
        return std::nullopt;
    for (const QString& dir : dirs) {
        const QString path = dir + u'/' + id + QStringLiteral(".desktop");
        if (QFileInfo::exists(path))
            return read(path, id, locale);
    }
    // Ids of entries in sub-folders ("kde4-foo" for kde4/foo.desktop).
    for (const DesktopEntry& e : installed(dirs, true, locale))
        if (e.id == id)
            return e;
    return std::nullopt;
}

}  // namespace DesktopEntries
