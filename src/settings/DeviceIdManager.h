#pragma once

#include <QString>

class UserDefaults;

// This installation's stable anonymous identifier: an upper-case UUID text made on the first
// read and kept under "orlune_device_id" in the user defaults; a stored value is used as is.
// Read on the main thread (the first creation is guarded anyway).
class DeviceIdManager {
public:
    static constexpr const char* userDefaultsKey = "orlune_device_id";

    static DeviceIdManager& shared();

    // nullptr: the process-wide UserDefaults::standard() as it is at each read.
    explicit DeviceIdManager(UserDefaults* defaults = nullptr);

    QString deviceId();

private:
    UserDefaults* m_defaults;
    // The store the cached value came from, so a replaced standard store (tests) is re-read.
    const UserDefaults* m_cachedFrom = nullptr;
    QString m_cachedDeviceId;
};
