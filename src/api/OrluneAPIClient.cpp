#include "OrluneAPIClient.h"

#include "account/AuthManager.h"
#include "api/NetworkFailure.h"
#include "account/AuthProviding.h"
#include "core/BoundedReply.h"
#include "core/HeaderValue.h"
#include "core/Log.h"
#include "core/SharedInstance.h"
#include "core/SystemProxy.h"
#include "settings/DeviceIdManager.h"
#include "core/ServiceEndpoints.h"
#include "strings/L.h"

#include <QNetworkReply>
#include <QTimer>

namespace {

// Why the client itself ended a reply (a property of the reply): "deadline".
constexpr const char* kAbortReason = "orluneAbortReason";

template <typename T>
std::function<void(const ApiResult<T>&)> guarded(std::function<void(const ApiResult<T>&)> done, QObject* receiver)
{
    if (!receiver)
        return done;
    QPointer<QObject> alive(receiver);
    return [alive, done = std::move(done)](const ApiResult<T>& r) {
        if (alive && done)
            done(r);
    };
}

QString errorMessageOf(const std::optional<OrluneErrorResponse>& e, const QString& fallback)
{
    return e ? e->error.message : fallback;
}

template <typename T>
std::optional<T> decode(const QJsonObject& o)
{
    return T::fromJson(o);
}

}  // namespace

OrluneAPIClient& OrluneAPIClient::shared()
{
    return SharedInstance<OrluneAPIClient>::instance(
        [] { return new OrluneAPIClient(AuthManager::shared(), ServiceEndpoints::siteOrigin()); });
}

OrluneAPIClient::OrluneAPIClient(AuthProviding& auth, QString apiBaseUrl, QObject* parent)
    : QObject(parent),
      m_auth(auth),
      m_apiBaseUrl(apiBaseUrl.trimmed()),
      m_deviceId([] { return DeviceIdManager::shared().deviceId(); })
{
    while (m_apiBaseUrl.endsWith(u'/'))
        m_apiBaseUrl.chop(1);
    // Redirects may only stay on the same scheme, host and port: the token goes with them.
    m_network.setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
}

bool OrluneAPIClient::isSignedIn() const
{
    return m_auth.isLoggedIn();
}

OrluneAPIClient::~OrluneAPIClient() = default;

void OrluneAPIClient::setTimeouts(int llmTimeoutMs, int profileTimeoutMs)
{
    m_llmTimeoutMs = llmTimeoutMs;
    m_profileTimeoutMs = profileTimeoutMs;
}

void OrluneAPIClient::setDeviceIdProvider(std::function<QString()> provider)
{
    m_deviceId = std::move(provider);
}

std::optional<QUrl> OrluneAPIClient::urlForPath(const QString& path) const
{
    const QUrl origin(m_apiBaseUrl, QUrl::StrictMode);
    if (!ServiceEndpoints::isConfigured(m_apiBaseUrl) || !origin.isValid() || origin.host().isEmpty())
        return std::nullopt;
    const QUrl url(m_apiBaseUrl + path, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != origin.scheme() || url.host() != origin.host() ||
        url.port() != origin.port() || !url.userInfo().isEmpty())
        return std::nullopt;
    return url;
}

void OrluneAPIClient::polish(const PolishRequest& request, Callback<QString> done, QObject* receiver)
{
    OrluneRequest body;
    body.mode = QStringLiteral("polish");
    body.message = request.text;
    if (request.customPrompt) {
        body.profile = QStringLiteral("custom");
        body.custom_prompt = *request.customPrompt;
    } else {
        body.profile = request.profile;
    }
    body.enable_in_sentence = request.enableInSentence;
    body.enable_trigger = request.enableTrigger;
    if (request.enableTrigger)
        body.trigger_word = request.triggerWord;
    sendForText(QString::fromLatin1(kChatPath), m_llmTimeoutMs, body.toJson(), std::move(done), receiver);
}

void OrluneAPIClient::executeSkill(const QString& systemPrompt, const QString& message, const ContextBehavior& context,
                                   const std::optional<QString>& endpoint, Callback<QString> done, QObject* receiver)
{
    SkillExecuteRequest body;
    body.system_prompt = systemPrompt;
    body.message = message;
    body.context = SkillExecuteRequest::ContextInfo::from(context);
    const QString path = endpoint ? *endpoint : QString::fromLatin1(kSkillExecutePath);
    sendForText(path, m_llmTimeoutMs, body.toJson(), std::move(done), receiver);
}

void OrluneAPIClient::reportUsage(qint64 characters, Callback<UsageReportResponse> done, QObject* receiver)
{
    sendDecoded<UsageReportResponse>("POST", QString::fromLatin1(kUsageReportPath), m_profileTimeoutMs,
                                     UsageReportRequest{characters}.toJson(), std::move(done), receiver);
}

