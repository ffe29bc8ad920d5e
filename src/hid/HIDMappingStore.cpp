#include "core/Log.h"
#include "hid/HIDMappingStore.h"

#include "settings/AppSettings.h"

#include <QDebug>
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

std::optional<QList<HIDMapping>> HIDMappingStore::decode(const QByteArray& data)
{
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(data, &err);
    if (err.error != QJsonParseError::NoError || !doc.isArray())
        return std::nullopt;
    QList<HIDMapping> out;
    for (const QJsonValue& v : doc.array()) {
        if (!v.isObject())
            return std::nullopt;
        auto m = HIDMapping::fromJson(v.toObject());
        if (!m)
            return std::nullopt;
        out.append(*m);
    }
    return out;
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
    auto list = decode(*data);
    if (!list) {
        qCWarning(lcHid).noquote() << "[HID] Stored mappings are unreadable and were dropped";
        m_settings.setHidMappingsData(std::nullopt);
    }
    return list;
}

void HIDMappingStore::save(const QList<HIDMapping>& mappings)
{
    m_settings.setHidMappingsData(encode(mappings));
}
