#include "memosync/SyncModel.h"

#include "core/Graphemes.h"
#include "core/OutsideText.h"
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <cmath>

QString rawValue(SyncServiceType type)
{
    switch (type) {
    case SyncServiceType::obsidian: return QStringLiteral("obsidian");
    case SyncServiceType::appleNotes: return QStringLiteral("appleNotes");
    case SyncServiceType::notion: return QStringLiteral("notion");
    case SyncServiceType::bear: return QStringLiteral("bear");
    }
    return {};
}

std::optional<SyncServiceType> syncServiceTypeFromRaw(const QString& raw)
{
    for (SyncServiceType t : kAllSyncServiceTypes)
        if (rawValue(t) == raw)
            return t;
    return std::nullopt;
}

QString rawValue(GroupingMode mode)
{
    switch (mode) {
    case GroupingMode::perNote: return QStringLiteral("perNote");
    case GroupingMode::perDay: return QStringLiteral("perDay");
    case GroupingMode::perWeek: return QStringLiteral("perWeek");
    }
    return {};
}

std::optional<GroupingMode> groupingModeFromRaw(const QString& raw)
{
    for (GroupingMode m : {GroupingMode::perNote, GroupingMode::perDay, GroupingMode::perWeek})
        if (rawValue(m) == raw)
            return m;
    return std::nullopt;
}

SyncAdapterConfig SyncAdapterConfig::makeDefault()
{
    SyncAdapterConfig c;
    c.groupingMode = GroupingMode::perDay;
    c.titleTemplate = QString::fromLatin1(kDefaultTitleTemplate);
    return c;
}

namespace {

// Missing or null is absent; a non-string makes the record unreadable.
bool readOptionalString(const QJsonObject& o, const char* key, std::optional<QString>& out)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return true;
    if (!v.isString())
        return false;
    out = v.toString();
    return true;
}

}  // namespace

QByteArray SyncAdapterConfig::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("groupingMode"), rawValue(groupingMode));
    o.insert(QStringLiteral("titleTemplate"), titleTemplate);
    if (obsidianVaultBookmark)
        o.insert(QStringLiteral("obsidianVaultBookmark"), QString::fromLatin1(obsidianVaultBookmark->toBase64()));
    if (appleNotesFolderName)
        o.insert(QStringLiteral("appleNotesFolderName"), *appleNotesFolderName);
    if (notionDatabaseId)
        o.insert(QStringLiteral("notionDatabaseId"), *notionDatabaseId);
    if (bearDefaultTag)
        o.insert(QStringLiteral("bearDefaultTag"), *bearDefaultTag);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

std::optional<SyncAdapterConfig> SyncAdapterConfig::fromJson(const QByteArray& json)
{
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();

    SyncAdapterConfig c;
    const QJsonValue mode = o.value(QStringLiteral("groupingMode"));
    const QJsonValue title = o.value(QStringLiteral("titleTemplate"));
    if (!mode.isString() || !title.isString())
        return std::nullopt;
    const std::optional<GroupingMode> m = groupingModeFromRaw(mode.toString());
    if (!m)
        return std::nullopt;
    c.groupingMode = *m;
    c.titleTemplate = title.toString();

    std::optional<QString> bookmark;
    if (!readOptionalString(o, "obsidianVaultBookmark", bookmark) ||
        !readOptionalString(o, "appleNotesFolderName", c.appleNotesFolderName) ||
        !readOptionalString(o, "notionDatabaseId", c.notionDatabaseId) ||
        !readOptionalString(o, "bearDefaultTag", c.bearDefaultTag))
        return std::nullopt;
    if (bookmark) {
        const auto decoded =
            QByteArray::fromBase64Encoding(bookmark->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded || bookmark->toLatin1().size() % 4 != 0 || QString::fromLatin1(bookmark->toLatin1()) != *bookmark)
            return std::nullopt;
        c.obsidianVaultBookmark = *decoded;
    }
    return c;
}

namespace {

QString quoted(const QString& s)
{
    // Messages carry outside text (server replies, script output); escaping keeps log lines unforgeable.
    QString out;
    for (QChar ch : s) {
        if (ch == u'"' || ch == u'\\')
            out += u'\\';
        out += ch;
    }
    return u'"' + OutsideText::escaped(out) + u'"';
}

}  // namespace

QString SyncError::describe() const
{
    const auto with = [this](const char* name) { return QString::fromLatin1(name) + u'(' + quoted(m_message) + u')'; };
    switch (m_kind) {
    case Kind::pathNotFound: return with("pathNotFound");
    case Kind::noWritePermission: return with("noWritePermission");
    case Kind::appleScriptError: return with("appleScriptError");
    case Kind::notionRateLimited:
        return QStringLiteral("notionRateLimited(retryAfter: %1)").arg(secondsText(m_retryAfter));
    case Kind::notionApiError: return with("notionApiError");
    case Kind::networkError: return with("networkError");
    case Kind::unknown: return with("unknown");
    case Kind::bookmarkExpired: return QStringLiteral("bookmarkExpired");
    case Kind::notionUnauthorized: return QStringLiteral("notionUnauthorized");
    case Kind::notionDatabaseNotFound: return QStringLiteral("notionDatabaseNotFound");
    case Kind::bearNotInstalled: return QStringLiteral("bearNotInstalled");
    case Kind::linkOpenerMissing: return with("linkOpenerMissing");
    }
    return {};
}

QString secondsText(double seconds)
{
    if (!std::isfinite(seconds))
        return std::isnan(seconds) ? QStringLiteral("nan")
                                   : (seconds > 0 ? QStringLiteral("inf") : QStringLiteral("-inf"));
    QString s = QString::number(seconds, 'g', QLocale::FloatingPointShortest);
    if (!s.contains(u'.') && !s.contains(u'e'))
        s += QStringLiteral(".0");
    return s;
}

QString memoPreview(const QString& content)
{
    constexpr int kPreviewCharacters = 30;
    return Graphemes::first(content, kPreviewCharacters);
}
