#include "PersonaFile.h"

#include "core/AtomicFile.h"
#include "core/FileReader.h"
#include "core/Log.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QJsonParseError>
#include <QRegularExpression>
#include <QTimeZone>

#include <cmath>
#include <limits>

namespace PersonaFile {

QString formatDate(const QDateTime& dt)
{
    QDateTime utc = dt.toUTC();
    utc.setTime(QTime(utc.time().hour(), utc.time().minute(), utc.time().second()));
    return utc.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QLatin1Char('Z');
}

std::optional<QDateTime> parseDate(const QString& text)
{
    static const QRegularExpression shape(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(\\.\\d+)?(Z|[+-]\\d{2}:\\d{2})$"));
    if (!shape.match(text).hasMatch())
        return std::nullopt;
    QDateTime dt = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!dt.isValid())
        return std::nullopt;
    return dt.toUTC();
}

QDateTime now()
{
    const qint64 secs = QDateTime::currentSecsSinceEpoch();
    return QDateTime::fromSecsSinceEpoch(secs, QTimeZone::utc());
}

QRecursiveMutex& writeLock()
{
    static QRecursiveMutex lock;
    return lock;
}

ReadResult readJson(const QString& path)
{
    ReadResult r;
    const FileReader::Result file = FileReader::read(path, FileReader::kPersonaLimit);
    if (file.status == FileReader::Status::missing)
        return r;
    if (!file.ok()) {
        r.state = ReadState::unreadable;
        r.error = file.error;
        return r;
    }
    const QByteArray& bytes = file.data;
    QJsonParseError pe;
    r.doc = QJsonDocument::fromJson(bytes, &pe);
    if (pe.error != QJsonParseError::NoError) {
        r.state = ReadState::unreadable;
        r.error = QStringLiteral("invalid JSON at offset %1: %2").arg(pe.offset).arg(pe.errorString());
        return r;
    }
    r.state = ReadState::ok;
    return r;
}

bool writeJson(const QString& path, const QJsonDocument& doc, bool keepAside, const QString& tag, QString* error)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!AtomicFile::ensureDir(folder, folderPermissions)) {
        if (error)
            *error = QStringLiteral("cannot create folder %1").arg(folder);
        return false;
    }
    if (keepAside && QFileInfo::exists(path)) {
        const QString aside = AtomicFile::moveAside(path);
        if (aside.isEmpty()) {
            // Never overwrite what we could not read and could not keep.
            if (error)
                *error = QStringLiteral("cannot keep the unreadable file aside");
            return false;
        }
        qCWarning(lcPersona).noquote() << tag << "⚠️ unreadable file kept as" << QFileInfo(aside).fileName();
    }
    return AtomicFile::write(path, doc.toJson(QJsonDocument::Indented), error, filePermissions);
}

QString uuidText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces);
}

bool Fields::absent(const QString& key) const
{
    const QJsonValue v = m_o.value(key);
    return v.isUndefined() || v.isNull();
}

void Fields::fail(const QString& message)
{
    if (m_error.isEmpty())
        m_error = message;
}

QJsonValue Fields::required(const QString& key)
{
    const QJsonValue v = m_o.value(key);
    if (v.isUndefined())
        fail(QStringLiteral("missing key \"%1\"").arg(key));
    return v;
}

QString Fields::string(const QString& key)
{
    const QJsonValue v = required(key);
    if (v.isUndefined())
        return {};
    if (!v.isString()) {
        fail(QStringLiteral("\"%1\" is not a string").arg(key));
        return {};
    }
    return v.toString();
}

std::optional<QString> Fields::optionalString(const QString& key)
{
    if (absent(key))
        return std::nullopt;
    const QJsonValue v = m_o.value(key);
    if (!v.isString()) {
        fail(QStringLiteral("\"%1\" is not a string").arg(key));
        return std::nullopt;
    }
    return v.toString();
}

static std::optional<qint64> toInteger(const QJsonValue& v)
{
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    if (!std::isfinite(d) || d != std::floor(d) || std::fabs(d) > 9007199254740992.0)
        return std::nullopt;
    return static_cast<qint64>(d);
}

qint64 Fields::integer(const QString& key)
{
    const QJsonValue v = required(key);
    if (v.isUndefined())
        return 0;
    const auto n = toInteger(v);
    if (!n) {
        fail(QStringLiteral("\"%1\" is not an integer").arg(key));
        return 0;
    }
    return *n;
}

static bool fitsInt(qint64 n)
{
    return n >= std::numeric_limits<int>::min() && n <= std::numeric_limits<int>::max();
}

int Fields::int32(const QString& key)
{
    const qint64 n = integer(key);
    if (!fitsInt(n)) {
        fail(QStringLiteral("\"%1\" is out of range").arg(key));
        return 0;
    }
    return static_cast<int>(n);
}

std::optional<int> Fields::optionalInt32(const QString& key)
{
    if (absent(key))
        return std::nullopt;
    const auto n = toInteger(m_o.value(key));
    if (!n || !fitsInt(*n)) {
        fail(QStringLiteral("\"%1\" is not an integer").arg(key));
        return std::nullopt;
    }
    return static_cast<int>(*n);
}

QDateTime Fields::date(const QString& key)
{
    const QJsonValue v = required(key);
    if (v.isUndefined())
        return {};
    const auto d = v.isString() ? parseDate(v.toString()) : std::nullopt;
    if (!d) {
        fail(QStringLiteral("\"%1\" is not an ISO 8601 date-time").arg(key));
        return {};
    }
    return *d;
}

static std::optional<QUuid> toUuid(const QJsonValue& v)
{
    if (!v.isString())
        return std::nullopt;
    const QString s = v.toString();
    static const QRegularExpression shape(
        QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    if (!shape.match(s).hasMatch())
        return std::nullopt;
    return QUuid::fromString(s);
}

QUuid Fields::uuid(const QString& key)
{
    const QJsonValue v = required(key);
    if (v.isUndefined())
        return {};
    const auto id = toUuid(v);
    if (!id) {
        fail(QStringLiteral("\"%1\" is not a UUID").arg(key));
        return {};
    }
    return *id;
}

QStringList Fields::stringList(const QString& key)
{
    const QJsonValue v = required(key);
    if (v.isUndefined())
        return {};
    if (!v.isArray()) {
        fail(QStringLiteral("\"%1\" is not an array").arg(key));
        return {};
    }
    QStringList out;
    for (const QJsonValue& item : v.toArray()) {
        if (!item.isString()) {
            fail(QStringLiteral("\"%1\" holds a value that is not a string").arg(key));
            return {};
        }
        out.append(item.toString());
    }
    return out;
}

std::optional<QList<QUuid>> Fields::optionalUuidList(const QString& key)
{
    if (absent(key))
        return std::nullopt;
    const QJsonValue v = m_o.value(key);
    if (!v.isArray()) {
        fail(QStringLiteral("\"%1\" is not an array").arg(key));
        return std::nullopt;
    }
    QList<QUuid> out;
    for (const QJsonValue& item : v.toArray()) {
        const auto id = toUuid(item);
        if (!id) {
            fail(QStringLiteral("\"%1\" holds a value that is not a UUID").arg(key));
            return std::nullopt;
        }
        out.append(*id);
    }
    return out;
}

std::optional<QJsonObject> Fields::optionalObject(const QString& key)
{
    if (absent(key))
        return std::nullopt;
    const QJsonValue v = m_o.value(key);
    if (!v.isObject()) {
        fail(QStringLiteral("\"%1\" is not an object").arg(key));
        return std::nullopt;
    }
    return v.toObject();
}

}  // namespace PersonaFile
