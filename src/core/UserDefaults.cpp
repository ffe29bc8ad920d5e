#include "UserDefaults.h"

#include "core/AppPaths.h"
#include "core/AtomicFile.h"
#include "core/FileReader.h"
#include "core/Log.h"
#include "core/SharedInstance.h"
#include "core/UnreadableFileNotice.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

namespace {
const char* const kDataMarker = "$data";

// One top-level member of the settings file as its bytes spell it, so a value this process did
// not change (an integer beyond a double's 53 bits, another writer's layout) is written back as
// it was.
struct RawMember {
    QString key;
    QByteArray keyText;
    QByteArray valueText;
};

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

qsizetype skipSpace(const QByteArray& s, qsizetype i)
{
    while (i < s.size() && isSpace(s.at(i)))
        ++i;
    return i;
}

// `i` at the opening quote; returns the index after the closing one, or -1.
qsizetype stringEnd(const QByteArray& s, qsizetype i)
{
    for (++i; i < s.size(); ++i) {
        if (s.at(i) == '\\')
            ++i;
        else if (s.at(i) == '"')
            return i + 1;
    }
    return -1;
}

// `i` at the value's first byte; returns the index after its last one, or -1.
qsizetype valueEnd(const QByteArray& s, qsizetype i)
{
    if (i >= s.size())
        return -1;
    if (s.at(i) == '"')
        return stringEnd(s, i);
    if (s.at(i) == '{' || s.at(i) == '[') {
        int depth = 0;
        while (i < s.size()) {
            const char c = s.at(i);
            if (c == '"') {
                i = stringEnd(s, i);
                if (i < 0)
                    return -1;
                continue;
            }
            if (c == '{' || c == '[')
                ++depth;
            else if ((c == '}' || c == ']') && --depth == 0)
                return i + 1;
            ++i;
        }
        return -1;
    }
    while (i < s.size() && !isSpace(s.at(i)) && s.at(i) != ',' && s.at(i) != '}')
        ++i;
    return i;
}

// The members of a document QJsonDocument has already read as an object.
std::optional<QList<RawMember>> rawMembers(const QByteArray& s)
{
    QList<RawMember> out;
    qsizetype i = skipSpace(s, 0);
    if (i >= s.size() || s.at(i) != '{')
        return std::nullopt;
    i = skipSpace(s, i + 1);
    if (i < s.size() && s.at(i) == '}')
        return out;
    while (i < s.size()) {
        const qsizetype keyEnd = s.at(i) == '"' ? stringEnd(s, i) : -1;
        if (keyEnd < 0)
            return std::nullopt;
        RawMember m;
        m.keyText = s.mid(i, keyEnd - i);
        m.key = QJsonDocument::fromJson("[" + m.keyText + "]").array().at(0).toString();
        i = skipSpace(s, keyEnd);
        if (i >= s.size() || s.at(i) != ':')
            return std::nullopt;
        const qsizetype start = skipSpace(s, i + 1);
        const qsizetype end = valueEnd(s, start);
        if (end < 0)
            return std::nullopt;
        m.valueText = s.mid(start, end - start);
        out.append(m);
        i = skipSpace(s, end);
        if (i < s.size() && s.at(i) == '}')
            return out;
        if (i >= s.size() || s.at(i) != ',')
            return std::nullopt;
        i = skipSpace(s, i + 1);
    }
    return std::nullopt;
}

bool sameValue(const QVariant& a, const QVariant& b)
{
    if (a.typeId() == b.typeId())
        return a == b;
    return UserDefaults::toJson(a) == UserDefaults::toJson(b);
}

// `"key": value` as the indented writer lays it out one level deep, without the first indent.
QByteArray memberText(const QString& key, const QJsonValue& value)
{
    QByteArray text = QJsonDocument(QJsonObject{{key, value}}).toJson(QJsonDocument::Indented);
    text = text.mid(2, text.size() - 5);  // "{\n" ... "\n}\n"
    return text.trimmed();
}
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
    m_known.clear();
    m_changedKeys.clear();
    m_dirty = false;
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
    m_known = m_values;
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
    const auto known = m_known.constFind(key);
    if (known != m_known.constEnd() && sameValue(*known, value)) {
        // Unchanged as this process knows it: what another writer put there since stays.
        if (m_changedKeys.remove(key))
            m_values.insert(key, value);
    } else {
        m_values.insert(key, value);
        markChanged(key);
    }
    if (m_batchDepth == 0 && m_dirty)
        persist();
    Q_EMIT changed(key);
}

