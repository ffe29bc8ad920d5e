#include "UserDefaults.h"

#include "core/AppPaths.h"
#include "core/AtomicFile.h"
#include "core/FileReader.h"
#include "core/Log.h"
#include "core/SharedInstance.h"
#include "core/UnreadableFileNotice.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace {
const char* const kDataMarker = "$data";
}  // namespace

UserDefaults& UserDefaults::standard()
{
    return SharedInstance<UserDefaults>::instance(
        [] { return new UserDefaults(AppPaths::configDir() + "/defaults.json"); });
}

UserDefaults::UserDefaults(QString filePath, QObject* parent) : QObject(parent), m_path(std::move(filePath))
{
    reload();
}

UserDefaults::~UserDefaults() {}

QJsonValue UserDefaults::toJson(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Bool: return v.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::Short: return QJsonValue(v.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float: return v.toDouble();
    case QMetaType::QString: return v.toString();
    case QMetaType::QByteArray: return QJsonObject{{kDataMarker, QString::fromLatin1(v.toByteArray().toBase64())}};
    case QMetaType::QStringList: {
        QJsonArray a;
        for (const QString& s : v.toStringList())
            a.append(s);
        return a;
    }
    case QMetaType::QVariantList: {
        QJsonArray a;
        for (const QVariant& e : v.toList())
            a.append(toJson(e));
        return a;
    }
    case QMetaType::QVariantMap: {
        QJsonObject o;
        const QVariantMap m = v.toMap();
        for (auto it = m.begin(); it != m.end(); ++it)
            o.insert(it.key(), toJson(it.value()));
        return o;
    }
    case QMetaType::QVariantHash: {
        QJsonObject o;
        const QVariantHash m = v.toHash();
        for (auto it = m.begin(); it != m.end(); ++it)
            o.insert(it.key(), toJson(it.value()));
        return o;
    }
    default: return QJsonValue::fromVariant(v);
    }
}

QVariant UserDefaults::fromJson(const QJsonValue& v)
{
    switch (v.type()) {
    case QJsonValue::Bool: return v.toBool();
    case QJsonValue::Double: {
        const double d = v.toDouble();
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.0e15)
            return QVariant::fromValue<qlonglong>(v.toInteger(static_cast<qint64>(d)));
        return d;
    }
    case QJsonValue::String: return v.toString();
    case QJsonValue::Array: {
        QVariantList l;
        for (const QJsonValue& e : v.toArray())
            l.append(fromJson(e));
        return l;
    }
    case QJsonValue::Object: {
        const QJsonObject o = v.toObject();
        if (o.size() == 1 && o.contains(kDataMarker) && o.value(kDataMarker).isString())
            return QByteArray::fromBase64(o.value(kDataMarker).toString().toLatin1());
        QVariantMap m;
        for (auto it = o.begin(); it != o.end(); ++it)
            m.insert(it.key(), fromJson(it.value()));
        return m;
    }
    default: return {};
    }
}

void UserDefaults::reload()
{
    m_values.clear();
    m_loadFailed = false;
    m_keptAsideSinceLoad = false;
    const FileReader::Result file = FileReader::read(m_path, FileReader::kSettingsLimit);
    if (file.status == FileReader::Status::missing)
        return;
    if (!file.ok()) {
        // A FIFO or device is skipped, never waited on, and kept aside at the next write.
        qCWarning(lcSettings).noquote() << "[Defaults] ❌ Cannot read" << file.error;
        m_loadFailed = true;
        return;
    }
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.data, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject()) {
        qCWarning(lcSettings).noquote() << "[Defaults] ❌ Unreadable settings file" << m_path
                                        << "- it is kept aside at the next write";
        m_loadFailed = true;
        return;
    }
    const QJsonObject o = doc.object();
    for (auto it = o.begin(); it != o.end(); ++it)
        m_values.insert(it.key(), fromJson(it.value()));
}

bool UserDefaults::contains(const QString& key) const
{
    return m_values.contains(key);
}
QVariant UserDefaults::object(const QString& key) const
{
    return m_values.value(key);
}
QStringList UserDefaults::keys() const
{
    return m_values.keys();
}

void UserDefaults::set(const QString& key, const QVariant& value)
{
    if (!value.isValid()) {
        remove(key);
        return;
    }
    m_values.insert(key, value);
    m_dirty = true;
    if (m_batchDepth == 0)
        persist();
    Q_EMIT changed(key);
}

void UserDefaults::remove(const QString& key)
{
    if (!m_values.contains(key))
        return;
    m_values.remove(key);
    m_dirty = true;
    if (m_batchDepth == 0)
        persist();
    Q_EMIT changed(key);
}

