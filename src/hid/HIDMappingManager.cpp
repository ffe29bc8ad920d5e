#include "hid/HIDMappingManager.h"

#include "hotkey/HotkeyManager.h"
#include "platform/CommandRunner.h"
#include "settings/AppSettings.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStringDecoder>
#include <QTimer>

namespace {

void diag(const QString& line) { qDebug().noquote() << line; }

// macOS virtual key code -> keyboard-page usage.
const QHash<quint16, quint32>& usageTable() {
    static const QHash<quint16, quint32> table = {
        {0, 0x04}, {1, 0x16}, {2, 0x07}, {3, 0x09}, {4, 0x0B}, {5, 0x0A}, {6, 0x1D}, {7, 0x1B},
        {8, 0x06}, {9, 0x19}, {10, 0x64}, {11, 0x05}, {12, 0x14}, {13, 0x1A}, {14, 0x08}, {15, 0x15},
        {16, 0x1C}, {17, 0x17}, {18, 0x1E}, {19, 0x1F}, {20, 0x20}, {21, 0x21}, {22, 0x23}, {23, 0x22},
        // "=" is 0x2E, "-" 0x2D, "]" 0x30, "[" 0x2F (the usages keyName() names).
        {24, 0x2E}, {25, 0x26}, {26, 0x24}, {27, 0x2D}, {28, 0x25}, {29, 0x27}, {30, 0x30}, {31, 0x12},
        {32, 0x18}, {33, 0x2F}, {34, 0x0C}, {35, 0x13}, {36, 0x28}, {37, 0x0F}, {38, 0x0D}, {39, 0x34},
        {40, 0x0E}, {41, 0x33}, {42, 0x31}, {43, 0x36}, {44, 0x38}, {45, 0x11}, {46, 0x10}, {47, 0x37},
        {48, 0x2B}, {49, 0x2C}, {50, 0x35}, {51, 0x2A}, {53, 0x29}, {54, 0xE7}, {55, 0xE3}, {56, 0xE1},
        {57, 0x39}, {58, 0xE2}, {59, 0xE0}, {60, 0xE5}, {61, 0xE6}, {62, 0xE4}, {63, 0x03}, {64, 0x6C},
        {65, 0x63}, {67, 0x55}, {69, 0x57}, {71, 0x53}, {75, 0x54}, {76, 0x58}, {78, 0x56}, {79, 0x6D},
        {80, 0x6E}, {81, 0x67}, {82, 0x62}, {83, 0x59}, {84, 0x5A}, {85, 0x5B}, {86, 0x5C}, {87, 0x5D},
        {88, 0x5E}, {89, 0x5F}, {90, 0x6F}, {91, 0x60}, {92, 0x61}, {96, 0x3E}, {97, 0x3F}, {98, 0x40},
        {99, 0x3C}, {100, 0x41}, {101, 0x42}, {103, 0x44}, {105, 0x68}, {106, 0x6B}, {107, 0x69},
        {109, 0x43}, {111, 0x45}, {113, 0x6A}, {114, 0x49}, {115, 0x4A}, {116, 0x4B}, {117, 0x4C},
        {118, 0x3D}, {119, 0x4D}, {120, 0x3B}, {121, 0x4E}, {122, 0x3A}, {123, 0x50}, {124, 0x4F},
        {125, 0x51}, {126, 0x52},
    };
    return table;
}

std::optional<qint64> jsonInt(const QJsonValue& v, qint64 min, qint64 max) {
    if (!v.isDouble()) return std::nullopt;
    const double d = v.toDouble();
    if (d != double(qint64(d)) || d < double(min) || d > double(max)) return std::nullopt;
    return qint64(d);
}

}  // namespace

QJsonObject HIDMapping::toJson() const {
    QJsonObject o;
    o.insert(QStringLiteral("id"), id.toString(QUuid::WithoutBraces).toUpper());
    o.insert(QStringLiteral("deviceName"), deviceName);
    o.insert(QStringLiteral("vendorID"), vendorID);
    o.insert(QStringLiteral("productID"), productID);
    o.insert(QStringLiteral("sourceUsagePage"), qint64(sourceUsagePage));
    o.insert(QStringLiteral("sourceUsage"), qint64(sourceUsage));
    o.insert(QStringLiteral("sourceKeyName"), sourceKeyName);
    o.insert(QStringLiteral("targetKeyCode"), int(targetKeyCode));
    return o;
}

