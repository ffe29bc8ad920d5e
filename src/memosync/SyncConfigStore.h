#pragma once

#include "memosync/SyncModel.h"

#include <QDateTime>

#include <optional>

class UserDefaults;

// enabledSince: seconds since 1970, <= 0 for none. Nothing is cached. Main thread only.
class SyncConfigStore {
public:
    // Follows UserDefaults::standard() per call, for tests.
    static SyncConfigStore& shared();

    SyncConfigStore() = default;

    std::optional<SyncAdapterConfig> config(SyncServiceType service) const;
    void save(const SyncAdapterConfig& config, SyncServiceType service);

    bool isEnabled(SyncServiceType service) const;
    // The first switch-on moment survives later off/on cycles.
    void setEnabled(bool enabled, SyncServiceType service);
    // Memos not later than this are not sent.
    std::optional<QDateTime> enabledSince(SyncServiceType service) const;

    // Readable or not.
    bool hasStoredConfig(SyncServiceType service) const;

    static QString enabledKey(SyncServiceType service);
    static QString enabledSinceKey(SyncServiceType service);
    static QString configKey(SyncServiceType service);

private:
    static UserDefaults& defaults();
};
