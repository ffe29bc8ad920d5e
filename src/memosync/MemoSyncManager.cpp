#include "core/SharedInstance.h"
#include "memosync/MemoSyncManager.h"

#include "memosync/SyncConfigStore.h"
#include "memosync/adapters/AppleNotesAdapter.h"
#include "memosync/adapters/BearAdapter.h"
#include "memosync/adapters/NotionAdapter.h"
#include "memosync/adapters/ObsidianAdapter.h"

#include "overlay/OverlayStateManager.h"
#include "core/FileLogger.h"

#include <QCoreApplication>
#include <QPointer>

namespace {

void log(const QString& line)
{
    FileLogger::shared().log(line);
}

}  // namespace

MemoSyncManager& MemoSyncManager::shared()
{
    return SharedInstance<MemoSyncManager>::instance(
        [] { return new MemoSyncManager(SyncConfigStore::shared(), std::nullopt); });
}

MemoSyncManager::AdapterMap MemoSyncManager::defaultAdapters()
{
    return {
        {SyncServiceType::obsidian, std::make_shared<ObsidianAdapter>()},
        {SyncServiceType::appleNotes, std::make_shared<AppleNotesAdapter>()},
        {SyncServiceType::notion, std::make_shared<NotionAdapter>()},
        {SyncServiceType::bear, std::make_shared<BearAdapter>()},
    };
}

MemoSyncManager::MemoSyncManager(SyncConfigStore& configStore, std::optional<AdapterMap> adapterMap, QObject* parent)
    : QObject(parent), m_configStore(configStore), m_adapters(adapterMap ? std::move(*adapterMap) : defaultAdapters())
{
    qRegisterMetaType<SyncStatus>();
}

MemoSyncManager::~MemoSyncManager() = default;

bool MemoSyncManager::hasAnySyncServiceEnabled() const
{
    for (SyncServiceType t : kAllSyncServiceTypes)
        if (m_configStore.isEnabled(t))
            return true;
    return false;
}

std::optional<SyncStatus> MemoSyncManager::status(const QDateTime& timestamp) const
{
    const auto it = m_statusCache.constFind(timestamp);
    if (it == m_statusCache.cend())
        return std::nullopt;
    return *it;
}

void MemoSyncManager::syncMemo(const QString& content, const QDateTime& timestamp)
{
    const MemoSyncPayload payload{content, timestamp, QUuid::createUuid()};

    // Settings are read here, on their main thread; later changes do not affect this memo.
    QList<Delivery> deliveries;
    for (SyncServiceType type : kAllSyncServiceTypes) {
        if (!m_configStore.isEnabled(type))
            continue;
        const std::optional<SyncAdapterConfig> config = m_configStore.config(type);
        if (!config)
            continue;
        const auto adapter = m_adapters.find(type);
        if (adapter == m_adapters.end() || !adapter->second)
            continue;
        const std::optional<QDateTime> since = m_configStore.enabledSince(type);
        if (since && !(*since < timestamp)) {
            log(QStringLiteral("[MemoSync] ⏭️ ") + adapter->second->serviceName() +
                QStringLiteral(": skipped (memo before enabledSince)"));
            continue;
        }
        deliveries.append({type, adapter->second, *config});
    }
    if (deliveries.isEmpty())
        return;

    // Deferred so the caller's commit notice comes first.
    QMetaObject::invokeMethod(
        this, [this, payload, deliveries] { dispatchSync(payload, deliveries); }, Qt::QueuedConnection);
}

void MemoSyncManager::dispatchSync(const MemoSyncPayload& payload, const QList<Delivery>& deliveries)
{
    const QString preview = memoPreview(payload.content);
    log(QStringLiteral("[MemoSync] Dispatching to %1 adapter(s): \"%2...\"").arg(deliveries.size()).arg(preview));

    struct Tally {
        int pending = 0;
        int successes = 0;
        int failures = 0;
    };
    auto tally = std::make_shared<Tally>();
    tally->pending = int(deliveries.size());
    m_resultCache.insert(payload.memoId, {});

    QPointer<MemoSyncManager> self(this);
    for (const Delivery& d : deliveries) {
        const QString name = d.adapter->serviceName();
        d.adapter->sync(payload, d.config,
                        [self, tally, payload, preview, name, type = d.type](const SyncResult& result) {
                            if (!self)
                                return;
                            self->m_resultCache[payload.memoId].insert(type, result);
                            if (result.isSuccess()) {
                                ++tally->successes;
                                log(QStringLiteral("[MemoSync] ✅ %1: synced \"%2...\"").arg(name, preview));
                            } else {
                                ++tally->failures;
                                log(QStringLiteral("[MemoSync] ❌ %1: %2").arg(name, result.error().describe()));
                            }
                            if (--tally->pending > 0)
                                return;
                            const SyncStatus status = tally->failures == 0    ? SyncStatus::synced
                                                      : tally->successes == 0 ? SyncStatus::failed
                                                                              : SyncStatus::partialFail;
                            self->m_statusCache.insert(payload.timestamp, status);
                            Q_EMIT self->syncStatusCacheChanged(payload.timestamp, status);
                            if (status == SyncStatus::synced)
                                OverlayStateManager::shared().setMemoSavedAndSynced();
                        });
    }
}
