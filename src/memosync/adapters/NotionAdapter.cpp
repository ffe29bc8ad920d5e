#include "memosync/adapters/NotionAdapter.h"

#include "memosync/MemoContentFormatter.h"
#include "memosync/TitleTemplateEngine.h"
#include "memosync/adapters/NotionRateLimiter.h"

#include "account/KeychainHelper.h"
#include "api/NetworkFailure.h"
#include "core/BoundedReply.h"
#include "core/HeaderValue.h"
#include "core/FileLogger.h"
#include "core/OutsideText.h"
#include "core/ServiceEndpoints.h"

#include <QCoreApplication>
#include <QHash>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>

#include <charconv>
#include <cmath>
#include <deque>
#include <variant>

struct NotionAdapter::Context {
    QPointer<QNetworkAccessManager> session;
    QPointer<NotionRateLimiter> limiter;
    QString baseUrl;
};

namespace {

using Context = NotionAdapter::Context;

void log(const QString& line)
{
    FileLogger::shared().log(line);
}

// Always an HTTP response; anything else is an error.
struct Reply {
    int status = 0;
    QByteArray body;
    std::optional<QByteArray> retryAfter;
};
using Outcome = std::variant<Reply, SyncError>;
using OutcomeDone = std::function<void(const Outcome&)>;

void later(std::function<void()> f)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(f), Qt::QueuedConnection);
}

