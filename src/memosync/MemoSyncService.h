#pragma once

#include "memosync/SyncModel.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <functional>

// Called on the main thread; each call answers exactly once through `done`, later (never from inside
// the call) and on the main thread. Every failure, transport errors included, is a SyncError.
class MemoSyncService {
public:
    using Done = std::function<void(const SyncResult&)>;

    virtual ~MemoSyncService() = default;

    // Fixed English name, for log lines.
    virtual QString serviceName() const = 0;
    virtual void sync(const MemoSyncPayload& memo, const SyncAdapterConfig& config, Done done) = 0;
    // The settings pages' connection test; writes no memo.
    virtual void validateConnection(const SyncAdapterConfig& config, Done done) = 0;

protected:
    // Callable from any thread.
    static void deliver(Done done, SyncResult result)
    {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [done = std::move(done), result = std::move(result)] { done(result); },
            Qt::QueuedConnection);
    }
};
