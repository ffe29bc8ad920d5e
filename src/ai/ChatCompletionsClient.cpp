#include "ChatCompletionsClient.h"

#include "account/KeychainHelper.h"
#include "ai/PolishPrompts.h"
#include "api/NetworkFailure.h"
#include "core/BoundedReply.h"
#include "core/HeaderValue.h"
#include "core/Log.h"
#include "core/SystemProxy.h"
#include "platform/SecretStore.h"
#include "settings/AppSettings.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>

namespace {

// Why the client itself ended a reply (a property of the reply): "deadline".
constexpr const char* kAbortReason = "orluneAbortReason";

QString hostOf(const QUrl& url)
{
    return url.port() < 0 ? url.host() : QStringLiteral("%1:%2").arg(url.host()).arg(url.port());
}

std::optional<QString> contentOf(const QByteArray& body, bool* isJson)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    *isJson = error.error == QJsonParseError::NoError && doc.isObject();
    if (!*isJson)
        return std::nullopt;
    const QJsonArray choices = doc.object().value(QLatin1String("choices")).toArray();
    if (choices.isEmpty())
        return std::nullopt;
    const QJsonValue content =
        choices.first().toObject().value(QLatin1String("message")).toObject().value(QLatin1String("content"));
    if (!content.isString())
        return std::nullopt;
    return content.toString();
}

}  // namespace

struct ChatCompletionsClient::Exchange {
    QUrl url;
    QString host;
    QString model;
    QByteArray body;
    bool guarded = false;
    QPointer<QObject> receiver;
    Done done;
};

ChatCompletionsClient::ChatCompletionsClient(AppSettings& settings, SecretStore& secrets, QObject* parent)
    : QObject(parent), m_settings(settings), m_secrets(secrets)
{
    // The key goes with every request, so a redirect may not take it to another origin.
    m_network.setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
}

ChatCompletionsClient::~ChatCompletionsClient() = default;

bool ChatCompletionsClient::isConfigured() const
{
    return !m_settings.aiEndpointUrl().trimmed().isEmpty() && !m_settings.aiEndpointModel().trimmed().isEmpty();
}

bool ChatCompletionsClient::isUsableBaseUrl(const QString& baseUrl)
{
    const QUrl url(baseUrl.trimmed(), QUrl::StrictMode);
    return url.isValid() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) &&
           !url.host().isEmpty() && url.userInfo().isEmpty() && !url.hasQuery() && !url.hasFragment();
}