// Through the limiter; `failureLine` heads the log line of a transport failure. A 429 is
// an outcome only after the last retry, as an error.
void send(const std::shared_ptr<const Context>& ctx, const QByteArray& method, const QString& path,
          const QJsonObject& body, const QString& token, const QString& failureLine, OutcomeDone done)
{
    if (const auto problem = NotionAdapter::baseUrlProblem(ctx->baseUrl)) {
        log(failureLine + *problem);
        later([done, p = *problem] { done(SyncError::networkError(p)); });
        return;
    }
    const QUrl url(ctx->baseUrl + path, QUrl::StrictMode);
    if (!url.isValid() || !ctx->session || !ctx->limiter) {
        const QString why =
            !url.isValid() ? QStringLiteral("Invalid request address") : QStringLiteral("Notion client is gone");
        log(failureLine + why);
        later([done, why] { done(SyncError::networkError(why)); });
        return;
    }

    // A pasted token may carry a line break: sent, it would end the header and start another.
    QString why;
    const std::optional<QByteArray> authorization = HeaderValue::encoded(QStringLiteral("Bearer ") + token, &why);
    if (!authorization) {
        log(failureLine + QStringLiteral("the integration token cannot be sent (") + why + u')');
        later([done] {
            done(SyncError::notionApiError(
                QStringLiteral("The integration token holds characters that cannot be sent; paste it again")));
        });
        return;
    }
    QNetworkRequest request(url);
    request.setTransferTimeout(NotionAdapter::kRequestTimeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    request.setRawHeader("Authorization", *authorization);
    request.setRawHeader("Notion-Version", NotionAdapter::kApiVersion);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    const QByteArray payload = QJsonDocument(body).toJson(QJsonDocument::Compact);

    using Limiter = NotionRateLimiter;
    Limiter::Operation<Reply> operation = [session = ctx->session, request, method, payload](auto finished) {
        if (!session) {
            finished(Limiter::Attempt<Reply>::ofError(QStringLiteral("Notion client is gone")));
            return;
        }
        QNetworkReply* r = session->sendCustomRequest(request, method, payload);
        BoundedReply* bounded = BoundedReply::attach(r, NotionAdapter::kMaxReplyBytes);
        QObject::connect(r, &QNetworkReply::finished, r, [r, bounded, finished] {
            r->deleteLater();
            const QByteArray body = bounded->takeBody();
            if (bounded->exceeded()) {
                finished(Limiter::Attempt<Reply>::ofError(
                    QStringLiteral("Notion's reply is larger than %1 kB").arg(NotionAdapter::kMaxReplyBytes / 1024)));
                return;
            }
            const QVariant status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            if (!status.isValid()) {
                // A transport failure, or a reply that is not HTTP.
                const QString why = r->error() != QNetworkReply::NoError ? NetworkFailure::text(*r)
                                                                         : QStringLiteral("Invalid response");
                finished(Limiter::Attempt<Reply>::ofError(why));
                return;
            }
            Reply reply;
            reply.status = status.toInt();
            reply.body = body;
            if (r->hasRawHeader("Retry-After"))
                reply.retryAfter = r->rawHeader("Retry-After");
            if (reply.status == 429) {
                const double wait = NotionAdapter::retryAfterSeconds(reply.retryAfter);
                log(QStringLiteral("[MemoSync] ⚠️ Notion: rate limited (429), Retry-After: %1s")
                        .arg(secondsText(wait)));
                finished(Limiter::Attempt<Reply>::ofRateLimit(wait));
                return;
            }
            finished(Limiter::Attempt<Reply>::ofValue(reply));
        });
    };
    ctx->limiter->execute<Reply>(std::move(operation), [done, failureLine](const Limiter::Attempt<Reply>& a) {
        switch (a.kind) {
        case Limiter::Attempt<Reply>::Kind::value: done(a.value); return;
        case Limiter::Attempt<Reply>::Kind::rateLimited: done(SyncError::notionRateLimited(a.retryAfter)); return;
        case Limiter::Attempt<Reply>::Kind::error:
            log(failureLine + OutsideText::escaped(a.errorDescription));
            done(SyncError::networkError(a.errorDescription));
            return;
        }
    });
}

// Only 200 is success.
SyncResult statusResult(const Outcome& o)
{
    if (const auto* e = std::get_if<SyncError>(&o))
        return *e;
    const Reply& r = std::get<Reply>(o);
    if (r.status == 200)
        return SyncResult::success();
    return NotionAdapter::mapHTTPStatusToError(r.status, r.body, r.retryAfter);
}

QJsonObject parsedBlock(const QString& blockJson)
{
    return QJsonDocument::fromJson(blockJson.toUtf8()).object();
}

QJsonArray withBlock(QJsonArray children, const QJsonObject& block)
{
    if (!block.isEmpty())
        children.append(block);
    return children;
}

void createPage(const std::shared_ptr<const Context>& ctx, const QString& title, const QString& blockJson,
                const QString& databaseId, const QString& token, MemoSyncService::Done done)
{
    const QJsonObject body{
        {QStringLiteral("parent"), QJsonObject{{QStringLiteral("database_id"), databaseId}}},
        {QStringLiteral("properties"),
         QJsonObject{{QStringLiteral("title"),
                      QJsonObject{{QStringLiteral("title"),
                                   QJsonArray{QJsonObject{
                                       {QStringLiteral("type"), QStringLiteral("text")},
                                       {QStringLiteral("text"), QJsonObject{{QStringLiteral("content"), title}}}}}}}}}},
        {QStringLiteral("children"), withBlock({}, parsedBlock(blockJson))},
    };
    send(ctx, "POST", QStringLiteral("/pages"), body, token,
         QStringLiteral("[MemoSync] ❌ Notion: create page failed - "), [title, done](const Outcome& o) {
             const SyncResult r = statusResult(o);
             if (r.isSuccess())
                 log(QStringLiteral("[MemoSync] ✅ Notion: created \"%1\"").arg(title));
             done(r);
         });
}

void appendBlocks(const std::shared_ptr<const Context>& ctx, const QString& pageId, const QString& title,
                  const QString& blockJson, const QString& token, MemoSyncService::Done done)
{
    const QJsonObject spacer{{QStringLiteral("object"), QStringLiteral("block")},
                             {QStringLiteral("type"), QStringLiteral("paragraph")},
                             {QStringLiteral("paragraph"), QJsonObject{{QStringLiteral("rich_text"), QJsonArray()}}}};
    const QJsonObject body{{QStringLiteral("children"), withBlock({spacer}, parsedBlock(blockJson))}};
    send(ctx, "PATCH", QStringLiteral("/blocks/") + pageId + QStringLiteral("/children"), body, token,
         QStringLiteral("[MemoSync] ❌ Notion: append blocks failed - "), [title, done](const Outcome& o) {
             const SyncResult r = statusResult(o);
             if (r.isSuccess())
                 log(QStringLiteral("[MemoSync] ✅ Notion: appended to \"%1\"").arg(title));
             done(r);
         });
}

// An id, none, or the error that stopped the lookup.
void searchPageByTitle(const std::shared_ptr<const Context>& ctx, const QString& title, const QString& databaseId,
                       const QString& token,
                       std::function<void(const std::variant<std::optional<QString>, SyncError>&)> done)
{
    const QJsonObject body{
        {QStringLiteral("query"), title},
        {QStringLiteral("filter"), QJsonObject{{QStringLiteral("property"), QStringLiteral("object")},
                                               {QStringLiteral("value"), QStringLiteral("page")}}},
        {QStringLiteral("page_size"), 10},
    };
    send(ctx, "POST", QStringLiteral("/search"), body, token, QStringLiteral("[MemoSync] ❌ Notion: search failed - "),
         [title, databaseId, done](const Outcome& o) {
             const SyncResult r = statusResult(o);
             if (!r.isSuccess()) {
                 done(r.error());
                 return;
             }
             const std::optional<QString> id = NotionAdapter::findPageId(std::get<Reply>(o).body, title, databaseId);
             if (id && !NotionAdapter::isValidPageId(*id)) {
                 log(QStringLiteral("[MemoSync] ❌ Notion: search reply holds an invalid page id"));
                 done(SyncError::notionApiError(QStringLiteral("Invalid page id in search reply")));
                 return;
             }
             done(id);
         });
}

// Serialises lookup-and-create per database and title, so a day never gets two pages. Main thread.
QHash<QString, std::deque<std::function<void(std::function<void()>)>>>& titleQueues()
{
    static QHash<QString, std::deque<std::function<void(std::function<void()>)>>> queues;
    return queues;
}

void startNext(const QString& key)
{
    auto& queues = titleQueues();
    auto it = queues.find(key);
    if (it == queues.end())
        return;
    if (it->empty()) {
        queues.erase(it);
        return;
    }
    auto job = std::move(it->front());
    it->pop_front();
    job([key] { startNext(key); });
}

void runSerialised(const QString& key, std::function<void(std::function<void()> release)> job)
{
    auto& queues = titleQueues();
    const bool idle = !queues.contains(key);
    queues[key].push_back(std::move(job));
    if (idle)
        startNext(key);
}

QString withoutDashes(QString s)
{
    return s.remove(u'-');
}

}  // namespace