void OrluneAPIClient::fetchProfile(Callback<ProfileResponse> done, QObject* receiver)
{
    sendDecoded<ProfileResponse>("GET", QString::fromLatin1(kProfilePath), m_profileTimeoutMs, std::nullopt,
                                 std::move(done), receiver);
}

void OrluneAPIClient::fetchASRCredentials(Callback<ASRCredentialsResponse> done, QObject* receiver)
{
    sendDecoded<ASRCredentialsResponse>("GET", QString::fromLatin1(kCredentialsPath), m_profileTimeoutMs, std::nullopt,
                                        std::move(done), receiver);
}

template <typename T>
void OrluneAPIClient::sendDecoded(const QByteArray& method, const QString& path, int timeoutMs,
                                  const std::optional<QJsonObject>& body, Callback<T> done, QObject* receiver)
{
    auto deliver = guarded<T>(std::move(done), receiver);
    send(method, path, timeoutMs, body, [deliver](const ApiResult<QByteArray>& raw) {
        if (!deliver)
            return;
        if (!raw.ok()) {
            deliver(raw.error());
            return;
        }
        const auto object = ServerModels::parseObject(raw.value());
        const auto decoded = object ? decode<T>(*object) : std::nullopt;
        if (!decoded) {
            deliver(OrluneError::networkError(
                QStringLiteral("The server's reply could not be read (missing or mistyped keys)")));
            return;
        }
        deliver(*decoded);
    });
}

void OrluneAPIClient::sendForText(const QString& path, int timeoutMs, const QJsonObject& body, Callback<QString> done,
                                  QObject* receiver)
{
    auto deliver = guarded<QString>(std::move(done), receiver);
    sendDecoded<OrluneResponse>(
        "POST", path, timeoutMs, body,
        [deliver](const ApiResult<OrluneResponse>& r) {
            if (!deliver)
                return;
            if (r.ok())
                deliver(r.value().text);
            else
                deliver(r.error());
        },
        nullptr);
}

void OrluneAPIClient::send(const QByteArray& method, const QString& path, int timeoutMs,
                           const std::optional<QJsonObject>& body, RawDone done)
{
    // Every failure before the network is still delivered asynchronously, like a reply.
    auto failLater = [this, &done](const OrluneError& error) {
        QTimer::singleShot(0, this, [done, error] { done(error); });
    };

    if (!ServiceEndpoints::isConfigured(m_apiBaseUrl)) {
        failLater(OrluneError::networkError(ServiceEndpoints::notConfiguredMessage("ORLUNE_SITE_ORIGIN")));
        return;
    }
    const std::optional<QUrl> url = urlForPath(path);
    if (!url) {
        qCWarning(lcApi).noquote() << "[OrluneAPI] ❌ Refused an endpoint that leaves the API origin";
        failLater(OrluneError::invalidRequest(QStringLiteral("Endpoint is not on the API origin")));
        return;
    }
    // Read per request without blocking on the keychain, which can take tens of milliseconds.
    const QByteArray payload = body ? ServerModels::compact(*body) : QByteArray();
    m_auth.readTokenLater(this, [this, url = *url, method, payload, timeoutMs,
                                 done = std::move(done)](const AuthProviding::TokenRead& read) mutable {
        // Taken by the first answer; a provider that answers again finds nothing left to call.
        if (!done)
            return;
        const std::optional<QString>& token = read.token;
        if (!token) {
            const OrluneError error = read.keyringLocked ? OrluneError::keyringLocked(L::Auth::keyringLocked())
                                                         : OrluneError::unauthorized(L::Auth::loginRequired());
            QTimer::singleShot(0, this, [done = std::move(done), error] { done(error); });
            return;
        }
        QNetworkRequest request(url);
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferNetwork);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        const std::pair<const char*, QString> headers[] = {
            {"X-Device-Id", m_deviceId ? m_deviceId() : QString()},
            {"Authorization", QStringLiteral("Bearer ") + *token},
        };
        for (const auto& [name, value] : headers) {
            QString why;
            const std::optional<QByteArray> bytes = HeaderValue::encoded(value, &why);
            if (!bytes) {
                // Never sent: it would add headers of its own or have every request refused.
                qCWarning(lcApi).noquote() << "[OrluneAPI] ❌ Refused to send the header" << name << "-" << why;
                // A token that cannot be sent stays unusable until the user signs in again.
                const OrluneError error = OrluneError::invalidRequest(
                    qstrcmp(name, "Authorization") == 0
                        ? L::Auth::tokenUnusable()
                        : QStringLiteral("The request header %1 holds a value that cannot be sent")
                              .arg(QLatin1String(name)));
                QTimer::singleShot(0, this, [done = std::move(done), error] { done(error); });
                return;
            }
            request.setRawHeader(name, *bytes);
        }
        perform(request, method, payload, timeoutMs, QDeadlineTimer(qint64(timeoutMs) * kDeadlineFactor), true,
                std::move(done));
    });
}

