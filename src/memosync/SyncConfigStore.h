#pragma once

#include "memosync/SyncModel.h"

#include <QDateTime>

#include <optional>

class UserDefaults;

// The memo sync settings in the user defaults, per service <s> (its raw value):
//   "memoSync.enabled.<s>"       Bool, absent = false
//   "memoSync.enabledSince.<s>"  Double seconds since 1970 of the first switch-on; <= 0 = none
//   "memoSync.config.<s>"        data: the JSON form of SyncAdapterConfig
// A thin wrapper: every read goes to the defaults, nothing is cached, no call reports an error
// (an unreadable configuration reads as none). Used on the main thread, like the defaults.
class SyncConfigStore {
public:
    // The store on the process's standard defaults (followed at each call, so tests that point
    // UserDefaults::standard() elsewhere are followed too).
    static SyncConfigStore& shared();

    SyncConfigStore() = default;  // UserDefaults::standard() at each call
    explicit SyncConfigStore(UserDefaults& defaults);  // a store of one's own (tests)

    std::optional<SyncAdapterConfig> config(SyncServiceType service) const;
    // Replaces the stored configuration; nothing else changes.
    void save(const SyncAdapterConfig& config, SyncServiceType service);

    bool isEnabled(SyncServiceType service) const;
    // Switching on also records the first switch-on moment when none is stored; switching off
    // changes only the flag, so the first moment survives off and on again.
    void setEnabled(bool enabled, SyncServiceType service);
    // The first switch-on moment, or none. Memos not later than it are not sent to the service.
    std::optional<QDateTime> enabledSince(SyncServiceType service) const;

    // Whether bytes are stored under the configuration key (readable or not).
    bool hasStoredConfig(SyncServiceType service) const;

    static QString enabledKey(SyncServiceType service);
    static QString enabledSinceKey(SyncServiceType service);
    static QString configKey(SyncServiceType service);

private:
    UserDefaults& defaults() const;
    UserDefaults* m_defaults = nullptr;
};
