#pragma once

#include "platform/GlobalKeySource.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QStringList>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

class AppSettings;
class CommandRunner;
class HotkeyManager;

// One remapped key of one external keyboard (stored in "hidMappings").
struct HIDMapping {
    QUuid id;
    QString deviceName;
    qint64 vendorID = 0;
    qint64 productID = 0;
    quint32 sourceUsagePage = 7;
    quint32 sourceUsage = 0;
    QString sourceKeyName;
    quint16 targetKeyCode = 0;
    bool isConnected = false;  // not stored
    bool operator==(const HIDMapping&) const = default;

    QJsonObject toJson() const;
    static std::optional<HIDMapping> fromJson(const QJsonObject& o);
};

// One keyboard offered for mapping.
struct HIDDeviceInfo {
    QString id;  // the device id in decimal
    QString name;
    qint64 vendorID = 0;
    qint64 productID = 0;
    quint64 registryEntryID = 0;
    bool isActive = false;
    // Identity and activity only, as the picker compares them.
    bool operator==(const HIDDeviceInfo& o) const { return id == o.id && isActive == o.isActive; }
};

// External-keyboard remapping: the mappings and their persistence, the remap commands, the
// keyboard list, key recording and the runtime watcher of combination mode.
//
// Linux has no system remapping tool: the remap is applied in the key adaptor (a mapped key of
// the mapped keyboard model counts as the target key), and the tool's commands are still built
// and handed to the command runner, which reports that the tool is not there.
class HIDMappingManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<HIDMapping> mappings READ mappings NOTIFY mappingsChanged)
    Q_PROPERTY(QList<HIDDeviceInfo> connectedDevices READ connectedDevices NOTIFY connectedDevicesChanged)

public:
    static constexpr const char* kHidutilPath = "/usr/bin/hidutil";
    // How long a device keeps its activity mark after a key press.
    static constexpr int kActivityMarkMs = 1500;
    // Bound on one run of the remapping tool; a hung tool must not freeze hotkey handling.
    static constexpr int kToolTimeoutMs = 5000;

    using RecordingCompletion = std::function<void(quint32 usagePage, quint32 usage, const QString& keyName)>;

    // nullptr: the shared settings, command runner and key source.
    explicit HIDMappingManager(AppSettings* settings = nullptr, CommandRunner* runner = nullptr,
                               GlobalKeySource* keySource = nullptr, QObject* parent = nullptr);
    ~HIDMappingManager() override;

    QList<HIDMapping> mappings() const { return m_mappings; }
    QList<HIDDeviceInfo> connectedDevices() const { return m_connectedDevices; }
    bool isRecording() const { return m_isRecording; }
    bool isMappedKeyDown() const { return m_isMappedKeyDown; }
    bool isActivityMonitoring() const { return m_activityOpen; }
    bool isRuntimeMonitoring() const { return m_runtimeOpen; }

    void setHotkeyManager(HotkeyManager* manager);

    // Part of the activity watcher (device picker).
    void startActivityMonitoring();
    void stopActivityMonitoring();
    void startRecording(const std::optional<QString>& deviceID, RecordingCompletion completion);
    void stopRecording();
    void startRuntimeMonitoring();
    void stopRuntimeMonitoring();

    void clearAllRemaps();
    bool applyMapping(const HIDMapping& mapping);
    bool removeMapping(const HIDMapping& mapping);
    void syncTargetKeyCode(quint32 keyCode);
    void save();
    void load();
    void restoreAndMonitor();
    void applyMappingsForCurrentMode();
    void shutdown();

    // Display name of a key of the keyboard usage page.
    static QString keyName(quint32 usagePage, quint32 usage);
    // macOS virtual key code -> keyboard-page usage (111 entries).
    static std::optional<quint32> hidUsageForKeyCode(quint16 keyCode);
    // The reverse, for keys seen by the key source.
    static std::optional<quint16> keyCodeForHidUsage(quint32 usage);

    // The tool's arguments, exactly as run.
    static QString deviceMatching(qint64 vendorID, qint64 productID);
    static QStringList remapArguments(const HIDMapping& mapping, quint32 dstUsagePage, quint32 dstUsage);
    static QStringList clearArguments(qint64 vendorID, qint64 productID);
    // Parses the tool's device list (one JSON object per line).
    static QList<HIDDeviceInfo> parseDeviceList(const QByteArray& output);
    // Destination usage page and usage for a push-to-talk key code.
    static std::pair<quint32, quint32> targetHIDUsageAndPage(quint16 keyCode);

    // Encoding and decoding of the stored list.
    static QByteArray encodeMappings(const QList<HIDMapping>& mappings);
    static std::optional<QList<HIDMapping>> decodeMappings(const QByteArray& data);

    // The remaps the key adaptor applies in single-key mode.
    QList<KeyRemap> adaptorRemaps() const;
    // Mappings whose key cannot be applied in the key adaptor (no key code for its usage).
    QList<HIDMapping> unappliedMappings() const;

Q_SIGNALS:
    void aboutToChange();
    void mappingsChanged();
    void connectedDevicesChanged();

private:
    AppSettings& settings() const;
    CommandRunner& runner() const;
    void setMappings(const QList<HIDMapping>& list);
    void setConnectedDevices(const QList<HIDDeviceInfo>& list);
    QList<HIDDeviceInfo> enumerateDevices() const;
    void applyHidutilRemap(const HIDMapping& mapping, std::optional<quint16> keyCode = std::nullopt);
    void clearHidutilRemap(qint64 vendorID, qint64 productID);
    void applyAdaptorRemaps();
    void onKeyEvent(const GlobalKeyEvent& event);
    void hidInputValueReceived(const GlobalKeyEvent& event, quint32 usage);
    void runtimeHIDInputReceived(const GlobalKeyEvent& event, quint32 usage);
    void markDeviceActive(const QString& deviceID);
    void refreshDeviceMap();

    AppSettings* m_settings;
    CommandRunner* m_runner;
    QPointer<GlobalKeySource> m_keySource;
    QList<HIDMapping> m_mappings;
    QList<HIDDeviceInfo> m_connectedDevices;
    bool m_activityOpen = false;
    QHash<int, HIDDeviceInfo> m_deviceMap;
    QHash<int, KeyboardDevice> m_runtimeDevices;
    bool m_isRecording = false;
    std::optional<QString> m_recordingDeviceID;
    RecordingCompletion m_recordingCompletion;
    QPointer<HotkeyManager> m_hotkeyManager;
    bool m_runtimeOpen = false;
    bool m_isMappedKeyDown = false;
    bool m_remapsApplied = false;
};

Q_DECLARE_METATYPE(HIDMapping)
Q_DECLARE_METATYPE(HIDDeviceInfo)
