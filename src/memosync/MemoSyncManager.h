#pragma once

#include "memosync/MemoSyncService.h"
#include "memosync/SyncModel.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QUuid>

#include <map>
#include <memory>
#include <optional>

class SyncConfigStore;

// Sends every saved memo, once and in the background, to each note service that is switched on,
// has a readable configuration and was first switched on strictly before the memo's timestamp.
// The services' adapters run side by side; each delivery's result and the memo's overall status
// stay in memory for the life of the process (the memo page shows the status). When every
// service it was sent to succeeded, the overlay's memo-saved notice turns into saved-and-synced.
// Main thread only; nothing is retried.
class MemoSyncManager : public QObject {
    Q_OBJECT
public:
    using AdapterMap = std::map<SyncServiceType, std::shared_ptr<MemoSyncService>>;

    // On SyncConfigStore::shared() with the four real adapters.
    static MemoSyncManager& shared();
    // Tests: point shared() at another instance; nullptr restores the process-wide one.
    static void setSharedOverride(MemoSyncManager* instance);

    // Without a map, the four real adapters; a map without some service never sends to it.
    explicit MemoSyncManager(SyncConfigStore& configStore, std::optional<AdapterMap> adapterMap = std::nullopt,
                             QObject* parent = nullptr);
    ~MemoSyncManager() override;

    static AdapterMap defaultAdapters();

    // True as soon as one service is switched on (configurations are not looked at).
    bool hasAnySyncServiceEnabled() const;

    // Starts the delivery of one saved memo and returns at once.
    void syncMemo(const QString& content, const QDateTime& timestamp);

    // The overall status of each dispatched memo, by its timestamp (a later memo with the same
    // timestamp replaces it). A memo that went to no service has none.
    const QHash<QDateTime, SyncStatus>& syncStatusCache() const { return m_statusCache; }
    std::optional<SyncStatus> status(const QDateTime& timestamp) const;
    // Every delivery's result, by the dispatch's memoId, then by service.
    const QHash<QUuid, QHash<SyncServiceType, SyncResult>>& syncResultCache() const { return m_resultCache; }

Q_SIGNALS:
    // A memo's status was recorded (after its slowest service answered).
    void syncStatusCacheChanged(const QDateTime& timestamp, SyncStatus status);

private:
    struct Delivery {
        SyncServiceType type;
        std::shared_ptr<MemoSyncService> adapter;
        SyncAdapterConfig config;
    };
    void dispatchSync(const MemoSyncPayload& payload, const QList<Delivery>& deliveries);

    SyncConfigStore& m_configStore;
    AdapterMap m_adapters;
    QHash<QDateTime, SyncStatus> m_statusCache;
    QHash<QUuid, QHash<SyncServiceType, SyncResult>> m_resultCache;
};
