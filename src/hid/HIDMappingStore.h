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

// The stored list of mappings: a compact JSON array in the settings. Reading keeps every entry
// that decodes, within the bounds below, in stored order; when anything is left out the settings
// file is kept aside before its next write (AppSettings::keepFileAsideBeforeNextSave), so no
// stored entry is lost, and the kept list replaces the stored one.
class HIDMappingStore {
public:
    // Every key of the keyboard page (usages 0x00-0xFF) of one device, and four such devices in
    // all: more than the remapping can use, which keeps one mapping per device.
    static constexpr qsizetype kMaxPerDevice = 256;
    static constexpr qsizetype kMaxMappings = 1024;

    struct Decoded {
        bool isList = false;  // false: the data is no JSON array at all
        QList<HIDMapping> mappings;  // what is kept
        qsizetype unreadable = 0;  // entries that do not decode
        qsizetype beyondBound = 0;  // readable entries past a bound
    };

    explicit HIDMappingStore(AppSettings& settings) : m_settings(settings) {}

    // nullopt: nothing stored, or no list at all (removed at the next save, the file kept aside).
    std::optional<QList<HIDMapping>> load();
    void save(const QList<HIDMapping>& mappings);

    static QByteArray encode(const QList<HIDMapping>& mappings);
    static Decoded decodeAll(const QByteArray& data);
    // The kept mappings; nullopt when the data is no list.
    static std::optional<QList<HIDMapping>> decode(const QByteArray& data);
    // Whether a list may take one more mapping of that device.
    static bool hasRoomFor(const QList<HIDMapping>& mappings, qint64 vendorID, qint64 productID);
    // A JSON number that is a whole number within [min, max]; the tool's device list uses it too.
    static std::optional<qint64> jsonInteger(const QJsonValue& v, qint64 min, qint64 max);

private:
    AppSettings& m_settings;
};
