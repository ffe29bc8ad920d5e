#pragma once

#include "memosync/SyncModel.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <functional>

// What every note-service adapter offers. Calls are made on the main thread; each answers exactly
// once through `done`, later (never from inside the call) and on the main thread. Adapters never
// fail otherwise: every failure, transport errors included, is a SyncError.
class MemoSyncService {
public:
    using Done = std::function<void(const SyncResult&)>;

    virtual ~MemoSyncService() = default;

    // The service's fixed English name, for diagnostic lines ("Obsidian", "Notion", ...).
    virtual QString serviceName() const = 0;
    // Delivers one memo with the service's configuration.
    virtual void sync(const MemoSyncPayload& memo, const SyncAdapterConfig& config, Done done) = 0;
    // Checks, without writing a memo, that the service is usable with this configuration
    // (the settings pages' connection tests).
    virtual void validateConnection(const SyncAdapterConfig& config, Done done) = 0;

protected:
    // Hands a result to the main thread's event loop; callable from any thread.
    static void deliver(Done done, SyncResult result)
    {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [done = std::move(done), result = std::move(result)] { done(result); },
            Qt::QueuedConnection);
    }
};
