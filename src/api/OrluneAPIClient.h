#pragma once

#include "api/OrluneError.h"
#include "api/ServerModels.h"

#include "core/ContextBehavior.h"

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QDeadlineTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>
#include <variant>

class AuthProviding;
class BoundedReply;
class QNetworkReply;

template <typename T>
class ApiResult {
public:
    ApiResult(T value) : m_v(std::move(value)) {}
    ApiResult(OrluneError error) : m_v(std::move(error)) {}
    bool ok() const { return std::holds_alternative<T>(m_v); }
    const T& value() const { return std::get<T>(m_v); }
    const OrluneError& error() const { return std::get<OrluneError>(m_v); }

private:
    std::variant<T, OrluneError> m_v;
};

// The product server's client. Each call delivers exactly one result on the client's thread,
// unless `receiver` is destroyed first. A 500 or 502 is re-sent once. Without a stored token
// nothing is sent (`unauthorized`); a 401 signs the user out before the callback runs. Redirects
// stay on the API origin, so the token never reaches another host.
class OrluneAPIClient : public QObject {
    Q_OBJECT
public:
    template <typename T>
    using Callback = std::function<void(const ApiResult<T>&)>;

    // Idle time-outs: how long a request may go without data, not a deadline for the reply.
    static constexpr int kLlmTimeoutMs = 30000;  // polish, executeSkill
    static constexpr int kProfileTimeoutMs = 10000;  // usage report, profile, credentials
    // The whole exchange, re-send included, is bounded at this many time-outs: a reply that
    // trickles in would otherwise hold a dictation for ever.
    static constexpr int kDeadlineFactor = 2;
    // Answers are a few kB; anything larger is an error, never typed into the user's window.
    static constexpr qint64 kMaxReplyBytes = 512 * 1024;

    static constexpr const char* kChatPath = "/api/v1/llm/chat";
    static constexpr const char* kSkillExecutePath = "/api/v1/skill/execute";
    static constexpr const char* kProfilePath = "/api/v1/user/profile";
    static constexpr const char* kUsageReportPath = "/api/v1/usage/report";
    static constexpr const char* kCredentialsPath = "/api/v1/asr/credentials";

    static OrluneAPIClient& shared();

    // Empty `apiBaseUrl`: every call fails with networkError before any network use.
    explicit OrluneAPIClient(AuthProviding& auth, QString apiBaseUrl, QObject* parent = nullptr);
    ~OrluneAPIClient() override;

    QString apiBaseURL() const { return m_apiBaseUrl; }
    // The account's calls (profile, usage) are made only while this holds.
    bool isSignedIn() const;
    int llmTimeoutMs() const { return m_llmTimeoutMs; }
    int profileTimeoutMs() const { return m_profileTimeoutMs; }
    void setTimeouts(int llmTimeoutMs, int profileTimeoutMs);
    // Sent as "X-Device-Id", read for each request.
    void setDeviceIdProvider(std::function<QString()> provider);

    void polish(const PolishRequest& request, Callback<QString> done, QObject* receiver = nullptr);

    // An `endpoint` off the API origin is refused with invalidRequest before any network use.
    void executeSkill(const QString& systemPrompt, const QString& message, const ContextBehavior& context,
                      const std::optional<QString>& endpoint, Callback<QString> done, QObject* receiver = nullptr);

    void reportUsage(qint64 characters, Callback<UsageReportResponse> done, QObject* receiver = nullptr);
    void fetchProfile(Callback<ProfileResponse> done, QObject* receiver = nullptr);
    void fetchASRCredentials(Callback<ASRCredentialsResponse> done, QObject* receiver = nullptr);

    // nullopt when the URL would leave the origin, or none is configured.
    std::optional<QUrl> urlForPath(const QString& path) const;

private:
    using RawDone = std::function<void(const ApiResult<QByteArray>&)>;

    void send(const QByteArray& method, const QString& path, int timeoutMs, const std::optional<QJsonObject>& body,
              RawDone done);
    void perform(const QNetworkRequest& request, const QByteArray& method, const QByteArray& body, int timeoutMs,
                 QDeadlineTimer deadline, bool retryOn500, RawDone done);
    ApiResult<QByteArray> outcome(QNetworkReply* reply, BoundedReply& bounded, bool timedOut);
    static bool timedOut(const QNetworkReply* reply);

    template <typename T>
    void sendDecoded(const QByteArray& method, const QString& path, int timeoutMs,
                     const std::optional<QJsonObject>& body, Callback<T> done, QObject* receiver);
    void sendForText(const QString& path, int timeoutMs, const QJsonObject& body, Callback<QString> done,
                     QObject* receiver);

    AuthProviding& m_auth;
    QString m_apiBaseUrl;
    int m_llmTimeoutMs = kLlmTimeoutMs;
    int m_profileTimeoutMs = kProfileTimeoutMs;
    std::function<QString()> m_deviceId;
    QNetworkAccessManager m_network;
};
