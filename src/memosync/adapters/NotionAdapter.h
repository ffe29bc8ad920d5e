#pragma once

#include "memosync/MemoSyncService.h"

#include <QByteArray>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

class NotionRateLimiter;
class QNetworkAccessManager;

// The token (kTokenKey in the keychain) is read on every call and never logged. The base address
// (ORLUNE_NOTION_API_URL) must be https or loopback http, else calls fail before the token is sent;
// redirects stay same-origin. In-flight calls still answer after the adapter is destroyed.
class NotionAdapter : public MemoSyncService {
public:
    static constexpr const char* kApiVersion = "2022-06-28";
    static constexpr const char* kTokenKey = "memoSync.notion.token";
    static constexpr int kRequestTimeoutMs = 60000;
    // A search reply holds at most ten page objects of a few kB each, and only it is read;
    // past this the reply is cut off as it arrives and the request fails.
    static constexpr qint64 kMaxReplyBytes = 4 * 1024 * 1024;

    static QNetworkAccessManager& sharedSession();

    NotionAdapter();
    NotionAdapter(QNetworkAccessManager& session, NotionRateLimiter& rateLimiter, QString baseUrl);

    QString serviceName() const override { return QStringLiteral("Notion"); }
    void sync(const MemoSyncPayload& memo, const SyncAdapterConfig& config, Done done) override;
    // The configured database is not checked.
    void validateConnection(const SyncAdapterConfig& config, Done done) override;

    QString baseUrl() const;

    // Pure helpers, public for tests.
    static SyncError mapHTTPStatusToError(int statusCode, const QByteArray& body,
                                          const std::optional<QByteArray>& retryAfterHeader);
    // 1.0 unless a finite decimal.
    static double retryAfterSeconds(const std::optional<QByteArray>& header);
    // nullopt when requests may go there.
    static std::optional<QString> baseUrlProblem(const QString& baseUrl);
    // Search-reply ids go into request paths, so only hex digits and dashes pass.
    static bool isValidPageId(const QString& id);
    // Ids compared without dashes.
    static std::optional<QString> findPageId(const QByteArray& searchReply, const QString& title,
                                             const QString& databaseId);

    struct Context;

private:
    std::shared_ptr<const Context> m_context;
};