std::optional<HIDMapping> HIDMapping::fromJson(const QJsonObject& o) {
    HIDMapping m;
    const QJsonValue id = o.value(QStringLiteral("id"));
    if (!id.isString()) return std::nullopt;
    m.id = QUuid::fromString(id.toString());
    if (m.id.isNull() || id.toString().size() != 36) return std::nullopt;
    const QJsonValue name = o.value(QStringLiteral("deviceName")), key = o.value(QStringLiteral("sourceKeyName"));
    if (!name.isString() || !key.isString()) return std::nullopt;
    m.deviceName = name.toString();
    m.sourceKeyName = key.toString();
    // Integers beyond 2^53 do not survive a JSON double; the ids stay within it in practice.
    const auto vendor = jsonInt(o.value(QStringLiteral("vendorID")), -(qint64(1) << 53), qint64(1) << 53);
    const auto product = jsonInt(o.value(QStringLiteral("productID")), -(qint64(1) << 53), qint64(1) << 53);
    const auto page = jsonInt(o.value(QStringLiteral("sourceUsagePage")), 0, 0xFFFFFFFFll);
    const auto usage = jsonInt(o.value(QStringLiteral("sourceUsage")), 0, 0xFFFFFFFFll);
    const auto target = jsonInt(o.value(QStringLiteral("targetKeyCode")), 0, 0xFFFF);
    if (!vendor || !product || !page || !usage || !target) return std::nullopt;
    m.vendorID = *vendor;
    m.productID = *product;
    m.sourceUsagePage = quint32(*page);
    m.sourceUsage = quint32(*usage);
    m.targetKeyCode = quint16(*target);
    m.isConnected = false;
    return m;
}

HIDMappingManager::HIDMappingManager(AppSettings* settings, CommandRunner* runner, GlobalKeySource* keySource,
                                     QObject* parent)
    : QObject(parent), m_settings(settings), m_runner(runner), m_keySource(keySource) {
    GlobalKeySource* source = m_keySource ? m_keySource.data() : &GlobalKeySource::shared();
    m_keySource = source;
    connect(source, &GlobalKeySource::keyEvent, this, &HIDMappingManager::onKeyEvent);
    connect(source, &GlobalKeySource::keyboardsChanged, this, &HIDMappingManager::refreshDeviceMap);
}

HIDMappingManager::~HIDMappingManager() = default;

AppSettings& HIDMappingManager::settings() const { return m_settings ? *m_settings : AppSettings::shared(); }
CommandRunner& HIDMappingManager::runner() const { return m_runner ? *m_runner : CommandRunner::shared(); }

void HIDMappingManager::setHotkeyManager(HotkeyManager* manager) { m_hotkeyManager = manager; }

void HIDMappingManager::setMappings(const QList<HIDMapping>& list) {
    Q_EMIT aboutToChange();
    m_mappings = list;
    Q_EMIT mappingsChanged();
}

void HIDMappingManager::setConnectedDevices(const QList<HIDDeviceInfo>& list) {
    Q_EMIT aboutToChange();
    m_connectedDevices = list;
    Q_EMIT connectedDevicesChanged();
}

// ---- usage tables ----------------------------------------------------------------------------

std::optional<quint32> HIDMappingManager::hidUsageForKeyCode(quint16 keyCode) {
    const auto it = usageTable().constFind(keyCode);
    if (it == usageTable().constEnd()) return std::nullopt;
    return *it;
}

std::optional<quint16> HIDMappingManager::keyCodeForHidUsage(quint32 usage) {
    static const QHash<quint32, quint16> reverse = [] {
        QHash<quint32, quint16> r;
        for (auto it = usageTable().cbegin(); it != usageTable().cend(); ++it)
            if (it.value() != 0x03) r.insert(it.value(), it.key());
        return r;
    }();
    const auto it = reverse.constFind(usage);
    if (it == reverse.constEnd()) return std::nullopt;
    return *it;
}

