#include "core/Log.h"
#include "hid/HIDMappingManager.h"

#include "hotkey/HotkeyManager.h"
#include "hid/HIDRemapApplier.h"
#include "hid/HIDRemapBackend.h"
#include "hid/HIDUsageTable.h"
#include "settings/AppSettings.h"

#include <QDebug>
#include <QSet>
#include <QTimer>

namespace {
void diag(const QString& line)
{
    qCDebug(lcHid).noquote() << line;
}
}  // namespace

HIDMappingManager::HIDMappingManager(AppSettings& settings, HIDRemapBackend* backend, GlobalKeySource& keySource,
                                     QObject* parent)
    : QObject(parent), m_settings(settings), m_backend(backend), m_keySource(&keySource)
{
    connect(&keySource, &GlobalKeySource::keyEvent, this, &HIDMappingManager::onKeyEvent);
    connect(&keySource, &GlobalKeySource::keyboardsChanged, this, &HIDMappingManager::refreshDeviceMap);
}

HIDMappingManager::~HIDMappingManager() = default;

AppSettings& HIDMappingManager::settings() const
{
    return m_settings;
}

void HIDMappingManager::setHotkeyManager(HotkeyManager* manager)
{
    m_hotkeyManager = manager;
}

void HIDMappingManager::setMappings(const QList<HIDMapping>& list)
{
    Q_EMIT aboutToChange();
    m_mappings = list;
    Q_EMIT mappingsChanged();
}

void HIDMappingManager::setConnectedDevices(const QList<HIDDeviceInfo>& list)
{
    Q_EMIT aboutToChange();
    m_connectedDevices = list;
    Q_EMIT connectedDevicesChanged();
}

void HIDMappingManager::applyBackendRemap(const HIDMapping& mapping, std::optional<quint16> keyCode)
{
    if (!m_backend)
        return;
    const auto [page, usage] = HIDUsageTable::targetHIDUsageAndPage(keyCode.value_or(settings().hotkeyKeyCode()));
    m_backend->applyRemap(mapping, page, usage);
}

void HIDMappingManager::applyAdaptorRemaps()
{
    if (m_keySource)
        HIDRemapApplier::apply(*m_keySource, m_mappings, settings().hotkeyMode());
}

// ---- mappings --------------------------------------------------------------------------------

void HIDMappingManager::clearAllRemaps()
{
    QSet<QPair<qint64, qint64>> seen;
    for (const HIDMapping& m : m_mappings) {
        const auto pair = qMakePair(m.vendorID, m.productID);
        if (seen.contains(pair))
            continue;
        seen.insert(pair);
        if (m_backend)
            m_backend->clearRemaps(m.vendorID, m.productID);
    }
    if (m_keySource)
        m_keySource->setRemaps({});
    diag(QStringLiteral("[HID] Cleared all remaps (%1 devices)").arg(seen.size()));
}

bool HIDMappingManager::applyMapping(const HIDMapping& mapping)
{
    QList<HIDMapping> list;
    for (const HIDMapping& m : m_mappings)
        if (!(m.vendorID == mapping.vendorID && m.productID == mapping.productID))
            list.append(m);
    if (!HIDMappingStore::hasRoomFor(list, mapping.vendorID, mapping.productID)) {
        qCWarning(lcHid).noquote() << QStringLiteral(
                                          "[HID] ⚠️ Mapping refused: %1 %2, %3 mappings are kept already")
                                          .arg(mapping.deviceName, mapping.sourceKeyName)
                                          .arg(list.size());
        return false;
    }
    list.append(mapping);
    setMappings(list);
    if (settings().hotkeyMode() == HotkeyMode::comboKey) {
        startRuntimeMonitoring();
    } else {
        applyBackendRemap(mapping);
        applyAdaptorRemaps();
    }
    diag(QStringLiteral("[HID] Applied mapping: %1 %2 → keyCode %3")
             .arg(mapping.deviceName, mapping.sourceKeyName)
             .arg(mapping.targetKeyCode));
    return true;
}

bool HIDMappingManager::removeMapping(const HIDMapping& mapping)
{
    QList<HIDMapping> list;
    for (const HIDMapping& m : m_mappings)
        if (m.id != mapping.id)
            list.append(m);
    setMappings(list);
    if (settings().hotkeyMode() == HotkeyMode::singleKey) {
        if (m_backend)
            m_backend->clearRemaps(mapping.vendorID, mapping.productID);
        applyAdaptorRemaps();
    } else if (m_mappings.isEmpty()) {
        stopRuntimeMonitoring();
    }
    diag(QStringLiteral("[HID] Removed mapping: %1 %2").arg(mapping.deviceName, mapping.sourceKeyName));
    return true;
}

