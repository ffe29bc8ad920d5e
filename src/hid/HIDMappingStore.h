#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

class AppSettings;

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

// The stored list of mappings: a compact JSON array in the settings. A list that cannot be read
// back whole is dropped rather than half applied.
class HIDMappingStore {
public:
    explicit HIDMappingStore(AppSettings& settings) : m_settings(settings) {}

    // nullopt: nothing stored, or what was stored was unreadable (and is now removed).
    std::optional<QList<HIDMapping>> load();
    void save(const QList<HIDMapping>& mappings);

    static QByteArray encode(const QList<HIDMapping>& mappings);
    static std::optional<QList<HIDMapping>> decode(const QByteArray& data);
    // A JSON number that is a whole number within [min, max]; the tool's device list uses it too.
    static std::optional<qint64> jsonInteger(const QJsonValue& v, qint64 min, qint64 max);

private:
    AppSettings& m_settings;
};