QString HIDMappingManager::keyName(quint32 usagePage, quint32 u) {
    Q_UNUSED(usagePage);
    if (u >= 4 && u <= 29) return QString(QChar(char16_t(u + 61)));
    if (u >= 30 && u <= 38) return QString::number(u - 29);
    if (u >= 58 && u <= 69) return QStringLiteral("F%1").arg(u - 57);
    if (u >= 89 && u <= 97) return QStringLiteral("Numpad %1").arg(u - 88);
    if (u >= 104 && u <= 115) return QStringLiteral("F%1").arg(u - 91);
    switch (u) {
    case 39: return QStringLiteral("0");
    case 40: return QStringLiteral("Return");
    case 41: return QStringLiteral("Escape");
    case 42: return QStringLiteral("Backspace");
    case 43: return QStringLiteral("Tab");
    case 44: return QStringLiteral("Space");
    case 45: return QStringLiteral("-");
    case 46: return QStringLiteral("=");
    case 47: return QStringLiteral("[");
    case 48: return QStringLiteral("]");
    case 49: return QStringLiteral("\\");
    case 51: return QStringLiteral(";");
    case 52: return QStringLiteral("'");
    case 53: return QStringLiteral("`");
    case 54: return QStringLiteral(",");
    case 55: return QStringLiteral(".");
    case 56: return QStringLiteral("/");
    case 57: return QStringLiteral("Caps Lock");
    case 73: return QStringLiteral("Insert");
    case 74: return QStringLiteral("Home");
    case 75: return QStringLiteral("Page Up");
    case 76: return QStringLiteral("Forward Delete");
    case 77: return QStringLiteral("End");
    case 78: return QStringLiteral("Page Down");
    case 79: return QStringLiteral("→");
    case 80: return QStringLiteral("←");
    case 81: return QStringLiteral("↓");
    case 82: return QStringLiteral("↑");
    case 83: return QStringLiteral("Clear");
    case 84: return QStringLiteral("Numpad /");
    case 85: return QStringLiteral("Numpad *");
    case 86: return QStringLiteral("Numpad -");
    case 87: return QStringLiteral("Numpad +");
    case 88: return QStringLiteral("Numpad Enter");
    case 98: return QStringLiteral("Numpad 0");
    case 99: return QStringLiteral("Numpad .");
    case 103: return QStringLiteral("Numpad =");
    case 224: return QStringLiteral("Control");
    case 225: return QStringLiteral("Shift");
    case 226: return QStringLiteral("Option");
    case 227: return QStringLiteral("Command");
    case 228: return QStringLiteral("Right Control");
    case 229: return QStringLiteral("Right Shift");
    case 230: return QStringLiteral("Right Option");
    case 231: return QStringLiteral("Right Command");
    default: return QStringLiteral("Key %1").arg(u);
    }
}

std::pair<quint32, quint32> HIDMappingManager::targetHIDUsageAndPage(quint16 keyCode) {
    if (keyCode == 63) return {0xFF, 0x03};
    if (auto usage = hidUsageForKeyCode(keyCode)) return {7, *usage};
    qWarning().noquote() << QStringLiteral("[HID] ⚠️ No HID usage for keyCode %1, defaulting to Option (0xE2)").arg(keyCode);
    return {7, 0xE2};
}

// ---- tool commands ---------------------------------------------------------------------------

QString HIDMappingManager::deviceMatching(qint64 vendorID, qint64 productID) {
    return QStringLiteral("{\"VendorID\":%1,\"ProductID\":%2}").arg(vendorID).arg(productID);
}

QStringList HIDMappingManager::remapArguments(const HIDMapping& m, quint32 dstUsagePage, quint32 dstUsage) {
    const quint64 src = (quint64(m.sourceUsagePage) << 32) + m.sourceUsage;
    const quint64 dst = (quint64(dstUsagePage) << 32) + dstUsage;
    return {QStringLiteral("property"), QStringLiteral("--matching"), deviceMatching(m.vendorID, m.productID),
            QStringLiteral("--set"),
            QStringLiteral("{\"UserKeyMapping\":[{\"HIDKeyboardModifierMappingSrc\":%1,\"HIDKeyboardModifierMappingDst\":%2}]}")
                .arg(src).arg(dst)};
}

QStringList HIDMappingManager::clearArguments(qint64 vendorID, qint64 productID) {
    return {QStringLiteral("property"), QStringLiteral("--matching"), deviceMatching(vendorID, productID),
            QStringLiteral("--set"), QStringLiteral("{\"UserKeyMapping\":[]}")};
}