bool ChatCompletionsClient::isLoopbackHost(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

void ChatCompletionsClient::polish(const PolishRequest& request, QObject* receiver, Done done)
{
    ask(PolishPrompts::systemPrompt(request), request.text, receiver, std::move(done));
}

void ChatCompletionsClient::answer(const QString& systemPrompt, const QString& message, const ContextBehavior&,
                                   const std::optional<QString>&, QObject* receiver, Done done)
{
    // The selected text is already in the message; a skill's own server path means nothing here.
    ask(systemPrompt, message, receiver, std::move(done));
}

void ChatCompletionsClient::ask(const QString& systemPrompt, const QString& message, QObject* receiver, Done done)
{
    Exchange exchange;
    exchange.guarded = receiver != nullptr;
    exchange.receiver = receiver;
    exchange.done = std::move(done);
    exchange.model = m_settings.aiEndpointModel().trimmed();

    QString base = m_settings.aiEndpointUrl().trimmed();
    while (base.endsWith(u'/'))
        base.chop(1);
    if (!isUsableBaseUrl(base) || exchange.model.isEmpty()) {
        failLater(exchange, OrluneError::aiEndpoint(QStringLiteral("badUrl"), {}));
        return;
    }
    exchange.url = QUrl(base + QLatin1String(kCompletionsPath), QUrl::StrictMode);
    exchange.host = hostOf(exchange.url);

    const QJsonArray messages{QJsonObject{{"role", "system"}, {"content", systemPrompt}},
                              QJsonObject{{"role", "user"}, {"content", message}}};
    const QJsonObject body{{"model", exchange.model}, {"messages", messages}, {"stream", false}};
    exchange.body = QJsonDocument(body).toJson(QJsonDocument::Compact);

    m_secrets.readLater(QString::fromLatin1(KeychainHelper::kService), QString::fromLatin1(kKeyName), this,
                        [this, exchange](const SecretStore::Result& read) {
                            if (read.answerLater)
                                return;
                            if (read.ok() && !read.value.isEmpty()) {
                                sendWithKey(exchange, read.value);
                                return;
                            }
                            // A keyring that cannot be read is no reason to keep a keyless local
                            // server from answering; a server that wants the key says 401.
                            if (read.status == SecretStore::Status::failed)
                                qCWarning(lcApi).noquote()
                                    << "[AIEndpoint] ⚠️ The keyring could not be read; asking without a key";
                            sendWithKey(exchange, std::nullopt);
                        });
}

void ChatCompletionsClient::sendWithKey(const Exchange& exchange, const std::optional<QString>& key)
{
    if (key && exchange.url.scheme() == QLatin1String("http") && !isLoopbackHost(exchange.url.host())) {
        qCWarning(lcApi).noquote() << "[AIEndpoint] ❌ Refused to send the key over plain http to" << exchange.host;
        failLater(exchange, OrluneError::aiEndpoint(QStringLiteral("keyOverHttp"), exchange.host));
        return;
    }
    QNetworkRequest request(exchange.url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader("Accept", "application/json");
    if (key) {
        const std::optional<QByteArray> bytes = HeaderValue::encoded(QStringLiteral("Bearer ") + *key);
        if (!bytes) {
            qCWarning(lcApi).noquote() << "[AIEndpoint] ❌ The stored key cannot be sent in a header";
            failLater(exchange, OrluneError::aiEndpoint(QStringLiteral("unauthorized"), exchange.host, 0));
            return;
        }
        request.setRawHeader("Authorization", *bytes);
    }
    perform(exchange, request, exchange.body, QDeadlineTimer(qint64(m_idleTimeoutMs) * kDeadlineFactor), true);
}

void ChatCompletionsClient::perform(const Exchange& exchange, const QNetworkRequest& built, const QByteArray& body,
                                    QDeadlineTimer deadline, bool retryOn500)
{
    QNetworkRequest request(built);
    request.setTransferTimeout(m_idleTimeoutMs);
    QNetworkReply* reply = m_network.post(request, body);
    auto* limit = new QTimer(reply);
    limit->setSingleShot(true);
    connect(limit, &QTimer::timeout, reply, [reply] {
        reply->setProperty(kAbortReason, QByteArrayLiteral("deadline"));
        reply->abort();
    });
    limit->start(int(std::max<qint64>(0, deadline.remainingTime())));
    BoundedReply* bounded = BoundedReply::attach(reply, kMaxReplyBytes);
    connect(reply, &QNetworkReply::finished, this,
            [this, exchange, reply, bounded, request, body, deadline, retryOn500] {
                reply->deleteLater();
                const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                const bool cut = !reply->property(kAbortReason).isNull() || bounded->exceeded() ||
                                 reply->error() == QNetworkReply::TimeoutError ||
                                 reply->error() == QNetworkReply::OperationCanceledError;
                if (!cut && retryOn500 && (status == 500 || status == 502) && !deadline.hasExpired()) {
                    // Once, at once, as the product server's client does.
                    perform(exchange, request, body, deadline, false);
                    return;
                }
                deliver(exchange, outcome(exchange, reply, *bounded));
            });
}

ApiResult<QString> ChatCompletionsClient::outcome(const Exchange& exchange, QNetworkReply* reply,
                                                  BoundedReply& bounded) const
{
    const QString& host = exchange.host;
    const QByteArray body = bounded.takeBody();
    if (bounded.exceeded()) {
        qCWarning(lcApi).noquote() << "[AIEndpoint] ❌ Reply larger than" << kMaxReplyBytes << "bytes, not read";
        return OrluneError::aiEndpoint(QStringLiteral("tooLarge"), host, 0, QString::number(kMaxReplyBytes / 1024));
    }
    if (!reply->property(kAbortReason).isNull() || reply->error() == QNetworkReply::TimeoutError ||
        reply->error() == QNetworkReply::OperationCanceledError) {
        qCWarning(lcApi).noquote() << "[AIEndpoint] ❌ No complete reply in time from" << host;
        return OrluneError::aiEndpoint(QStringLiteral("timeout"), host);
    }
    if (reply->error() == QNetworkReply::InsecureRedirectError ||
        reply->error() == QNetworkReply::TooManyRedirectsError) {
        qCWarning(lcApi).noquote() << "[AIEndpoint] ❌ Redirect away from" << host << "refused";
        return OrluneError::aiEndpoint(QStringLiteral("redirected"), host);
    }
    const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (SystemProxy::refusalOf(reply->error()) || !statusAttr.isValid()) {
        qCWarning(lcApi).noquote() << "[AIEndpoint] ❌ Not reachable:" << host << reply->error();
        return OrluneError::aiEndpoint(QStringLiteral("unreachable"), host, 0, NetworkFailure::text(*reply));
    }
    const int status = statusAttr.toInt();
    if (status != 200)
        qCWarning(lcApi).noquote() << "[AIEndpoint] ❌" << host << "answered" << status;
    switch (status) {
    case 200: break;
    case 401:
    case 403: return OrluneError::aiEndpoint(QStringLiteral("unauthorized"), host, status);
    case 404: return OrluneError::aiEndpoint(QStringLiteral("notFound"), host, status, exchange.model);
    case 429: return OrluneError::aiEndpoint(QStringLiteral("busy"), host, status);
    default: return OrluneError::aiEndpoint(QStringLiteral("status"), host, status);
    }
    bool isJson = false;
    const std::optional<QString> content = contentOf(body, &isJson);
    if (!isJson) {
        qCWarning(lcApi).noquote() << "[AIEndpoint] ❌ Reply from" << host << "is not a JSON object";
        return OrluneError::aiEndpoint(QStringLiteral("notJson"), host);
    }
    // Models often open or close with a line break that is no part of the answer.
    const QString text = content ? content->trimmed() : QString();
    if (text.isEmpty()) {
        qCWarning(lcApi).noquote() << "[AIEndpoint] ❌ Reply from" << host << "carries no message content";
        return OrluneError::aiEndpoint(QStringLiteral("noContent"), host);
    }
    return text;
}

void ChatCompletionsClient::deliver(const Exchange& exchange, const ApiResult<QString>& result)
{
    if (exchange.done && (!exchange.guarded || exchange.receiver))
        exchange.done(result);
}

void ChatCompletionsClient::failLater(const Exchange& exchange, const OrluneError& error)
{
    QTimer::singleShot(0, this, [exchange, error] { deliver(exchange, error); });
}
