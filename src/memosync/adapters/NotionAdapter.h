#pragma once

#include "memosync/MemoSyncService.h"

#include <QByteArray>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

class NotionRateLimiter;
class QNetworkAccessManager;

// Memos into a Notion database over the public REST API, version 1, as the integration whose
// token is the keychain item "memoSync.notion.token" (read at the start of every call, written
// only by the Notion setup wizard, never logged). perNote: a new page per memo; perDay and
// perWeek: the memo is appended to the database's page of the rendered title, created when the
// first of the search hits holds none. Every request goes through the rate limiter.
//
// The base address comes from ORLUNE_NOTION_API_URL (default https://api.notion.com/v1) and must
// be https, or http to a loopback address; any other address fails every call with
// networkError before the token is sent anywhere. Redirects are followed within the same origin
// only. Syncs that resolve to one database and title run one after the other, so two memos of a
// day never create two pages. The adapter may be destroyed while calls are in flight; their
// results still arrive.
class NotionAdapter : public MemoSyncService {
public:
    static constexpr const char* kApiVersion = "2022-06-28";
    static constexpr const char* kTokenKey = "memoSync.notion.token";
    static constexpr int kRequestTimeoutMs = 60000;

    // The process-wide HTTP client every caller passes.
    static QNetworkAccessManager& sharedSession();

    // Default arguments: the shared client, NotionRateLimiter::shared() and the configured address.
    NotionAdapter();
    NotionAdapter(QNetworkAccessManager& session, NotionRateLimiter& rateLimiter, QString baseUrl);

    QString serviceName() const override { return QStringLiteral("Notion"); }
    void sync(const MemoSyncPayload& memo, const SyncAdapterConfig& config, Done done) override;
    // Proves the token is accepted and can list databases; the configured database is not looked at.
    void validateConnection(const SyncAdapterConfig& config, Done done) override;

    QString baseUrl() const;

    // --- the pure rules, public for their tests ---
    // A non-200 reply as an error: 401 unauthorized, 404 database not found, 429 rate limited
    // (the header's seconds, else 1.0), else notionApiError with the UTF-8 body or "HTTP <status>".
    static SyncError mapHTTPStatusToError(int statusCode, const QByteArray& body,
                                          const std::optional<QByteArray>& retryAfterHeader);
    // "Retry-After" as seconds: the whole text a finite decimal number, else 1.0.
    static double retryAfterSeconds(const std::optional<QByteArray>& header);
    // Why requests may not go to this address, or nullopt when they may.
    static std::optional<QString> baseUrlProblem(const QString& baseUrl);
    // Page ids from a search reply go into a request path: hexadecimal digits and dashes only.
    static bool isValidPageId(const QString& id);
    // The id of the first search hit in the database (ids compared without dashes) whose title
    // parts, joined, equal the title; nullopt when none does or the reply is not readable.
    static std::optional<QString> findPageId(const QByteArray& searchReply, const QString& title,
                                             const QString& databaseId);

    struct Context;

private:
    std::shared_ptr<const Context> m_context;
};