QList<HIDDeviceInfo> HIDMappingManager::parseDeviceList(const QByteArray& output) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(output);
    if (decoder.hasError()) return {};
    QList<HIDDeviceInfo> out;
    for (QString line : text.split(QLatin1Char('\n'))) {
        while (!line.isEmpty() && (line.front() == ' ' || line.front() == '\t')) line.remove(0, 1);
        while (!line.isEmpty() && (line.back() == ' ' || line.back() == '\t')) line.chop(1);
        if (!line.startsWith(QLatin1Char('{'))) continue;
        QJsonParseError err{};
        const QJsonDocument doc = QJsonDocument::fromJson(line.toUtf8(), &err);
        if (err.error != QJsonParseError::NoError || !doc.isObject()) continue;
        const QJsonObject o = doc.object();
        auto intOr0 = [&](const char* k) { return jsonInt(o.value(QLatin1String(k)), LLONG_MIN, LLONG_MAX).value_or(0); };
        QString name = o.value(QStringLiteral("Product")).toString();
        const qint64 vendor = intOr0("VendorID"), product = intOr0("ProductID");
        const QString transport = o.value(QStringLiteral("Transport")).toString();
        const quint64 regId = quint64(jsonInt(o.value(QStringLiteral("IORegistryEntryID")), 0, LLONG_MAX).value_or(0));
        if (o.value(QStringLiteral("type")).toString() != QLatin1String("device")) continue;
        if (name.isEmpty()) {
            if (vendor == 0 && product == 0) continue;
            name = QStringLiteral("USB Device (%1:%2)").arg(vendor).arg(product);
        }
        if (name.toLower().contains(QLatin1String("internal"))) continue;
        if (vendor == 1452 && transport.isEmpty()) continue;
        if (transport.toLower() == QLatin1String("bluetooth")) continue;
        const QString id = QString::number(regId);
        if (std::any_of(out.cbegin(), out.cend(), [&](const HIDDeviceInfo& d) { return d.id == id; })) continue;
        out.append({id, name, vendor, product, regId, false});
    }
    return out;
}

void HIDMappingManager::applyHidutilRemap(const HIDMapping& mapping, std::optional<quint16> keyCode) {
    const auto [page, usage] = targetHIDUsageAndPage(keyCode.value_or(settings().hotkeyKeyCode()));
    const CommandRunner::Result r = runner().run(QString::fromLatin1(kHidutilPath), remapArguments(mapping, page, usage), kToolTimeoutMs);
    if (!r.started) {
        diag(QStringLiteral("[HID] hidutil remap failed: ") + r.errorString);
        return;
    }
    if (r.timedOut) qWarning().noquote() << "[HID] hidutil remap did not finish in" << kToolTimeoutMs << "ms and was stopped";
    const QString output = QString::fromUtf8(r.standardOutput + r.standardError);
    diag(QStringLiteral("[HID] hidutil remap applied: %1 %2 → 0x%3, exit=%4, output=%5")
             .arg(mapping.deviceName, mapping.sourceKeyName)
             .arg((quint64(page) << 32) + usage, 0, 16).arg(r.exitCode).arg(output.left(200)));
}

void HIDMappingManager::clearHidutilRemap(qint64 vendorID, qint64 productID) {
    const CommandRunner::Result r = runner().run(QString::fromLatin1(kHidutilPath), clearArguments(vendorID, productID), kToolTimeoutMs);
    if (!r.started) {
        diag(QStringLiteral("[HID] hidutil clear failed: ") + r.errorString);
        return;
    }
    if (r.timedOut) qWarning().noquote() << "[HID] hidutil clear did not finish in" << kToolTimeoutMs << "ms and was stopped";
    diag(QStringLiteral("[HID] hidutil remap cleared for VID:%1 PID:%2, exit=%3").arg(vendorID).arg(productID).arg(r.exitCode));
}

// ---- the key-adaptor remap (Linux) ------------------------------------------------------------

QList<KeyRemap> HIDMappingManager::adaptorRemaps() const {
    QList<KeyRemap> out;
    if (settings().hotkeyMode() != HotkeyMode::singleKey) return out;
    for (const HIDMapping& m : m_mappings) {
        if (m.sourceUsagePage != 7) continue;
        if (auto source = keyCodeForHidUsage(m.sourceUsage)) out.append({m.vendorID, m.productID, *source, m.targetKeyCode});
    }
    return out;
}