void OrluneAPIClient::perform(const QNetworkRequest& built, const QByteArray& method, const QByteArray& body,
                              int timeoutMs, QDeadlineTimer deadline, bool retryOn500, RawDone done)
{
    QNetworkRequest request(built);
    request.setTransferTimeout(timeoutMs);
    QNetworkReply* reply =
        method == "GET" ? m_network.get(request) : m_network.sendCustomRequest(request, method, body);
    auto* limit = new QTimer(reply);
    limit->setSingleShot(true);
    connect(limit, &QTimer::timeout, reply, [reply] {
        reply->setProperty(kAbortReason, QByteArrayLiteral("deadline"));
        reply->abort();
    });
    limit->start(int(std::max<qint64>(0, deadline.remainingTime())));
    // Over the cap, the rest is not read, whether its length was announced or not.
    BoundedReply* bounded = BoundedReply::attach(reply, kMaxReplyBytes);
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, bounded, request, method, body, timeoutMs, deadline, retryOn500, done = std::move(done)] {
                reply->deleteLater();
                const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                if (reply->property(kAbortReason).isNull() && !bounded->exceeded() && !timedOut(reply) && retryOn500 &&
                    (status == 500 || status == 502) && !deadline.hasExpired()) {
                    // Once, at once, with the same token.
                    perform(request, method, body, timeoutMs, deadline, false, done);
                    return;
                }
                done(outcome(reply, *bounded, timedOut(reply)));
            });
}

bool OrluneAPIClient::timedOut(const QNetworkReply* reply)
{
    // The client cancels nothing itself, so a cancelled reply is the transfer time-out's doing.
    return reply->error() == QNetworkReply::TimeoutError || reply->error() == QNetworkReply::OperationCanceledError;
}

ApiResult<QByteArray> OrluneAPIClient::outcome(QNetworkReply* reply, BoundedReply& bounded, bool timedOut)
{
    const QByteArray aborted = reply->property(kAbortReason).toByteArray();
    const QByteArray body = bounded.takeBody();
    if (bounded.exceeded()) {
        qCWarning(lcApi).noquote() << "[OrluneAPI] ❌ Reply larger than" << kMaxReplyBytes << "bytes, not read";
        return OrluneError::networkError(
            QStringLiteral("The server's reply is larger than %1 kB").arg(kMaxReplyBytes / 1024));
    }
    if (aborted == "deadline") {
        qCWarning(lcApi).noquote() << "[OrluneAPI] ❌ Reply not complete within its deadline";
        return OrluneError::timeout();
    }
    if (timedOut)
        return OrluneError::timeout();

    // A proxy's own answer (407 among them) is not the server's.
    if (SystemProxy::refusalOf(reply->error()))
        return OrluneError::networkError(NetworkFailure::text(*reply));
    const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!statusAttr.isValid()) {
        // No HTTP reply: a transport failure, a refused redirect included.
        if (reply->error() != QNetworkReply::NoError)
            return OrluneError::networkError(NetworkFailure::text(*reply));
        return OrluneError::networkError(QStringLiteral("Invalid HTTP response"));
    }
    const int status = statusAttr.toInt();
    if (status == 200)
        return body;

    const auto parsed = ServerModels::parseObject(body);
    const std::optional<OrluneErrorResponse> err = parsed ? OrluneErrorResponse::fromJson(*parsed) : std::nullopt;
    switch (status) {
    case 400: return OrluneError::invalidRequest(errorMessageOf(err, QStringLiteral("Invalid request")));
    case 401:
        m_auth.handleUnauthorized();
        return OrluneError::unauthorized(errorMessageOf(err, QStringLiteral("Unauthorized")));
    case 429: return OrluneError::quotaExceeded(errorMessageOf(err, QStringLiteral("Quota exceeded")));
    case 500:
    case 502:
        if (err)
            return OrluneError::serverError(err->error.code, err->error.message);
        return OrluneError::serverError(
            status == 500 ? QStringLiteral("INTERNAL_ERROR") : QStringLiteral("UPSTREAM_ERROR"),
            QStringLiteral("Server error"));
    case 504: return OrluneError::timeout();
    default:
        if (err)
            return OrluneError::serverError(err->error.code, err->error.message);
        return OrluneError::serverError(QStringLiteral("UNKNOWN_ERROR"),
                                        QStringLiteral("Unknown error (HTTP %1)").arg(status));
    }
}
