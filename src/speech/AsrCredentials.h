#pragma once

#include <QObject>
#include <QString>

#include <functional>

// In memory only; never logged.
struct AsrCredentials {
    QString appId;
    QString accessToken;
    bool isComplete() const { return !appId.isEmpty() && !accessToken.isEmpty(); }
};

struct AsrCredentialsResult {
    bool ok = false;
    AsrCredentials credentials;
    // !ok because not signed in (no token, or 401).
    bool unauthorized = false;
    QString errorDescription;
};

// A seam for testing without the account subsystem.
class AsrCredentialsProvider {
public:
    using Completion = std::function<void(const AsrCredentialsResult&)>;
    virtual ~AsrCredentialsProvider() = default;
    // `done` runs exactly once, on the main thread, after fetch() has returned.
    virtual void fetch(QObject* context, Completion done) = 0;
};