QNetworkAccessManager& NotionAdapter::sharedSession()
{
    static QNetworkAccessManager* session = new QNetworkAccessManager(QCoreApplication::instance());
    return *session;
}

NotionAdapter::NotionAdapter()
    : NotionAdapter(sharedSession(), NotionRateLimiter::shared(), ServiceEndpoints::notionApiUrl())
{}

NotionAdapter::NotionAdapter(QNetworkAccessManager& session, NotionRateLimiter& rateLimiter, QString baseUrl)
    : m_context(std::make_shared<const Context>(Context{&session, &rateLimiter, std::move(baseUrl)}))
{}

QString NotionAdapter::baseUrl() const
{
    return m_context->baseUrl;
}

void NotionAdapter::validateConnection(const SyncAdapterConfig& config, Done done)
{
    const std::optional<QString> token = KeychainHelper::get(QString::fromLatin1(kTokenKey));
    if (!token)
        return deliver(std::move(done), SyncError::notionUnauthorized());
    if (!config.notionDatabaseId || config.notionDatabaseId->isEmpty())
        return deliver(std::move(done), SyncError::notionDatabaseNotFound());
    const QJsonObject body{
        {QStringLiteral("filter"), QJsonObject{{QStringLiteral("property"), QStringLiteral("object")},
                                               {QStringLiteral("value"), QStringLiteral("database")}}},
        {QStringLiteral("page_size"), 1},
    };
    send(m_context, "POST", QStringLiteral("/search"), body, *token,
         QStringLiteral("[MemoSync] ❌ Notion: validate connection failed - "),
         [done](const Outcome& o) { done(statusResult(o)); });
}

