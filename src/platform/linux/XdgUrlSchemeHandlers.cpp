#include "platform/UrlSchemeHandlers.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QStringList>
#include <QTextStream>

namespace {

// The freedesktop MIME-application registrations: a scheme is handled when a desktop entry
// lists "x-scheme-handler/<scheme>" among its MIME types (and no mimeapps.list removed that
// association), or when a mimeapps.list names an installed entry as its default or added
// handler.

QStringList dirsFromEnv(const char* name, const QString& fallback)
{
    const QString value = qEnvironmentVariable(name);
    QStringList dirs;
    for (const QString& d : (value.isEmpty() ? fallback : value).split(u':', Qt::SkipEmptyParts))
        if (QDir::isAbsolutePath(d))
            dirs.append(QDir::cleanPath(d));
    return dirs;
}

QString homeFallback(const char* relative)
{
    return QDir::homePath() + u'/' + QLatin1String(relative);
}

// Highest precedence first.
QStringList configDirs()
{
    return dirsFromEnv("XDG_CONFIG_HOME", homeFallback(".config")) + dirsFromEnv("XDG_CONFIG_DIRS", QStringLiteral("/etc/xdg"));
}

QStringList applicationDirs()
{
    QStringList dirs;
    for (const QString& d : dirsFromEnv("XDG_DATA_HOME", homeFallback(".local/share"))
                                + dirsFromEnv("XDG_DATA_DIRS", QStringLiteral("/usr/local/share:/usr/share")))
        dirs.append(d + QStringLiteral("/applications"));
    return dirs;
}

// Groups of a desktop-entry style file: group -> key -> value (first value of a key wins).
using Groups = QHash<QString, QHash<QString, QString>>;

Groups readGroups(const QString& path)
{
    Groups groups;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return groups;
    QString group;
    QTextStream in(&f);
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

struct DesktopEntry {
    QStringList mimeTypes;
    bool hidden = false;
};

// Desktop-file id -> entry; an id found in an earlier (higher-precedence) folder hides later ones.
QHash<QString, DesktopEntry> installedEntries()
{
    QHash<QString, DesktopEntry> entries;
    for (const QString& dir : applicationDirs()) {
        QDirIterator it(dir, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString id = QDir(dir).relativeFilePath(path).replace(u'/', u'-');
            if (entries.contains(id))
                continue;
            const Groups g = readGroups(path);
            const auto& e = g.value(QStringLiteral("Desktop Entry"));
            DesktopEntry entry;
            entry.mimeTypes = listValue(e.value(QStringLiteral("MimeType")));
            entry.hidden = e.value(QStringLiteral("Hidden")).compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
            entries.insert(id, entry);
        }
    }
    return entries;
}

class XdgUrlSchemeHandlers final : public UrlSchemeHandlers {
public:
    bool hasHandler(const QString& scheme) override
    {
        static const QRegularExpression valid(QStringLiteral("^[a-z][a-z0-9+.-]*$"));
        const QString s = scheme.toLower();
        if (!valid.match(s).hasMatch())
            return false;
        const QString mimeType = QStringLiteral("x-scheme-handler/") + s;

        const QHash<QString, DesktopEntry> entries = installedEntries();
        const auto installed = [&](const QString& id) {
            const auto it = entries.constFind(id);
            return it != entries.cend() && !it->hidden;
        };

        QSet<QString> removed;
        QStringList listFiles;
        for (const QString& d : configDirs() + applicationDirs())
            listFiles.append(d + QStringLiteral("/mimeapps.list"));
        for (const QString& file : listFiles) {
            const Groups g = readGroups(file);
            for (const char* group : {"Default Applications", "Added Associations"})
                for (const QString& id : listValue(g.value(QLatin1String(group)).value(mimeType)))
                    if (installed(id) && !removed.contains(id))
                        return true;
            for (const QString& id : listValue(g.value(QStringLiteral("Removed Associations")).value(mimeType)))
                removed.insert(id);
        }
        for (auto it = entries.cbegin(); it != entries.cend(); ++it)
            if (!it->hidden && it->mimeTypes.contains(mimeType) && !removed.contains(it.key()))
                return true;
        return false;
    }
};

UrlSchemeHandlers* g_override = nullptr;

}  // namespace

UrlSchemeHandlers& UrlSchemeHandlers::shared()
{
    static XdgUrlSchemeHandlers platformHandlers;
    return g_override ? *g_override : platformHandlers;
}

void UrlSchemeHandlers::setSharedOverride(UrlSchemeHandlers* instance) { g_override = instance; }