void HIDMappingManager::syncTargetKeyCode(quint32 keyCode)
{
    if (m_mappings.isEmpty())
        return;
    QList<HIDMapping> list = m_mappings;
    for (HIDMapping& m : list)
        m.targetKeyCode = quint16(keyCode);
    setMappings(list);
    save();
    if (settings().hotkeyMode() == HotkeyMode::singleKey) {
        for (const HIDMapping& m : m_mappings)
            applyBackendRemap(m, quint16(keyCode));
        applyAdaptorRemaps();
    }
    diag(QStringLiteral("[HID] Synced %1 mappings to keyCode: %2").arg(m_mappings.size()).arg(keyCode));
}

void HIDMappingManager::save()
{
    HIDMappingStore(settings()).save(m_mappings);
    diag(QStringLiteral("[HID] Saved %1 mappings").arg(m_mappings.size()));
}

void HIDMappingManager::load()
{
    const auto list = HIDMappingStore(settings()).load();
    if (!list) {
        diag(QStringLiteral("[HID] No stored mappings"));
        return;
    }
    setMappings(*list);
    diag(QStringLiteral("[HID] Loaded %1 mappings").arg(list->size()));
}

void HIDMappingManager::restoreAndMonitor()
{
    load();
    applyMappingsForCurrentMode();
    diag(QStringLiteral("[HID] Restored %1 mappings, mode: %2")
             .arg(m_mappings.size())
             .arg(rawValue(settings().hotkeyMode())));
}

void HIDMappingManager::applyMappingsForCurrentMode()
{
    if (settings().hotkeyMode() == HotkeyMode::singleKey) {
        stopRuntimeMonitoring();
        for (const HIDMapping& m : m_mappings)
            applyBackendRemap(m);
        applyAdaptorRemaps();
    } else {
        clearAllRemaps();
        startRuntimeMonitoring();
    }
}

void HIDMappingManager::shutdown()
{
    stopRuntimeMonitoring();
    clearAllRemaps();
}

// ---- device watchers ---------------------------------------------------------------------------

QList<HIDDeviceInfo> HIDMappingManager::enumerateDevices() const
{
    QList<HIDDeviceInfo> out;
    if (!m_keySource)
        return out;
    for (const KeyboardDevice& k : m_keySource->keyboards()) {
        if (k.name.toLower().contains(QLatin1String("internal")))
            continue;
        out.append({QString::number(k.id), k.name, k.vendorId, k.productId, quint64(k.id), false});
    }
    return out;
}

void HIDMappingManager::refreshDeviceMap()
{
    if (!m_activityOpen || !m_keySource)
        return;
    for (const KeyboardDevice& k : m_keySource->keyboards()) {
        if (m_deviceMap.contains(k.id))
            continue;
        const QString name = k.name.isEmpty() ? QStringLiteral("(unknown)") : k.name;
        m_deviceMap.insert(k.id, {QString::number(k.id), name, k.vendorId, k.productId, quint64(k.id), false});
        diag(QStringLiteral("[HID] Device connected: %1 VID:%2 PID:%3 RegID:%4")
                 .arg(name)
                 .arg(k.vendorId)
                 .arg(k.productId)
                 .arg(k.id));
    }
}

void HIDMappingManager::startActivityMonitoring()
{
    if (m_activityOpen) {
        m_activityOpen = false;
        m_deviceMap.clear();
    }
    const QList<HIDDeviceInfo> devices = enumerateDevices();
    QPointer<HIDMappingManager> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, devices] {
            if (self)
                self->setConnectedDevices(devices);
        },
        Qt::QueuedConnection);
    QStringList names;
    for (const HIDDeviceInfo& d : devices)
        names << d.name + QStringLiteral(" regID:") + d.id;
    diag(QStringLiteral("[HID] startActivityMonitoring: ") + names.join(QLatin1String(", ")));
    m_activityOpen = m_keySource != nullptr;
    diag(QStringLiteral("[HID] IOHIDManager open: ") +
         (m_activityOpen ? QStringLiteral("OK") : QStringLiteral("FAIL(-1)")));
    refreshDeviceMap();
}

void HIDMappingManager::stopActivityMonitoring()
{
    m_activityOpen = false;
    m_deviceMap.clear();
    stopRecording();
    QList<HIDDeviceInfo> list = m_connectedDevices;
    for (HIDDeviceInfo& d : list)
        d.isActive = false;
    setConnectedDevices(list);
}

void HIDMappingManager::startRecording(const std::optional<QString>& deviceID, RecordingCompletion completion)
{
    if (m_isRecording)
        return;
    m_isRecording = true;
    m_recordingDeviceID = deviceID;
    m_recordingCompletion = std::move(completion);
    diag(QStringLiteral("[HID] Recording started (device: %1)").arg(deviceID.value_or(QStringLiteral("any"))));
}

void HIDMappingManager::stopRecording()
{
    m_isRecording = false;
    m_recordingCompletion = nullptr;
    m_recordingDeviceID.reset();
}

void HIDMappingManager::startRuntimeMonitoring()
{
    if (m_mappings.isEmpty())
        return;
    stopRuntimeMonitoring();
    m_runtimeOpen = m_keySource != nullptr;
    diag(QStringLiteral("[HID] Runtime IOHIDManager started for combo mode: ") +
         (m_runtimeOpen ? QStringLiteral("OK") : QStringLiteral("FAIL(-1)")));
}

