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

// Sends each saved memo once to every service enabled before its timestamp. Results live in memory
// only, for the memo page. Main thread only; nothing is retried.
class MemoSyncManager : public QObject {
    Q_OBJECT
public:
    using AdapterMap = std::map<SyncServiceType, std::shared_ptr<MemoSyncService>>;

    static MemoSyncManager& shared();

    // Services missing from the map are never sent to.
    explicit MemoSyncManager(SyncConfigStore& configStore, std::optional<AdapterMap> adapterMap = std::nullopt,
                             QObject* parent = nullptr);
    ~MemoSyncManager() override;

    static AdapterMap defaultAdapters();

    // Configurations are not looked at.
    bool hasAnySyncServiceEnabled() const;

    // Returns at once.
    void syncMemo(const QString& content, const QDateTime& timestamp);

    // By timestamp; a later memo with the same timestamp replaces the entry.
    const QHash<QDateTime, SyncStatus>& syncStatusCache() const { return m_statusCache; }
    std::optional<SyncStatus> status(const QDateTime& timestamp) const;
    const QHash<QUuid, QHash<SyncServiceType, SyncResult>>& syncResultCache() const { return m_resultCache; }

Q_SIGNALS:
    // After the memo's slowest service answered.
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
