#include "memosync/adapters/BearAdapter.h"

#include "memosync/MemoContentFormatter.h"
#include "memosync/TitleTemplateEngine.h"

#include "platform/UrlOpener.h"
#include "platform/UrlSchemeHandlers.h"
#include "core/FileLogger.h"

#include <QList>
#include <QPair>

namespace {

// Only unreserved characters stay, so no value reads as a query delimiter.
QByteArray encoded(const QString& value)
{
    return QUrl::toPercentEncoding(value);
}

std::optional<QUrl> urlWithQuery(const char* base, const QList<QPair<QString, QString>>& items)
{
    QByteArray text(base);
    for (qsizetype i = 0; i < items.size(); ++i)
        text += (i == 0 ? "?" : "&") + encoded(items[i].first) + '=' + encoded(items[i].second);
    const QUrl url = QUrl::fromEncoded(text, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

// Bear installed but no link opener: say what is missing.
std::optional<SyncError> missingOpener()
{
    const QString opener = UrlOpener::shared().missingOpener();
    if (opener.isEmpty())
        return std::nullopt;
    FileLogger::shared().log(
        QStringLiteral("[MemoSync] ❌ Bear: no program opens links here (%1 is missing)").arg(opener));
    return SyncError::linkOpenerMissing(opener);
}

}  // namespace

bool BearAdapter::isBearInstalled()
{
    return UrlSchemeHandlers::shared().hasHandler(QString::fromLatin1(kScheme));
}

std::optional<QUrl> BearAdapter::buildURL(const MemoSyncPayload& memo, const SyncAdapterConfig& config)
{
    const QString title = TitleTemplateEngine::renderTitle(config.titleTemplate, memo.timestamp);
    const QString entry =
        MemoContentFormatter::formatMarkdown(memo.content, MemoContentFormatter::formatTime(memo.timestamp));
    const bool hasTag = config.bearDefaultTag && !config.bearDefaultTag->isEmpty();

    QList<QPair<QString, QString>> items;
    if (config.groupingMode == GroupingMode::perNote) {
        items = {{QStringLiteral("title"), title}, {QStringLiteral("text"), entry}};
        if (hasTag)
            items.append({QStringLiteral("tags"), *config.bearDefaultTag});
        return urlWithQuery("bear://x-callback-url/create", items);
    }
    items = {{QStringLiteral("title"), title},
             {QStringLiteral("text"), u'\n' + entry},
             {QStringLiteral("mode"), QStringLiteral("append")}};
    if (hasTag)
        items.append({QStringLiteral("tags"), *config.bearDefaultTag});
    return urlWithQuery("bear://x-callback-url/add-text", items);
}

void BearAdapter::sync(const MemoSyncPayload& memo, const SyncAdapterConfig& config, Done done)
{
    if (!isBearInstalled())
        return deliver(std::move(done), SyncError::bearNotInstalled());
    if (const auto missing = missingOpener())
        return deliver(std::move(done), *missing);
    const std::optional<QUrl> url = buildURL(memo, config);
    if (!url)
        return deliver(std::move(done), SyncError::unknown(QStringLiteral("Failed to build Bear URL")));
    if (!UrlOpener::shared().openUrl(*url))
        return deliver(std::move(done), SyncError::unknown(QStringLiteral("Failed to open Bear URL")));
    FileLogger::shared().log(QStringLiteral("[MemoSync] ✅ Bear: synced \"") + memoPreview(memo.content) +
                             QStringLiteral("...\""));
    deliver(std::move(done), SyncResult::success());
}

void BearAdapter::validateConnection(const SyncAdapterConfig&, Done done)
{
    if (!isBearInstalled())
        return deliver(std::move(done), SyncError::bearNotInstalled());
    if (const auto missing = missingOpener())
        return deliver(std::move(done), *missing);
    deliver(std::move(done), SyncResult::success());
}