void UserDefaults::remove(const QString& key)
{
    if (m_known.contains(key)) {
        if (!m_values.contains(key))
            return;
        m_values.remove(key);
        markChanged(key);
    } else {
        // Absent as this process knows it: only its own unwritten value goes.
        if (!m_changedKeys.remove(key))
            return;
        m_values.remove(key);
        m_dirty = true;
    }
    if (m_batchDepth == 0)
        persist();
    Q_EMIT changed(key);
}

void UserDefaults::markChanged(const QString& key)
{
    m_changedKeys.insert(key);
    m_dirty = true;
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
    if (!m_loadFailed && m_asideLabel.isEmpty()) {
        const FileReader::Result file = FileReader::read(m_path, FileReader::kSettingsLimit);
        if (file.ok() && writeMerged(file.data))
            return;
        if (file.status != FileReader::Status::missing) {
            qCWarning(lcSettings).noquote()
                << "[Defaults] ❌ The settings file became unreadable" << m_path << "- it is kept aside";
            m_loadFailed = true;
        }
    }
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
    writeWhole();
}

bool UserDefaults::writeFile(const QByteArray& data)
{
    AtomicFile::ensurePrivateDir(QFileInfo(m_path).absolutePath());
    QString error;
    if (AtomicFile::write(m_path, data, &error, AtomicFile::kPrivateFile)) {
        for (const QString& key : std::as_const(m_changedKeys)) {
            if (m_values.contains(key))
                m_known.insert(key, m_values.value(key));
            else
                m_known.remove(key);
        }
        m_changedKeys.clear();
        return true;
    }
    // The changed keys stay marked, so the next write carries them.
    qCWarning(lcSettings).noquote() << "[Defaults] ❌ Cannot write" << m_path << "-" << error;
    return false;
}

bool UserDefaults::writeWhole()
{
    for (auto it = m_values.begin(); it != m_values.end(); ++it)
        m_changedKeys.insert(it.key());
    for (auto it = m_known.begin(); it != m_known.end(); ++it)
        m_changedKeys.insert(it.key());
    QJsonObject o;
    for (auto it = m_values.begin(); it != m_values.end(); ++it)
        o.insert(it.key(), toJson(it.value()));
    return writeFile(QJsonDocument(o).toJson(QJsonDocument::Indented));
}

bool UserDefaults::writeMerged(const QByteArray& onDisk)
{
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(onDisk, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    const std::optional<QList<RawMember>> members = rawMembers(onDisk);
    if (!members)
        return false;
    // What another writer left stands in for this process's copy of the keys it did not change.
    const QJsonObject disk = doc.object();
    for (auto it = m_values.begin(); it != m_values.end();) {
        if (!m_changedKeys.contains(it.key()) && !disk.contains(it.key()))
            it = m_values.erase(it);
        else
            ++it;
    }
    for (auto it = disk.begin(); it != disk.end(); ++it) {
        if (!m_changedKeys.contains(it.key()))
            m_values.insert(it.key(), fromJson(it.value()));
    }

    QByteArray out = "{\n";
    bool first = true;
    const auto add = [&out, &first](const QByteArray& member) {
        out += first ? "    " : ",\n    ";
        out += member;
        first = false;
    };
    QSet<QString> written;
    for (const RawMember& m : *members) {
        if (!m_changedKeys.contains(m.key)) {
            add(m.keyText + ": " + m.valueText);
        } else if (!written.contains(m.key) && m_values.contains(m.key)) {
            add(memberText(m.key, toJson(m_values.value(m.key))));
            written.insert(m.key);
        }
    }
    QStringList added;
    for (const QString& key : std::as_const(m_changedKeys)) {
        if (!written.contains(key) && !disk.contains(key) && m_values.contains(key))
            added.append(key);
    }
    std::sort(added.begin(), added.end());
    for (const QString& key : std::as_const(added))
        add(memberText(key, toJson(m_values.value(key))));
    out += first ? "}\n" : "\n}\n";
    writeFile(out);
    return true;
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
