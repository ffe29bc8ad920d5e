#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QUuid>

#include <array>
#include <optional>

// The raw value is the service's identity and its settings keys' suffix.
enum class SyncServiceType { obsidian, appleNotes, notion, bear };

inline constexpr std::array<SyncServiceType, 4> kAllSyncServiceTypes = {
    SyncServiceType::obsidian, SyncServiceType::appleNotes, SyncServiceType::notion, SyncServiceType::bear};

QString rawValue(SyncServiceType type);
std::optional<SyncServiceType> syncServiceTypeFromRaw(const QString& raw);

// perDay and perWeek alike: the rendered title alone picks the note.
enum class GroupingMode { perNote, perDay, perWeek };

QString rawValue(GroupingMode mode);
std::optional<GroupingMode> groupingModeFromRaw(const QString& raw);

// Each adapter reads only its own optional field.
struct SyncAdapterConfig {
    static constexpr const char* kDefaultTitleTemplate = "ORLUNE Memo {date}";

    GroupingMode groupingMode = GroupingMode::perDay;
    QString titleTemplate;  // empty: the default
    std::optional<QByteArray> obsidianVaultBookmark;  // FolderBookmarks data
    std::optional<QString> appleNotesFolderName;  // absent: "ORLUNE"
    std::optional<QString> notionDatabaseId;  // as entered, dashes or not
    std::optional<QString> bearDefaultTag;

    static SyncAdapterConfig makeDefault();

    QByteArray toJson() const;
    static std::optional<SyncAdapterConfig> fromJson(const QByteArray& json);

    bool operator==(const SyncAdapterConfig&) const = default;
};

// memoId is fresh for every dispatch.
struct MemoSyncPayload {
    QString content;
    QDateTime timestamp;
    QUuid memoId;
};

// Never shown to users; describe() is for log lines.
class SyncError {
public:
    enum class Kind {
        pathNotFound,  // the vault path
        noWritePermission,  // folder or note path
        appleScriptError,
        notionRateLimited,  // seconds
        notionApiError,
        networkError,
        unknown,
        bookmarkExpired,
        notionUnauthorized,
        notionDatabaseNotFound,
        bearNotInstalled,
        linkOpenerMissing,  // the link opener program
    };

    static SyncError pathNotFound(const QString& path) { return {Kind::pathNotFound, path}; }
    static SyncError noWritePermission(const QString& path) { return {Kind::noWritePermission, path}; }
    static SyncError appleScriptError(const QString& message) { return {Kind::appleScriptError, message}; }
    static SyncError notionRateLimited(double retryAfter) { return {Kind::notionRateLimited, {}, retryAfter}; }
    static SyncError notionApiError(const QString& message) { return {Kind::notionApiError, message}; }
    static SyncError networkError(const QString& message) { return {Kind::networkError, message}; }
    static SyncError unknown(const QString& message) { return {Kind::unknown, message}; }
    static SyncError bookmarkExpired() { return {Kind::bookmarkExpired}; }
    static SyncError notionUnauthorized() { return {Kind::notionUnauthorized}; }
    static SyncError notionDatabaseNotFound() { return {Kind::notionDatabaseNotFound}; }
    static SyncError bearNotInstalled() { return {Kind::bearNotInstalled}; }
    static SyncError linkOpenerMissing(const QString& program) { return {Kind::linkOpenerMissing, program}; }

    Kind kind() const { return m_kind; }
    QString message() const { return m_message; }
    double retryAfter() const { return m_retryAfter; }

    // e.g. pathNotFound("/v"), notionRateLimited(retryAfter: 2.0), bookmarkExpired.
    QString describe() const;

    bool operator==(const SyncError&) const = default;

private:
    SyncError(Kind kind, QString message = {}, double retryAfter = 0)
        : m_kind(kind), m_message(std::move(message)), m_retryAfter(retryAfter)
    {}
    Kind m_kind;
    QString m_message;
    double m_retryAfter;
};

class SyncResult {
public:
    SyncResult() = default;  // success
    static SyncResult success() { return SyncResult(); }
    static SyncResult failure(SyncError error) { return SyncResult(std::move(error)); }
    SyncResult(SyncError error) : m_error(std::move(error)) {}

    bool isSuccess() const { return !m_error; }
    // Only for a failure.
    const SyncError& error() const { return *m_error; }
    QString describe() const
    {
        return m_error ? QStringLiteral("failure(%1)").arg(m_error->describe()) : QStringLiteral("success");
    }

    bool operator==(const SyncResult&) const = default;

private:
    std::optional<SyncError> m_error;
};

// Over every service the memo was sent to.
enum class SyncStatus { synced, partialFail, failed };
Q_DECLARE_METATYPE(SyncStatus)

// For log lines: 1.0, 2.5.
QString secondsText(double seconds);

// The first 30 graphemes, for log lines.
QString memoPreview(const QString& content);
