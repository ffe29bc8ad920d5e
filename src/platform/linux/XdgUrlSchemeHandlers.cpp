#include "core/SharedInstance.h"
#include "platform/linux/LinuxPlatform.h"
#include "platform/UrlSchemeHandlers.h"

#include "platform/DesktopEntries.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QHash>
#include <QSet>
#include <QStandardPaths>
#include <QStringList>
#include <QTextStream>

#include <algorithm>

namespace {

// Handled when an entry lists "x-scheme-handler/<scheme>" not removed by mimeapps.list, or when
// mimeapps.list names an installed entry as default or added handler.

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
    QString exec;
};

// As mimeapps.list names them.
QHash<QString, SchemeEntry> installedEntries()
{
    QHash<QString, SchemeEntry> entries;
    for (const DesktopEntry& e : DesktopEntries::installed(applicationDirs()))
        entries.insert(e.id + QStringLiteral(".desktop"), {e.mimeTypes, e.hidden, e.exec});
    return entries;
}

// The file an id names in `dir`: "kde4-foo" may be kde4/foo.desktop. Only existing subfolders are
// tried, so this costs a few stat calls, not a read of every entry.
QString entryFileIn(const QString& dir, const QString& id)
{
    const QString direct = dir + u'/' + id + QStringLiteral(".desktop");
    if (QFileInfo(direct).isFile())
        return direct;
    for (qsizetype dash = id.indexOf(u'-'); dash > 0; dash = id.indexOf(u'-', dash + 1)) {
        const QString sub = dir + u'/' + id.left(dash);
        if (QFileInfo(sub).isDir()) {
            const QString found = entryFileIn(sub, id.mid(dash + 1));
            if (!found.isEmpty())
                return found;
        }
    }
    return {};
}

// As mimeapps.list names it ("orlune-url-handler.desktop"); earlier folders hide later ones.
std::optional<SchemeEntry> namedEntry(const QString& fileId)
{
    if (!fileId.endsWith(QLatin1String(".desktop")) || fileId.contains(u'/'))
        return std::nullopt;
    const QString id = fileId.chopped(8);
    for (const QString& dir : applicationDirs()) {
        const QString path = entryFileIn(dir, id);
        if (path.isEmpty())
            continue;
        const std::optional<DesktopEntry> e = DesktopEntries::read(path, id);
        if (!e)
            return std::nullopt;
        return SchemeEntry{e->mimeTypes, e->hidden, e->exec};
    }
    return std::nullopt;
}

// A regular expression would load PCRE at every start for this one check.
bool validScheme(const QString& scheme)
{
    const auto letter = [](QChar c) { return c >= u'a' && c <= u'z'; };
    if (scheme.isEmpty() || !letter(scheme.front()))
        return false;
    return std::all_of(scheme.cbegin(), scheme.cend(), [&](QChar c) {
        return letter(c) || (c >= u'0' && c <= u'9') || c == u'+' || c == u'.' || c == u'-';
    });
}

QString programOf(const QString& execValue)
{
    const QStringList args = DesktopEntries::execArguments(execValue);
    if (args.isEmpty())
        return {};
    const QString first = args.first();
    const QString path = QDir::isAbsolutePath(first) ? first : QStandardPaths::findExecutable(first);
    const QFileInfo info(path);
    return !path.isEmpty() && info.isFile() && info.isExecutable() ? info.canonicalFilePath() : QString();
}

// Other lines of mimeapps.list stay as they were.
bool setDefault(const QString& mimeType, const QString& id, QString* error)
{
    const QString path =
        dirsFromEnv("XDG_CONFIG_HOME", homeFallback(".config")).value(0) + QStringLiteral("/mimeapps.list");
    QStringList lines;
    QFile in(path);
    if (in.exists()) {
        if (!in.open(QIODevice::ReadOnly)) {
            *error = in.errorString();
            return false;
        }
        lines = QString::fromUtf8(in.readAll()).split(u'\n');
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
    }
    const QString entry = mimeType + u'=' + id + u';';
    qsizetype group = -1;
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (lines[i].trimmed() == QLatin1String("[Default Applications]")) {
            group = i;
            break;
        }
    if (group < 0) {
        lines.append(QStringLiteral("[Default Applications]"));
        lines.append(entry);
    } else {
        qsizetype at = group + 1;
        bool replaced = false;
        for (; at < lines.size() && !lines[at].trimmed().startsWith(u'['); ++at) {
            const QString key = lines[at].section(u'=', 0, 0).trimmed();
            if (key == mimeType) {
                lines[at] = entry;
                replaced = true;
                break;
            }
        }
        if (!replaced)
            lines.insert(group + 1, entry);
    }
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        *error = QStringLiteral("cannot create %1").arg(QFileInfo(path).absolutePath());
        return false;
    }
    QSaveFile out(path);
    const QByteArray text = (lines.join(u'\n') + u'\n').toUtf8();
    if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size() || !out.commit()) {
        *error = out.errorString();
        return false;
    }
    return true;
}

