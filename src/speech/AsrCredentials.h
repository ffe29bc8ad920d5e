#pragma once

#include <QObject>
#include <QString>

#include <functional>

// The cloud recogniser's service credentials as the product server hands them out
// ("app_id", "access_token"). Kept in memory only; never logged.
struct AsrCredentials {
    QString appId;
    QString accessToken;
    bool isComplete() const { return !appId.isEmpty() && !accessToken.isEmpty(); }
};

// The result of one credentials fetch: the pair, or the server client's error as it reported it.
struct AsrCredentialsResult {
    bool ok = false;
    AsrCredentials credentials;
    // Set when !ok: true when the failure is "not signed in" (no token, or 401).
    bool unauthorized = false;
    QString errorDescription;
};

// Where the cloud recogniser gets its credentials: GET /api/v1/asr/credentials through the
// product-server client. A seam so the recogniser is testable without the account subsystem.
class AsrCredentialsProvider {
public:
    using Completion = std::function<void(const AsrCredentialsResult&)>;
    virtual ~AsrCredentialsProvider() = default;
    // Fetches once; `done` is called exactly once, on the main thread, after fetch() returned.
    virtual void fetch(QObject* context, Completion done) = 0;
};
