#pragma once

#include "memosync/MemoSyncService.h"

#include <QString>

// Appends each memo to "<title>.md" in the vault folder. Per-file locking and atomic replacement
// keep concurrent memos under one title from losing an entry; titles escaping the vault are refused.
class ObsidianAdapter : public MemoSyncService {
public:
    QString serviceName() const override { return QStringLiteral("Obsidian"); }
    void sync(const MemoSyncPayload& memo, const SyncAdapterConfig& config, Done done) override;
    // Writes nothing.
    void validateConnection(const SyncAdapterConfig& config, Done done) override;

    // Synchronous bodies (worker, tests).
    static SyncResult syncNow(const MemoSyncPayload& memo, const SyncAdapterConfig& config);
    static SyncResult validateNow(const SyncAdapterConfig& config);
};