QList<HIDMapping> HIDMappingManager::unappliedMappings() const {
    QList<HIDMapping> out;
    for (const HIDMapping& m : m_mappings)
        if (m.sourceUsagePage != 7 || !keyCodeForHidUsage(m.sourceUsage) || m.targetKeyCode == 63) out.append(m);
    return out;
}

void HIDMappingManager::applyAdaptorRemaps() {
    if (!m_keySource) return;
    m_keySource->setRemaps(adaptorRemaps());
    if (settings().hotkeyMode() == HotkeyMode::singleKey)
        for (const HIDMapping& m : unappliedMappings())
            qWarning().noquote() << QStringLiteral("[HID] ⚠️ %1 %2 cannot be remapped here: %3")
                                        .arg(m.deviceName, m.sourceKeyName,
                                             m.targetKeyCode == 63 ? QStringLiteral("the Function key does not exist on X11")
                                                                   : QStringLiteral("the key has no X11 key code"));
}

// ---- mappings --------------------------------------------------------------------------------

void HIDMappingManager::clearAllRemaps() {
    QList<QPair<qint64, qint64>> seen;
    for (const HIDMapping& m : m_mappings) {
        const auto pair = qMakePair(m.vendorID, m.productID);
        if (seen.contains(pair)) continue;
        seen.append(pair);
        clearHidutilRemap(m.vendorID, m.productID);
    }
    if (m_keySource) m_keySource->setRemaps({});
    diag(QStringLiteral("[HID] Cleared all remaps (%1 devices)").arg(seen.size()));
}

bool HIDMappingManager::applyMapping(const HIDMapping& mapping) {
    QList<HIDMapping> list;
    for (const HIDMapping& m : m_mappings)
        if (!(m.vendorID == mapping.vendorID && m.productID == mapping.productID)) list.append(m);
    list.append(mapping);
    setMappings(list);
    if (settings().hotkeyMode() == HotkeyMode::comboKey) {
        startRuntimeMonitoring();
    } else {
        applyHidutilRemap(mapping);
        applyAdaptorRemaps();
    }
    diag(QStringLiteral("[HID] Applied mapping: %1 %2 → keyCode %3").arg(mapping.deviceName, mapping.sourceKeyName).arg(mapping.targetKeyCode));
    return true;
}

bool HIDMappingManager::removeMapping(const HIDMapping& mapping) {
    QList<HIDMapping> list;
    for (const HIDMapping& m : m_mappings)
        if (m.id != mapping.id) list.append(m);
    setMappings(list);
    if (settings().hotkeyMode() == HotkeyMode::singleKey) {
        clearHidutilRemap(mapping.vendorID, mapping.productID);
        applyAdaptorRemaps();
    } else if (m_mappings.isEmpty()) {
        stopRuntimeMonitoring();
    }
    diag(QStringLiteral("[HID] Removed mapping: %1 %2").arg(mapping.deviceName, mapping.sourceKeyName));
    return true;
}

void HIDMappingManager::syncTargetKeyCode(quint32 keyCode) {
    if (m_mappings.isEmpty()) return;
    QList<HIDMapping> list = m_mappings;
    for (HIDMapping& m : list) m.targetKeyCode = quint16(keyCode);
    setMappings(list);
    save();
    if (settings().hotkeyMode() == HotkeyMode::singleKey) {
        for (const HIDMapping& m : m_mappings) applyHidutilRemap(m, quint16(keyCode));
        applyAdaptorRemaps();
    }
    diag(QStringLiteral("[HID] Synced %1 mappings to keyCode: %2").arg(m_mappings.size()).arg(keyCode));
}

QByteArray HIDMappingManager::encodeMappings(const QList<HIDMapping>& mappings) {
    QJsonArray a;
    for (const HIDMapping& m : mappings) a.append(m.toJson());
    return QJsonDocument(a).toJson(QJsonDocument::Compact);
}

std::optional<QList<HIDMapping>> HIDMappingManager::decodeMappings(const QByteArray& data) {
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(data, &err);
    if (err.error != QJsonParseError::NoError || !doc.isArray()) return std::nullopt;
    QList<HIDMapping> out;
    for (const QJsonValue& v : doc.array()) {
        if (!v.isObject()) return std::nullopt;
        auto m = HIDMapping::fromJson(v.toObject());
        if (!m) return std::nullopt;
        out.append(*m);
    }
    return out;
}

