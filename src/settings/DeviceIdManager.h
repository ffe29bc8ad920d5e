#pragma once

#include <QString>

class UserDefaults;

// A stable anonymous id, made on first read; a stored value is used as is unless it cannot go
// into a request header (HeaderValue), when a new one replaces it. Main thread (the first
// creation is guarded anyway).
class DeviceIdManager {
public:
    static constexpr const char* userDefaultsKey = "orlune_device_id";

    static DeviceIdManager& shared();

    // Reads UserDefaults::standard() as it is at each read.
    DeviceIdManager() = default;

    QString deviceId();

private:
    // So a replaced standard store (tests) is re-read.
    const UserDefaults* m_cachedFrom = nullptr;
    QString m_cachedDeviceId;
};
