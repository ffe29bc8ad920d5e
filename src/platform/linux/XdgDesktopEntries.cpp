#include "platform/DesktopEntries.h"

#include "core/AtomicFile.h"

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
    entry.exec = e.value(QStringLiteral("Exec"));
    auto isTrue = [&e](const char* key) {
        return e.value(QLatin1String(key)).compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
    };
    entry.noDisplay = isTrue("NoDisplay");
    entry.hidden = isTrue("Hidden");
    return entry;
}

QStringList applicationDirs()
{
    // $XDG_DATA_HOME first, then $XDG_DATA_DIRS.
    return QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
}

QList<DesktopEntry> installed(const QStringList& dirs, bool recursive, const QLocale& locale)
{
    QList<DesktopEntry> entries;
    QSet<QString> seen;
    for (const QString& dir : dirs) {
        // By hand: a name filter is matched through a regular expression.
        QDirIterator it(dir, QDir::Files, recursive ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
        QStringList paths;
        while (it.hasNext()) {
            const QString path = it.next();
            if (path.endsWith(QLatin1String(".desktop"), Qt::CaseInsensitive))
                paths << path;
        }
        paths.sort();  // stable whatever the file system lists first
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
    // "kde4-foo" for kde4/foo.desktop.
    for (const DesktopEntry& e : installed(dirs, true, locale))
        if (e.id == id)
            return e;
    return std::nullopt;
}

QString escapeValue(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (const QChar c : value) {
        switch (c.unicode()) {
        case '\\': out += QLatin1String("\\\\"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\t': out += QLatin1String("\\t"); break;
        case '\r': out += QLatin1String("\\r"); break;
        default: out += c;
        }
    }
    return out;
}

namespace {

// Where the format asks an argument to be quoted.
bool needsQuoting(const QString& argument)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    if (argument.isEmpty())
        return true;
    for (const QChar c : argument)
        if (reserved.contains(c) || c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    return false;
}

QString quotedArgument(const QString& argument)
{
    QString body;
    for (const QChar c : argument) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            body += u'\\';
        body += c;
    }
    return needsQuoting(argument) ? u'"' + body + u'"' : body;
}

// The first of the format's two escape layers undone.
QString unescapeValue(const QString& raw)
{
    QString out;
    out.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QChar c = raw.at(i);
        if (c != u'\\' || i + 1 == raw.size()) {
            out += c;
            continue;
        }
        const QChar n = raw.at(++i);
        switch (n.unicode()) {
        case 's': out += u' '; break;
        case 'n': out += u'\n'; break;
        case 't': out += u'\t'; break;
        case 'r': out += u'\r'; break;
        case '\\': out += u'\\'; break;
        default: out += u'\\'; out += n;
        }
    }
    return out;
}

}  // namespace

QString execValue(const QStringList& arguments, const QString& fieldCode)
{
    QStringList parts;
    for (const QString& a : arguments)
        parts.append(quotedArgument(a).replace(u'%', QStringLiteral("%%")));
    if (!fieldCode.isEmpty())
        parts.append(fieldCode);
    return escapeValue(parts.join(u' '));
}

QStringList execArguments(const QString& rawValue)
{
    const QString line = unescapeValue(rawValue);
    QStringList args;
    QString current;
    bool inArgument = false, quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (quoted) {
            if (c == u'\\' && i + 1 < line.size()) {
                current += line.at(++i);
            } else if (c == u'"') {
                quoted = false;
            } else {
                current += c;
            }
            continue;
        }
        if (c == u' ' || c == u'\t' || c == u'\n') {
            if (inArgument)
                args.append(current);
            current.clear();
            inArgument = false;
            continue;
        }
        inArgument = true;
        if (c == u'"')
            quoted = true;
        else if (c == u'%' && i + 1 < line.size() && line.at(i + 1) == u'%')
            current += line.at(++i);
        else
            current += c;
    }
    if (quoted)
        return {};
    if (inArgument)
        args.append(current);
    return args;
}

QByteArray entryText(const QList<std::pair<QString, QString>>& keys)
{
    QString text = QStringLiteral("[Desktop Entry]\n");
    for (const auto& [key, value] : keys)
        text += key + u'=' + (key == QLatin1String("Exec") ? value : escapeValue(value)) + u'\n';
    return text.toUtf8();
}

bool write(const QString& path, const QList<std::pair<QString, QString>>& keys, QString* error)
{
    const auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        return fail(QStringLiteral("cannot create %1").arg(folder));
    // Counted only once every byte is on disk, so a full disk leaves no empty entry.
    return AtomicFile::write(path, entryText(keys), error);
}

}  // namespace DesktopEntries