void UserDefaults::keepAsideBeforeNextWrite(const QString& label)
{
    // The readers cut values as they were read, which that copy holds whole.
    if (m_asideLabel.isEmpty() && !m_keptAsideSinceLoad)
        m_asideLabel = label;
}

UserDefaults::Batch::~Batch()
{
    if (--m_d.m_batchDepth == 0 && m_d.m_dirty)
        m_d.persist();
}

void UserDefaults::persist()
{
    m_dirty = false;
    if (m_loadFailed) {
        const QString aside = AtomicFile::moveAside(m_path);
        if (!aside.isEmpty()) {
            qCWarning(lcSettings).noquote() << "[Defaults] ⚠️ Kept the unreadable settings file as" << aside;
            UnreadableFileNotice::report(UnreadableFileNotice::Kind::settings, m_path, aside);
        }
        m_loadFailed = false;
        m_asideLabel.clear();
    } else if (!m_asideLabel.isEmpty()) {
        const QString aside = AtomicFile::moveAside(m_path, m_asideLabel);
        if (aside.isEmpty() && QFile::exists(m_path)) {
            // Writing now would lose what the readers left out: stay unsaved, try again next time.
            m_dirty = true;
            qCWarning(lcSettings).noquote() << "[Defaults] ❌ Not saved: cannot move" << m_path << "aside";
            return;
        }
        if (!aside.isEmpty()) {
            m_keptAsideSinceLoad = true;
            qCWarning(lcSettings).noquote()
                << "[Defaults] ⚠️ Kept the settings file with what was left out as" << aside;
        }
        m_asideLabel.clear();
    }
    QJsonObject o;
    for (auto it = m_values.begin(); it != m_values.end(); ++it)
        o.insert(it.key(), toJson(it.value()));
    QString error;
    if (!AtomicFile::write(m_path, QJsonDocument(o).toJson(QJsonDocument::Indented), &error))
        qCWarning(lcSettings).noquote() << "[Defaults] ❌ Cannot write" << m_path << "-" << error;
}

bool UserDefaults::boolForKey(const QString& key) const
{
    const QVariant v = object(key);
    switch (v.typeId()) {
    case QMetaType::Bool: return v.toBool();
    case QMetaType::LongLong:
    case QMetaType::Double: return v.toDouble() != 0.0;
    case QMetaType::QString: {
        // The platform reads "YES"/"true"/non-zero numbers in strings as true.
        const QString s = v.toString().trimmed().toLower();
        return s == "yes" || s == "true" || s.toDouble() != 0.0;
    }
    default: return false;
    }
}

qlonglong UserDefaults::integerForKey(const QString& key) const
{
    const QVariant v = object(key);
    switch (v.typeId()) {
    case QMetaType::Bool:
    case QMetaType::LongLong: return v.toLongLong();
    case QMetaType::Double: return static_cast<qlonglong>(v.toDouble());
    case QMetaType::QString: return static_cast<qlonglong>(v.toString().trimmed().toDouble());
    default: return 0;
    }
}

double UserDefaults::doubleForKey(const QString& key) const
{
    const QVariant v = object(key);
    switch (v.typeId()) {
    case QMetaType::Bool:
    case QMetaType::LongLong:
    case QMetaType::Double: return v.toDouble();
    case QMetaType::QString: return v.toString().trimmed().toDouble();
    default: return 0.0;
    }
}

QString UserDefaults::stringForKey(const QString& key) const
{
    const QVariant v = object(key);
    if (v.typeId() == QMetaType::QString)
        return v.toString();
    if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Double)
        return v.toString();
    return {};
}

QByteArray UserDefaults::dataForKey(const QString& key) const
{
    const QVariant v = object(key);
    return v.typeId() == QMetaType::QByteArray ? v.toByteArray() : QByteArray();
}

std::optional<quint64> UserDefaults::unsignedForKey(const QString& key) const
{
    const QVariant v = object(key);
    if (v.typeId() == QMetaType::LongLong && v.toLongLong() >= 0)
        return static_cast<quint64>(v.toLongLong());
    return std::nullopt;
}

std::optional<QHash<QString, QString>> UserDefaults::stringDictionaryForKey(const QString& key) const
{
    const QVariant v = object(key);
    if (v.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    QHash<QString, QString> out;
    const QVariantMap m = v.toMap();
    for (auto it = m.begin(); it != m.end(); ++it) {
        if (it.value().typeId() != QMetaType::QString)
            return std::nullopt;
        out.insert(it.key(), it.value().toString());
    }
    return out;
}
