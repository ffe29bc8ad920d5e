#pragma once

#include "hid/HIDRemapBackend.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

class CommandRunner;
struct HIDDeviceInfo;

// The remap through the system's "hidutil" tool: its arguments, exactly as run, and its device
// list. Each run is bounded, so a hung tool cannot freeze hotkey handling.
class HidutilRemapBackend : public HIDRemapBackend {
public:
    static constexpr const char* kHidutilPath = "/usr/bin/hidutil";
    static constexpr int kToolTimeoutMs = 5000;

    explicit HidutilRemapBackend(CommandRunner& runner) : m_runner(runner) {}

    void applyRemap(const HIDMapping& mapping, quint32 dstUsagePage, quint32 dstUsage) override;
    void clearRemaps(qint64 vendorID, qint64 productID) override;

    static QString deviceMatching(qint64 vendorID, qint64 productID);
    static QStringList remapArguments(const HIDMapping& mapping, quint32 dstUsagePage, quint32 dstUsage);
    static QStringList clearArguments(qint64 vendorID, qint64 productID);
    // Parses the tool's device list (one JSON object per line).
    static QList<HIDDeviceInfo> parseDeviceList(const QByteArray& output);

private:
    CommandRunner& m_runner;
};
