#include "platform/UrlSchemeHandlers.h"

#include "platform/DesktopEntries.h"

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
    return dirsFromEnv("XDG_CONFIG_HOME", homeFallback(".config")) +
           dirsFromEnv("XDG_CONFIG_DIRS", QStringLiteral("/etc/xdg"));
}

QStringList applicationDirs()
{
    QStringList dirs;
    for (const QString& d : dirsFromEnv("XDG_DATA_HOME", homeFallback(".local/share")) +
                                dirsFromEnv("XDG_DATA_DIRS", QStringLiteral("/usr/local/share:/usr/share")))
        dirs.append(d + QStringLiteral("/applications"));
    return dirs;
}

using DesktopEntries::Groups;
using DesktopEntries::listValue;
using DesktopEntries::readGroups;

struct SchemeEntry {
    QStringList mimeTypes;
    bool hidden = false;
};

// Desktop-file id (with ".desktop", as mimeapps.list names them) -> entry; an id found in an
// earlier (higher-precedence) folder hides later ones.
QHash<QString, SchemeEntry> installedEntries()
{
    QHash<QString, SchemeEntry> entries;
    for (const DesktopEntry& e : DesktopEntries::installed(applicationDirs()))
        entries.insert(e.id + QStringLiteral(".desktop"), {e.mimeTypes, e.hidden});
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

        const QHash<QString, SchemeEntry> entries = installedEntries();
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

void UrlSchemeHandlers::setSharedOverride(UrlSchemeHandlers* instance)
{
    g_override = instance;
}
