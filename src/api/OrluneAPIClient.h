#pragma once

#include "api/OrluneError.h"
#include "api/ServerModels.h"

#include "accessibility/ContextBehavior.h"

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
class QNetworkReply;

// The outcome of one server call: a value or an OrluneError.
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

// The one client of the product server: JSON over HTTP(S) to the API origin (the product site
// origin, ServiceEndpoints::siteOrigin()).
//
// Every call is asynchronous and delivers exactly one result to its callback on the thread the
// client lives on (the main thread). When a `receiver` is given and is destroyed before the
// reply, the callback is dropped. Each call sends one request, or two when the first reply is
// 500 or 502 (re-sent at once). Every request carries "Content-Type: application/json",
// "X-Device-Id" and "Authorization: Bearer <token>"; without a stored token nothing is sent and
// the result is `unauthorized`. A 401 signs the user out (AuthProviding::handleUnauthorized)
// before the callback runs. Redirects are followed only within the same origin, so the token
// never reaches another host.
class OrluneAPIClient : public QObject {
    Q_OBJECT
public:
    template <typename T>
    using Callback = std::function<void(const ApiResult<T>&)>;

    // Time-outs of one request: how long it may go without any data arriving (not a deadline
    // for the whole reply).
    static constexpr int kLlmTimeoutMs = 30000;  // polish, executeSkill
    static constexpr int kProfileTimeoutMs = 10000;  // usage report, profile, credentials
    // The whole exchange (a re-send included) is bounded too, at this many time-outs: a reply
    // that trickles in is never silent for long, and would otherwise hold a dictation for ever.
    static constexpr int kDeadlineFactor = 2;
    // The largest reply body taken. A polish or skill answer is a few kB of text; anything larger
    // is an error, never typed into the user's window.
    static constexpr qint64 kMaxReplyBytes = 512 * 1024;

    static constexpr const char* kChatPath = "/api/v1/llm/chat";
    static constexpr const char* kSkillExecutePath = "/api/v1/skill/execute";
    static constexpr const char* kProfilePath = "/api/v1/user/profile";
    static constexpr const char* kUsageReportPath = "/api/v1/usage/report";
    static constexpr const char* kCredentialsPath = "/api/v1/asr/credentials";

    // The process-wide client on AuthManager::shared() and the configured site origin.
    static OrluneAPIClient& shared();
    static void setSharedOverride(OrluneAPIClient* instance);

    // `apiBaseUrl`: scheme://host[:port]; a trailing slash is dropped. Empty = not configured
    // (every call then fails with networkError before any network use).
    explicit OrluneAPIClient(AuthProviding& auth, QString apiBaseUrl, QObject* parent = nullptr);
    ~OrluneAPIClient() override;

    QString apiBaseURL() const { return m_apiBaseUrl; }
    int llmTimeoutMs() const { return m_llmTimeoutMs; }
    int profileTimeoutMs() const { return m_profileTimeoutMs; }
    // Tests: shorter time-outs.
    void setTimeouts(int llmTimeoutMs, int profileTimeoutMs);
    // The installation identifier sent as "X-Device-Id", read for each request.
    void setDeviceIdProvider(std::function<QString()> provider);

    // POST /api/v1/llm/chat. With a custom prompt the body carries "profile":"custom" and
    // "custom_prompt" in place of the style; "trigger_word" is sent only when triggers are on.
    // Result: the reply's text, unchanged.
    void polish(const PolishRequest& request, Callback<QString> done, QObject* receiver = nullptr);

    // POST `endpoint` (a path on the API origin) or /api/v1/skill/execute. An endpoint that does
    // not stay on the API origin's scheme, host and port is refused (invalidRequest) before any
    // network use. Result: the reply's text, unchanged.
    void executeSkill(const QString& systemPrompt, const QString& message, const ContextBehavior& context,
                      const std::optional<QString>& endpoint, Callback<QString> done, QObject* receiver = nullptr);

    // POST /api/v1/usage/report.
    void reportUsage(qint64 characters, Callback<UsageReportResponse> done, QObject* receiver = nullptr);
    // GET /api/v1/user/profile.
    void fetchProfile(Callback<ProfileResponse> done, QObject* receiver = nullptr);
    // GET /api/v1/asr/credentials (the cloud recogniser's app id and access token).
    void fetchASRCredentials(Callback<ASRCredentialsResponse> done, QObject* receiver = nullptr);

    // The request URL for a path on the API origin; nullopt when the result would leave the
    // origin (other scheme, host or port) or the origin is not configured.
    std::optional<QUrl> urlForPath(const QString& path) const;

private:
    using RawDone = std::function<void(const ApiResult<QByteArray>&)>;

    // Builds the request (headers, time-out) and sends it; `done` gets the 200 body or the error.
    void send(const QByteArray& method, const QString& path, int timeoutMs, const std::optional<QJsonObject>& body,
              RawDone done);
    void perform(const QNetworkRequest& request, const QByteArray& method, const QByteArray& body, int timeoutMs,
                 QDeadlineTimer deadline, bool retryOn500, RawDone done);
    ApiResult<QByteArray> outcome(QNetworkReply* reply, bool timedOut);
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
