#pragma once

#include "hid/HIDMappingStore.h"
#include "platform/GlobalKeySource.h"

#include <QHash>
#include <QStringList>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class AppSettings;
class HIDRemapBackend;
class HotkeyManager;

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

// External-keyboard remapping: the keyboard list with its activity marks, key recording, the
// runtime watcher of combination mode, and keeping the stored mappings, the remap backend and the
// key adaptor's remaps in step with the hotkey mode.
class HIDMappingManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<HIDMapping> mappings READ mappings NOTIFY mappingsChanged)
    Q_PROPERTY(QList<HIDDeviceInfo> connectedDevices READ connectedDevices NOTIFY connectedDevicesChanged)

public:
    // How long a device keeps its activity mark after a key press.
    static constexpr int kActivityMarkMs = 1500;

    using RecordingCompletion = std::function<void(quint32 usagePage, quint32 usage, const QString& keyName)>;

    // backend nullptr: no system remap tool (Linux), the key
    // adaptor alone applies the remaps.
    HIDMappingManager(AppSettings& settings, HIDRemapBackend* backend, GlobalKeySource& keySource,
                      QObject* parent = nullptr);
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
    // False, with nothing changed, when the list has no room for it (HIDMappingStore bounds).
    bool applyMapping(const HIDMapping& mapping);
    bool removeMapping(const HIDMapping& mapping);
    void syncTargetKeyCode(quint32 keyCode);
    void save();
    void load();
    void restoreAndMonitor();
    void applyMappingsForCurrentMode();
    void shutdown();

Q_SIGNALS:
    void aboutToChange();
    void mappingsChanged();
    void connectedDevicesChanged();

private:
    AppSettings& settings() const;
    void setMappings(const QList<HIDMapping>& list);
    void setConnectedDevices(const QList<HIDDeviceInfo>& list);
    QList<HIDDeviceInfo> enumerateDevices() const;
    void applyBackendRemap(const HIDMapping& mapping, std::optional<quint16> keyCode = std::nullopt);
    void applyAdaptorRemaps();
    void onKeyEvent(const GlobalKeyEvent& event);
    void hidInputValueReceived(const GlobalKeyEvent& event, quint32 usage);
    void runtimeHIDInputReceived(const GlobalKeyEvent& event, quint32 usage);
    void markDeviceActive(const QString& deviceID);
    void refreshDeviceMap();

    AppSettings& m_settings;
    HIDRemapBackend* m_backend;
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
};

Q_DECLARE_METATYPE(HIDMapping)
Q_DECLARE_METATYPE(HIDDeviceInfo)