void HIDMappingManager::save() {
    settings().setHidMappingsData(encodeMappings(m_mappings));
    diag(QStringLiteral("[HID] Saved %1 mappings").arg(m_mappings.size()));
}

void HIDMappingManager::load() {
    const std::optional<QByteArray> data = settings().hidMappingsData();
    if (!data) {
        diag(QStringLiteral("[HID] No stored mappings"));
        return;
    }
    const auto list = decodeMappings(*data);
    if (!list) {
        qWarning().noquote() << "[HID] Stored mappings are unreadable and were dropped";
        settings().setHidMappingsData(std::nullopt);
        return;
    }
    setMappings(*list);
    diag(QStringLiteral("[HID] Loaded %1 mappings").arg(list->size()));
}

void HIDMappingManager::restoreAndMonitor() {
    load();
    applyMappingsForCurrentMode();
    diag(QStringLiteral("[HID] Restored %1 mappings, mode: %2").arg(m_mappings.size()).arg(rawValue(settings().hotkeyMode())));
}

void HIDMappingManager::applyMappingsForCurrentMode() {
    if (settings().hotkeyMode() == HotkeyMode::singleKey) {
        stopRuntimeMonitoring();
        for (const HIDMapping& m : m_mappings) applyHidutilRemap(m);
        applyAdaptorRemaps();
    } else {
        clearAllRemaps();
        startRuntimeMonitoring();
    }
}

void HIDMappingManager::shutdown() {
    stopRuntimeMonitoring();
    clearAllRemaps();
}

// ---- device watchers ---------------------------------------------------------------------------

QList<HIDDeviceInfo> HIDMappingManager::enumerateDevices() const {
    QList<HIDDeviceInfo> out;
    if (!m_keySource) return out;
    for (const KeyboardDevice& k : m_keySource->keyboards()) {
        if (k.name.toLower().contains(QLatin1String("internal"))) continue;
        out.append({QString::number(k.id), k.name, k.vendorId, k.productId, quint64(k.id), false});
    }
    return out;
}

void HIDMappingManager::refreshDeviceMap() {
    if (!m_activityOpen || !m_keySource) return;
    for (const KeyboardDevice& k : m_keySource->keyboards()) {
        if (m_deviceMap.contains(k.id)) continue;
        const QString name = k.name.isEmpty() ? QStringLiteral("(unknown)") : k.name;
        m_deviceMap.insert(k.id, {QString::number(k.id), name, k.vendorId, k.productId, quint64(k.id), false});
        diag(QStringLiteral("[HID] Device connected: %1 VID:%2 PID:%3 RegID:%4").arg(name).arg(k.vendorId).arg(k.productId).arg(k.id));
    }
}

void HIDMappingManager::startActivityMonitoring() {
    if (m_activityOpen) {
        m_activityOpen = false;
        m_deviceMap.clear();
    }
    const QList<HIDDeviceInfo> devices = enumerateDevices();
    QPointer<HIDMappingManager> self(this);
    QMetaObject::invokeMethod(this, [self, devices] { if (self) self->setConnectedDevices(devices); }, Qt::QueuedConnection);
    QStringList names;
    for (const HIDDeviceInfo& d : devices) names << d.name + QStringLiteral(" regID:") + d.id;
    diag(QStringLiteral("[HID] startActivityMonitoring: ") + names.join(QLatin1String(", ")));
    m_activityOpen = m_keySource != nullptr;
    diag(QStringLiteral("[HID] IOHIDManager open: ") + (m_activityOpen ? QStringLiteral("OK") : QStringLiteral("FAIL(-1)")));
    refreshDeviceMap();
}

void HIDMappingManager::stopActivityMonitoring() {
    m_activityOpen = false;
    m_deviceMap.clear();
    stopRecording();
    QList<HIDDeviceInfo> list = m_connectedDevices;
    for (HIDDeviceInfo& d : list) d.isActive = false;
    setConnectedDevices(list);
}

void HIDMappingManager::startRecording(const std::optional<QString>& deviceID, RecordingCompletion completion) {
    if (m_isRecording) return;
    m_isRecording = true;
    m_recordingDeviceID = deviceID;
    m_recordingCompletion = std::move(completion);
    diag(QStringLiteral("[HID] Recording started (device: %1)").arg(deviceID.value_or(QStringLiteral("any"))));
}

