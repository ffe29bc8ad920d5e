#include "core/Log.h"
#include "hid/HIDMappingStore.h"

#include "settings/AppSettings.h"

#include <QDebug>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>

QJsonObject HIDMapping::toJson() const
{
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

std::optional<HIDMapping> HIDMapping::fromJson(const QJsonObject& o)
{
    HIDMapping m;
    const QJsonValue id = o.value(QStringLiteral("id"));
    if (!id.isString())
        return std::nullopt;
    m.id = QUuid::fromString(id.toString());
    if (m.id.isNull() || id.toString().size() != 36)
        return std::nullopt;
    const QJsonValue name = o.value(QStringLiteral("deviceName")), key = o.value(QStringLiteral("sourceKeyName"));
    if (!name.isString() || !key.isString())
        return std::nullopt;
    m.deviceName = name.toString();
    m.sourceKeyName = key.toString();
    // Integers beyond 2^53 do not survive a JSON double; the ids stay within it in practice.
    const auto vendor =
        HIDMappingStore::jsonInteger(o.value(QStringLiteral("vendorID")), -(qint64(1) << 53), qint64(1) << 53);
    const auto product =
        HIDMappingStore::jsonInteger(o.value(QStringLiteral("productID")), -(qint64(1) << 53), qint64(1) << 53);
    const auto page = HIDMappingStore::jsonInteger(o.value(QStringLiteral("sourceUsagePage")), 0, 0xFFFFFFFFll);
    const auto usage = HIDMappingStore::jsonInteger(o.value(QStringLiteral("sourceUsage")), 0, 0xFFFFFFFFll);
    const auto target = HIDMappingStore::jsonInteger(o.value(QStringLiteral("targetKeyCode")), 0, 0xFFFF);
    if (!vendor || !product || !page || !usage || !target)
        return std::nullopt;
    m.vendorID = *vendor;
    m.productID = *product;
    m.sourceUsagePage = quint32(*page);
    m.sourceUsage = quint32(*usage);
    m.targetKeyCode = quint16(*target);
    m.isConnected = false;
    return m;
}

QByteArray HIDMappingStore::encode(const QList<HIDMapping>& mappings)
{
    QJsonArray a;
    for (const HIDMapping& m : mappings)
        a.append(m.toJson());
    return QJsonDocument(a).toJson(QJsonDocument::Compact);
}

HIDMappingStore::Decoded HIDMappingStore::decodeAll(const QByteArray& data)
{
    Decoded out;
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(data, &err);
    if (err.error != QJsonParseError::NoError || !doc.isArray())
        return out;
    out.isList = true;
    QHash<QPair<qint64, qint64>, qsizetype> perDevice;
    for (const QJsonValue& v : doc.array()) {
        const std::optional<HIDMapping> m = v.isObject() ? HIDMapping::fromJson(v.toObject()) : std::nullopt;
        if (!m) {
            ++out.unreadable;
            continue;
        }
        qsizetype& ofDevice = perDevice[qMakePair(m->vendorID, m->productID)];
        if (out.mappings.size() >= kMaxMappings || ofDevice >= kMaxPerDevice) {
            ++out.beyondBound;
            continue;
        }
        ++ofDevice;
        out.mappings.append(*m);
    }
    return out;
}

std::optional<QList<HIDMapping>> HIDMappingStore::decode(const QByteArray& data)
{
    Decoded d = decodeAll(data);
    if (!d.isList)
        return std::nullopt;
    return std::move(d.mappings);
}

bool HIDMappingStore::hasRoomFor(const QList<HIDMapping>& mappings, qint64 vendorID, qint64 productID)
{
    if (mappings.size() >= kMaxMappings)
        return false;
    qsizetype ofDevice = 0;
    for (const HIDMapping& m : mappings)
        if (m.vendorID == vendorID && m.productID == productID)
            ++ofDevice;
    return ofDevice < kMaxPerDevice;
}

std::optional<qint64> HIDMappingStore::jsonInteger(const QJsonValue& v, qint64 min, qint64 max)
{
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    if (d != double(qint64(d)) || d < double(min) || d > double(max))
        return std::nullopt;
    return qint64(d);
}

std::optional<QList<HIDMapping>> HIDMappingStore::load()
{
    const std::optional<QByteArray> data = m_settings.hidMappingsData();
    if (!data)
        return std::nullopt;
    Decoded d = decodeAll(*data);
    if (!d.isList) {
        qCWarning(lcHid).noquote()
            << "[HID] ⚠️ Stored mappings are unreadable; they are dropped, the settings file kept aside at the next write";
        m_settings.keepFileAsideBeforeNextSave(QStringLiteral("unreadable"));
        m_settings.setHidMappingsData(std::nullopt);
        return std::nullopt;
    }
    const qsizetype stored = d.mappings.size() + d.unreadable + d.beyondBound;
    if (d.unreadable) {
        qCWarning(lcHid).noquote() << QStringLiteral(
                                          "[HID] ⚠️ %1 of %2 stored mappings are unreadable and were left "
                                          "out; the settings file is kept aside at the next write")
                                          .arg(d.unreadable)
                                          .arg(stored);
        m_settings.keepFileAsideBeforeNextSave(QStringLiteral("unreadable"));
    }
    if (d.beyondBound) {
        qCWarning(lcHid).noquote()
            << QStringLiteral(
                   "[HID] ⚠️ %1 of %2 stored mappings were left out: at most %3 a device and %4 in all are "
                   "kept; the settings file is kept aside at the next write")
                   .arg(d.beyondBound)
                   .arg(stored)
                   .arg(kMaxPerDevice)
                   .arg(kMaxMappings);
        m_settings.keepFileAsideBeforeNextSave(QStringLiteral("over-limit"));
    }
    if (d.unreadable || d.beyondBound)
        m_settings.setHidMappingsData(encode(d.mappings));
    return std::move(d.mappings);
}

void HIDMappingStore::save(const QList<HIDMapping>& mappings)
{
    m_settings.setHidMappingsData(encode(mappings));
}
