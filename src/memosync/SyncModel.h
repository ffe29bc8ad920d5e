#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QUuid>

#include <array>
#include <optional>

// The memo sync vocabulary shared by the manager, the adapters and the memo sync settings pages.

// The note services, in their fixed order (the manager's order and the settings page's cards).
// The raw value is the service's identity and the suffix of its settings keys.
enum class SyncServiceType { obsidian, appleNotes, notion, bear };

inline constexpr std::array<SyncServiceType, 4> kAllSyncServiceTypes = {
    SyncServiceType::obsidian, SyncServiceType::appleNotes, SyncServiceType::notion, SyncServiceType::bear};

QString rawValue(SyncServiceType type);
std::optional<SyncServiceType> syncServiceTypeFromRaw(const QString& raw);

// How memos are gathered into notes. perDay and perWeek behave alike in the adapters: which memos
// share a note is decided by the rendered title alone.
enum class GroupingMode { perNote, perDay, perWeek };

QString rawValue(GroupingMode mode);
std::optional<GroupingMode> groupingModeFromRaw(const QString& raw);

// One service's configuration; each adapter reads only the optional field that concerns it.
// Stored as one compact JSON object (absent optionals left out, the bookmark as Base64).
struct SyncAdapterConfig {
    static constexpr const char* kDefaultTitleTemplate = "ORLUNE Memo {date}";

    GroupingMode groupingMode = GroupingMode::perDay;
    QString titleTemplate;  // empty stands for kDefaultTitleTemplate
    std::optional<QByteArray> obsidianVaultBookmark;  // FolderBookmarks data of the vault folder
    std::optional<QString> appleNotesFolderName;  // absent: "ORLUNE"
    std::optional<QString> notionDatabaseId;  // as the user entered it, dashes or not
    std::optional<QString> bearDefaultTag;

    // What the settings page stores when it switches on a service that has no readable configuration.
    static SyncAdapterConfig makeDefault();

    QByteArray toJson() const;
    // nullopt when the bytes are not a readable configuration: "groupingMode" and "titleTemplate"
    // missing or invalid, an optional of the wrong kind, or a bookmark that is not Base64.
    static std::optional<SyncAdapterConfig> fromJson(const QByteArray& json);

    bool operator==(const SyncAdapterConfig&) const = default;
};

// One memo as handed to the adapters. memoId is fresh for every dispatch.
struct MemoSyncPayload {
    QString content;
    QDateTime timestamp;
    QUuid memoId;
};

// Why a delivery or a connection test failed. Never shown as text: the settings pages reduce a
// result to connected or not, and the manager writes describe() into its diagnostic lines.
class SyncError {
public:
    enum class Kind {
        pathNotFound,  // message: the vault folder's path
        noWritePermission,  // message: the folder's or the note file's path
        appleScriptError,  // message: the script error
        notionRateLimited,  // retryAfter: seconds
        notionApiError,  // message: response body or "HTTP <status>"
        networkError,  // message: the transport error, or "Invalid response"
        unknown,  // message: a short English text
        bookmarkExpired,
        notionUnauthorized,
        notionDatabaseNotFound,
        bearNotInstalled,
        linkOpenerMissing,  // message: the program that opens links ("xdg-open")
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

    // The case name, then any payload in parentheses: pathNotFound("/v"),
    // notionRateLimited(retryAfter: 2.0), bookmarkExpired.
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

// The outcome of one delivery or connection test.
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

// A memo's outcome over every service it was sent to.
enum class SyncStatus { synced, partialFail, failed };
Q_DECLARE_METATYPE(SyncStatus)

// Shortest decimal form with at least one fractional digit (1.0, 2.5, 30.0), as the diagnostic
// lines write seconds.
QString secondsText(double seconds);

// The first 30 user-perceived characters of a memo, as the diagnostic lines quote it.
QString memoPreview(const QString& content);