void NotionAdapter::sync(const MemoSyncPayload& memo, const SyncAdapterConfig& config, Done done)
{
    const std::optional<QString> token = KeychainHelper::get(QString::fromLatin1(kTokenKey));
    if (!token)
        return deliver(std::move(done), SyncError::notionUnauthorized());
    if (!config.notionDatabaseId || config.notionDatabaseId->isEmpty())
        return deliver(std::move(done), SyncError::notionDatabaseNotFound());
    const QString databaseId = *config.notionDatabaseId;
    const QString title = TitleTemplateEngine::renderTitle(config.titleTemplate, memo.timestamp);
    const QString block =
        MemoContentFormatter::formatNotion(memo.content, MemoContentFormatter::formatTime(memo.timestamp));
    const auto ctx = m_context;

    if (config.groupingMode == GroupingMode::perNote) {
        createPage(ctx, title, block, databaseId, *token, std::move(done));
        return;
    }
    const QString key = withoutDashes(databaseId) + u'\n' + title;
    runSerialised(key, [ctx, title, block, databaseId, token = *token, done](std::function<void()> release) {
        const auto finish = [done, release](const SyncResult& r) {
            release();
            done(r);
        };
        searchPageByTitle(ctx, title, databaseId, token,
                          [=](const std::variant<std::optional<QString>, SyncError>& found) {
                              if (const auto* e = std::get_if<SyncError>(&found))
                                  return finish(*e);
                              const std::optional<QString>& pageId = std::get<std::optional<QString>>(found);
                              if (pageId)
                                  appendBlocks(ctx, *pageId, title, block, token, finish);
                              else
                                  createPage(ctx, title, block, databaseId, token, finish);
                          });
    });
}

SyncError NotionAdapter::mapHTTPStatusToError(int statusCode, const QByteArray& body,
                                              const std::optional<QByteArray>& retryAfterHeader)
{
    switch (statusCode) {
    case 401: return SyncError::notionUnauthorized();
    case 404: return SyncError::notionDatabaseNotFound();
    case 429: return SyncError::notionRateLimited(retryAfterSeconds(retryAfterHeader));
    default: break;
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(body);
    if (utf8.hasError())
        return SyncError::notionApiError(QStringLiteral("HTTP %1").arg(statusCode));
    return SyncError::notionApiError(text);
}

double NotionAdapter::retryAfterSeconds(const std::optional<QByteArray>& header)
{
    if (!header || header->isEmpty())
        return NotionRateLimiter::kDefaultWaitSeconds;
    const char* begin = header->constData();
    const char* end = begin + header->size();
    if (*begin == '+')
        ++begin;
    double value = 0;
    const auto [ptr, ec] = std::from_chars(begin, end, value);
    if (ec != std::errc() || ptr != end || !std::isfinite(value))
        return NotionRateLimiter::kDefaultWaitSeconds;
    return value;
}

std::optional<QString> NotionAdapter::baseUrlProblem(const QString& baseUrl)
{
    const QUrl url(baseUrl, QUrl::StrictMode);
    if (baseUrl.isEmpty() || !url.isValid() || url.host().isEmpty())
        return QStringLiteral("the Notion API address is not a valid URL");
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return std::nullopt;
    if (scheme == QLatin1String("http")) {
        const QString host = url.host();
        if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || QHostAddress(host).isLoopback())
            return std::nullopt;
    }
    return QStringLiteral("the Notion API address must use https (plain http only to a loopback address)");
}

bool NotionAdapter::isValidPageId(const QString& id)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9A-Fa-f-]+$"));
    return pattern.match(id).hasMatch();
}

std::optional<QString> NotionAdapter::findPageId(const QByteArray& searchReply, const QString& title,
                                                 const QString& databaseId)
{
    const QJsonValue results = QJsonDocument::fromJson(searchReply).object().value(QStringLiteral("results"));
    if (!results.isArray())
        return std::nullopt;
    const QString wantedDatabase = withoutDashes(databaseId);
    const QString wantedTitle = title.normalized(QString::NormalizationForm_C);
    for (const QJsonValue& item : results.toArray()) {
        const QJsonObject page = item.toObject();
        const QJsonValue parentDb =
            page.value(QStringLiteral("parent")).toObject().value(QStringLiteral("database_id"));
        if (!parentDb.isString() || withoutDashes(parentDb.toString()) != wantedDatabase)
            continue;
        const QJsonObject properties = page.value(QStringLiteral("properties")).toObject();
        for (const QJsonValue& prop : properties) {
            const QJsonObject p = prop.toObject();
            const QJsonValue parts = p.value(QStringLiteral("title"));
            if (p.value(QStringLiteral("type")).toString() != QLatin1String("title") || !parts.isArray())
                continue;
            QString joined;
            for (const QJsonValue& part : parts.toArray()) {
                const QJsonValue text = part.toObject().value(QStringLiteral("plain_text"));
                if (text.isString())
                    joined += text.toString();
            }
            const QJsonValue id = page.value(QStringLiteral("id"));
            if (joined.normalized(QString::NormalizationForm_C) == wantedTitle && id.isString())
                return id.toString();
        }
    }
    return std::nullopt;
}
