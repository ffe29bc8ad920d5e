#include "SettingRules.h"

#include "core/Log.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <limits>

namespace SettingRules {
namespace {
QVariant wholeNumber(qlonglong v)
{
    return QVariant::fromValue<qlonglong>(v);
}

QVariantMap toVariantMap(const StringDictionary& h)
{
    QVariantMap m;
    for (auto it = h.begin(); it != h.end(); ++it)
        m.insert(it.key(), it.value());
    return m;
}

// Key codes are 16-bit; anything outside reads as absent.
std::optional<quint16> keyCodeFrom(const UserDefaults& d, const QString& key)
{
    if (!d.contains(key))
        return std::nullopt;
    const qlonglong v = d.integerForKey(key);
    if (v < 0 || v > 0xFFFF)
        return std::nullopt;
    return quint16(v);
}
}  // namespace

bool Flag::read(const UserDefaults& d, const QString& key, bool fallback)
{
    return d.contains(key) ? d.boolForKey(key) : fallback;
}

void Flag::write(UserDefaults& d, const QString& key, bool value)
{
    d.set(key, value);
}

quint64 Unsigned::read(const UserDefaults& d, const QString& key, quint64 fallback)
{
    return d.unsignedForKey(key).value_or(fallback);
}

void Unsigned::write(UserDefaults& d, const QString& key, quint64 value)
{
    d.set(key, wholeNumber(qlonglong(value)));
}

quint16 NonZeroKeyCode::read(const UserDefaults& d, const QString& key, quint16 fallback)
{
    const auto code = keyCodeFrom(d, key);
    return (code && *code != 0) ? *code : fallback;
}

void NonZeroKeyCode::write(UserDefaults& d, const QString& key, quint16 value)
{
    d.set(key, wholeNumber(value));
}

std::optional<quint16> OptionalKeyCode::read(const UserDefaults& d, const QString& key, std::optional<quint16> fallback)
{
    const auto code = keyCodeFrom(d, key);
    return code ? code : fallback;
}

void OptionalKeyCode::write(UserDefaults& d, const QString& key, std::optional<quint16> value)
{
    if (value)
        d.set(key, wholeNumber(*value));
    else
        d.remove(key);
}

int PositiveInt::read(const UserDefaults& d, const QString& key, int fallback)
{
    const qlonglong v = d.integerForKey(key);
    return (v > 0 && v <= std::numeric_limits<int>::max()) ? int(v) : fallback;
}

void PositiveInt::write(UserDefaults& d, const QString& key, int value)
{
    d.set(key, wholeNumber(value));
}

double Number::read(const UserDefaults& d, const QString& key, double fallback)
{
    const QVariant v = d.object(key);
    return (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::LongLong) ? v.toDouble() : fallback;
}

void Number::write(UserDefaults& d, const QString& key, double value)
{
    d.set(key, value);
}

QString Text::read(const UserDefaults& d, const QString& key, const QString& fallback)
{
    const QVariant v = d.object(key);
    return v.typeId() == QMetaType::QString ? v.toString() : fallback;
}

void Text::write(UserDefaults& d, const QString& key, const QString& value)
{
    d.set(key, value);
}

StringDictionary Dictionary::read(const UserDefaults& d, const QString& key, const StringDictionary& fallback)
{
    return d.stringDictionaryForKey(key).value_or(fallback);
}

void Dictionary::write(UserDefaults& d, const QString& key, const StringDictionary& value)
{
    d.set(key, toVariantMap(value));
}

StringDictionary AutoEnterDictionary::read(const UserDefaults& d, const QString& key, const StringDictionary& fallback)
{
    if (const auto dict = d.stringDictionaryForKey(key))
        return *dict;
    const QVariant v = d.object(key);
    if (v.typeId() != QMetaType::QVariantList && v.typeId() != QMetaType::QStringList)
        return fallback;
    const QVariantList list = v.toList();
    const bool allStrings =
        std::all_of(list.begin(), list.end(), [](const QVariant& e) { return e.typeId() == QMetaType::QString; });
    if (!allStrings)
        return fallback;
    StringDictionary apps;
    for (const QVariant& e : list)
        apps.insert(e.toString(), rawValue(SendMethod::enter));
    return apps;
}

void AutoEnterDictionary::write(UserDefaults& d, const QString& key, const StringDictionary& value)
{
    d.set(key, toVariantMap(value));
}

QList<CustomProfile> ProfilesJson::read(UserDefaults& d, const QString& key, const QList<CustomProfile>& fallback)
{
    if (!d.contains(key))
        return fallback;
    const QJsonDocument doc = QJsonDocument::fromJson(d.dataForKey(key));
    if (!doc.isArray()) {
        qCWarning(lcSettings).noquote()
            << "[Settings] ⚠️ The stored custom styles are unreadable; the file is kept "
               "aside at the next write";
        d.keepAsideBeforeNextWrite(QStringLiteral("unreadable"));
        return fallback;
    }
    const QJsonArray array = doc.array();
    QList<CustomProfile> list;
    qsizetype unreadable = 0, beyond = 0;
    for (const QJsonValue& v : array) {
        const auto p = v.isObject() ? CustomProfile::fromJson(v.toObject()) : std::nullopt;
        if (!p)
            ++unreadable;
        else if (list.size() >= CustomProfile::kMaxStored)
            ++beyond;
        else
            list.append(*p);
    }
    if (unreadable) {
        qCWarning(lcSettings).noquote()
            << QStringLiteral(
                   "[Settings] ⚠️ %1 of %2 stored custom styles are unreadable and were left out; the "
                   "file is kept aside at the next write")
                   .arg(unreadable)
                   .arg(array.size());
        d.keepAsideBeforeNextWrite(QStringLiteral("unreadable"));
    }
    if (beyond) {
        qCWarning(lcSettings).noquote()
            << QStringLiteral(
                   "[Settings] ⚠️ %1 stored custom styles beyond the first %2 were left out; the file is "
                   "kept aside at the next write")
                   .arg(beyond)
                   .arg(CustomProfile::kMaxStored);
        d.keepAsideBeforeNextWrite(QStringLiteral("over-limit"));
    }
    return list;
}

qsizetype ProfilesJson::beyondLimit(const UserDefaults& d, const QString& key)
{
    const QJsonDocument doc = QJsonDocument::fromJson(d.dataForKey(key));
    qsizetype readable = 0;
    for (const QJsonValue& v : doc.array())
        if (v.isObject() && CustomProfile::fromJson(v.toObject()))
            ++readable;
    return qMax<qsizetype>(0, readable - CustomProfile::kMaxStored);
}

void ProfilesJson::write(UserDefaults& d, const QString& key, const QList<CustomProfile>& value)
{
    QJsonArray a;
    for (const CustomProfile& p : value)
        a.append(p.toJson());
    d.set(key, QJsonDocument(a).toJson(QJsonDocument::Compact));
}

std::optional<QByteArray> OptionalData::read(const UserDefaults& d, const QString& key,
                                             const std::optional<QByteArray>& fallback)
{
    if (d.contains(key) && d.object(key).typeId() == QMetaType::QByteArray)
        return d.dataForKey(key);
    return fallback;
}

void OptionalData::write(UserDefaults& d, const QString& key, const std::optional<QByteArray>& value)
{
    if (value)
        d.set(key, *value);
    else
        d.remove(key);
}

}  // namespace SettingRules