void HIDMappingManager::stopRecording() {
    m_isRecording = false;
    m_recordingCompletion = nullptr;
    m_recordingDeviceID.reset();
}

void HIDMappingManager::startRuntimeMonitoring() {
    if (m_mappings.isEmpty()) return;
    stopRuntimeMonitoring();
    m_runtimeOpen = m_keySource != nullptr;
    diag(QStringLiteral("[HID] Runtime IOHIDManager started for combo mode: ") +
         (m_runtimeOpen ? QStringLiteral("OK") : QStringLiteral("FAIL(-1)")));
}

void HIDMappingManager::stopRuntimeMonitoring() {
    m_runtimeOpen = false;
    m_isMappedKeyDown = false;
}

void HIDMappingManager::onKeyEvent(const GlobalKeyEvent& e) {
    // The key of the device itself, before any remap in the adaptor.
    const auto usage = hidUsageForKeyCode(e.sourceKeyCode);
    if (!usage || *usage == 0 || e.isAutoRepeat) return;
    if (e.type == GlobalKeyEvent::Type::flagsChanged && KeyCodes::modifierFlagForKeyCode(e.sourceKeyCode) == 0 &&
        e.sourceKeyCode != KeyCodes::capsLock)
        return;
    if (m_activityOpen) hidInputValueReceived(e, *usage);
    if (m_runtimeOpen) runtimeHIDInputReceived(e, *usage);
}

namespace {
bool isPress(const GlobalKeyEvent& e) {
    if (e.type == GlobalKeyEvent::Type::keyDown) return true;
    if (e.type == GlobalKeyEvent::Type::keyUp) return false;
    return (e.flags & KeyCodes::modifierFlagForKeyCode(e.sourceKeyCode)) != 0;
}
}  // namespace

void HIDMappingManager::hidInputValueReceived(const GlobalKeyEvent& e, quint32 usage) {
    const auto entry = m_deviceMap.constFind(e.deviceId);
    const QString deviceID = entry != m_deviceMap.constEnd() ? entry->id : QStringLiteral("0");
    if (!isPress(e)) return;
    QPointer<HIDMappingManager> self(this);
    QMetaObject::invokeMethod(this, [self, deviceID] { if (self) self->markDeviceActive(deviceID); }, Qt::QueuedConnection);
    if (m_isRecording && (!m_recordingDeviceID || *m_recordingDeviceID == deviceID)) {
        const QString name = keyName(7, usage);
        diag(QStringLiteral("[HID] Recorded: page=7 usage=%1 name=%2 device=%3")
                 .arg(usage).arg(name, entry != m_deviceMap.constEnd() ? entry->name : QStringLiteral("?")));
        RecordingCompletion completion = m_recordingCompletion;
        QMetaObject::invokeMethod(this, [self, completion, usage, name] {
            if (!self) return;
            self->m_isRecording = false;
            self->m_recordingCompletion = nullptr;
            self->m_recordingDeviceID.reset();
            if (completion) completion(7, usage, name);
        }, Qt::QueuedConnection);
    }
}

void HIDMappingManager::markDeviceActive(const QString& deviceID) {
    const auto it = std::find_if(m_connectedDevices.cbegin(), m_connectedDevices.cend(),
                                 [&](const HIDDeviceInfo& d) { return d.id == deviceID; });
    if (it == m_connectedDevices.cend()) return;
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

void HIDMappingManager::runtimeHIDInputReceived(const GlobalKeyEvent& e, quint32 usage) {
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
    if (mapping == m_mappings.cend()) return;
    QPointer<HIDMappingManager> self(this);
    if (isPress(e)) {
        if (m_isMappedKeyDown) return;
        m_isMappedKeyDown = true;
        diag(QStringLiteral("[HID] Combo mode: mapped key DOWN (usage=%1)").arg(usage));
        QMetaObject::invokeMethod(this, [self] {
            if (self && self->m_hotkeyManager) self->m_hotkeyManager->simulateHotkeyDown();
        }, Qt::QueuedConnection);
    } else {
        if (!m_isMappedKeyDown) return;
        m_isMappedKeyDown = false;
        diag(QStringLiteral("[HID] Combo mode: mapped key UP (usage=%1)").arg(usage));
        QMetaObject::invokeMethod(this, [self] {
            if (self && self->m_hotkeyManager) self->m_hotkeyManager->simulateHotkeyUp();
        }, Qt::QueuedConnection);
    }
}