void HIDMappingManager::stopRuntimeMonitoring()
{
    m_runtimeOpen = false;
    m_isMappedKeyDown = false;
}

void HIDMappingManager::onKeyEvent(const GlobalKeyEvent& e)
{
    // The key of the device itself, before any remap in the adaptor.
    const auto usage = HIDUsageTable::hidUsageForKeyCode(e.sourceKeyCode);
    if (!usage || *usage == 0 || e.isAutoRepeat)
        return;
    if (e.type == GlobalKeyEvent::Type::flagsChanged && KeyCodes::modifierFlagForKeyCode(e.sourceKeyCode) == 0 &&
        e.sourceKeyCode != KeyCodes::capsLock)
        return;
    if (m_activityOpen)
        hidInputValueReceived(e, *usage);
    if (m_runtimeOpen)
        runtimeHIDInputReceived(e, *usage);
}

namespace {
bool isPress(const GlobalKeyEvent& e)
{
    if (e.type == GlobalKeyEvent::Type::keyDown)
        return true;
    if (e.type == GlobalKeyEvent::Type::keyUp)
        return false;
    return (e.flags & KeyCodes::modifierFlagForKeyCode(e.sourceKeyCode)) != 0;
}
}  // namespace

void HIDMappingManager::hidInputValueReceived(const GlobalKeyEvent& e, quint32 usage)
{
    const auto entry = m_deviceMap.constFind(e.deviceId);
    const QString deviceID = entry != m_deviceMap.constEnd() ? entry->id : QStringLiteral("0");
    if (!isPress(e))
        return;
    QPointer<HIDMappingManager> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, deviceID] {
            if (self)
                self->markDeviceActive(deviceID);
        },
        Qt::QueuedConnection);
    if (m_isRecording && (!m_recordingDeviceID || *m_recordingDeviceID == deviceID)) {
        const QString name = HIDUsageTable::keyName(7, usage);
        diag(QStringLiteral("[HID] Recorded: page=7 usage=%1 name=%2 device=%3")
                 .arg(usage)
                 .arg(name, entry != m_deviceMap.constEnd() ? entry->name : QStringLiteral("?")));
        RecordingCompletion completion = m_recordingCompletion;
        QMetaObject::invokeMethod(
            this,
            [self, completion, usage, name] {
                if (!self)
                    return;
                self->m_isRecording = false;
                self->m_recordingCompletion = nullptr;
                self->m_recordingDeviceID.reset();
                if (completion)
                    completion(7, usage, name);
            },
            Qt::QueuedConnection);
    }
}

void HIDMappingManager::markDeviceActive(const QString& deviceID)
{
    const auto it = std::find_if(m_connectedDevices.cbegin(), m_connectedDevices.cend(),
                                 [&](const HIDDeviceInfo& d) { return d.id == deviceID; });
    if (it == m_connectedDevices.cend())
        return;
    QList<HIDDeviceInfo> list = m_connectedDevices;
    list[int(it - m_connectedDevices.cbegin())].isActive = true;
    setConnectedDevices(list);
    QTimer::singleShot(kActivityMarkMs, this, [this, deviceID] {
        QList<HIDDeviceInfo> l = m_connectedDevices;
        for (HIDDeviceInfo& d : l)
            if (d.id == deviceID) {
                d.isActive = false;
                setConnectedDevices(l);
                return;
            }
    });
}

void HIDMappingManager::runtimeHIDInputReceived(const GlobalKeyEvent& e, quint32 usage)
{
    qint64 vendor = 0, product = 0;
    if (m_keySource)
        for (const KeyboardDevice& k : m_keySource->keyboards())
            if (k.id == e.deviceId) {
                vendor = k.vendorId;
                product = k.productId;
            }
    const auto mapping = std::find_if(m_mappings.cbegin(), m_mappings.cend(), [&](const HIDMapping& m) {
        return m.sourceUsagePage == 7 && m.sourceUsage == usage && m.vendorID == vendor && m.productID == product;
    });
    if (mapping == m_mappings.cend())
        return;
    QPointer<HIDMappingManager> self(this);
    if (isPress(e)) {
        if (m_isMappedKeyDown)
            return;
        m_isMappedKeyDown = true;
        diag(QStringLiteral("[HID] Combo mode: mapped key DOWN (usage=%1)").arg(usage));
        QMetaObject::invokeMethod(
            this,
            [self] {
                if (self && self->m_hotkeyManager)
                    self->m_hotkeyManager->simulateHotkeyDown();
            },
            Qt::QueuedConnection);
    } else {
        if (!m_isMappedKeyDown)
            return;
        m_isMappedKeyDown = false;
        diag(QStringLiteral("[HID] Combo mode: mapped key UP (usage=%1)").arg(usage));
        QMetaObject::invokeMethod(
            this,
            [self] {
                if (self && self->m_hotkeyManager)
                    self->m_hotkeyManager->simulateHotkeyUp();
            },
            Qt::QueuedConnection);
    }
}