class XdgUrlSchemeHandlers final : public UrlSchemeHandlers {
public:
    bool hasHandler(const QString& scheme) override { return !defaultHandler(scheme.toLower()).isNull(); }

    Registration ensureHandler(const QString& scheme, const QString& program) override
    {
        using Outcome = Registration::Outcome;
        const QString s = scheme.toLower();
        if (!validScheme(s) || !QDir::isAbsolutePath(program))
            return {Outcome::failed, QStringLiteral("invalid scheme or program")};
        const QString self = QFileInfo(program).canonicalFilePath();
        const QString current = defaultHandler(s);
        if (!current.isNull()) {
            const QString started = programOf(namedEntry(current).value_or(SchemeEntry{}).exec);
            if (!started.isEmpty() && started == self)
                return {Outcome::alreadyThisProgram, current};
            // Another copy takes the links and hands them to the running instance itself.
            if (!started.isEmpty())
                return {Outcome::anotherCopy, current + QStringLiteral(" (") + started + u')'};
        }
        const QString id = s + QStringLiteral("-url-handler.desktop");
        const QString path = applicationDirs().value(0) + u'/' + id;
        const QString mimeType = QStringLiteral("x-scheme-handler/") + s;
        QString error;
        const bool written =
            DesktopEntries::write(path,
                                  {{QStringLiteral("Type"), QStringLiteral("Application")},
                                   {QStringLiteral("Name"), QStringLiteral("ORLUNE")},
                                   {QStringLiteral("Exec"), DesktopEntries::execValue({program}, QStringLiteral("%u"))},
                                   {QStringLiteral("Terminal"), QStringLiteral("false")},
                                   {QStringLiteral("NoDisplay"), QStringLiteral("true")},
                                   {QStringLiteral("MimeType"), mimeType + u';'}},
                                  &error);
        if (!written || !setDefault(mimeType, id, &error))
            return {Outcome::failed, path + QStringLiteral(": ") + error};
        return {Outcome::registered, path};
    }

private:
    static QString defaultHandler(const QString& s)
    {
        if (!validScheme(s))
            return {};
        const QString mimeType = QStringLiteral("x-scheme-handler/") + s;

        // The entries the lists name are read alone; every entry only where no list names one.
        const auto installed = [](const QString& id) {
            const std::optional<SchemeEntry> e = namedEntry(id);
            return e && !e->hidden;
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
                        return id;
            for (const QString& id : listValue(g.value(QStringLiteral("Removed Associations")).value(mimeType)))
                removed.insert(id);
        }
        // Without a default the desktop picks among the entries that list the type.
        const QHash<QString, SchemeEntry> entries = installedEntries();
        QStringList candidates;
        for (auto it = entries.cbegin(); it != entries.cend(); ++it)
            if (!it->hidden && it->mimeTypes.contains(mimeType) && !removed.contains(it.key()))
                candidates.append(it.key());
        candidates.sort();
        return candidates.value(0);
    }
};

}  // namespace

std::unique_ptr<UrlSchemeHandlers> LinuxPlatform::makeUrlSchemeHandlers()
{
    return std::unique_ptr<UrlSchemeHandlers>(new XdgUrlSchemeHandlers);
}

UrlSchemeHandlers& UrlSchemeHandlers::shared()
{
    return SharedInstance<UrlSchemeHandlers>::instance([] { return LinuxPlatform::makeUrlSchemeHandlers().release(); });
}
