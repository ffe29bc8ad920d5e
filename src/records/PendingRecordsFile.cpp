#include "PendingRecordsFile.h"

#include "RecordSchema.h"

#include "core/AppPaths.h"
#include "core/AtomicFile.h"
#include "core/FileReader.h"
#include "core/Log.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace {
constexpr int kFileMode = 0600;
// Far beyond any history left unsaved; a larger file is no file of ours.
constexpr qint64 kMaxFileBytes = 64LL * 1024 * 1024;

QString defaultStorePath()
{
    return AppPaths::quorvinDir() + QStringLiteral("/DashboardModel.sqlite");
}

QJsonValue optionalJson(const std::optional<QString>& s)
{
    return s ? QJsonValue(*s) : QJsonValue(QJsonValue::Null);
}

std::optional<QString> optionalText(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
}

QJsonObject toJson(const UsageRecord& r)
{
    return {{"id", RecordSchema::idText(r.id)},
            {"content", r.content},
            {"category", r.category},
            {"sourceApp", r.sourceApp},
            {"sourceAppBundleId", r.sourceAppBundleId},
            {"timestamp", r.timestamp.toMSecsSinceEpoch()},
            {"duration", r.duration},
            {"deviceId", r.deviceId},
            {"originalContent", optionalJson(r.originalContent)},
            {"skillId", optionalJson(r.skillId)},
            {"skillName", optionalJson(r.skillName)}};
}

UsageRecord fromJson(const QJsonObject& o)
{
    const auto text = [&o](const char* key) {
        const QJsonValue v = o.value(QLatin1String(key));
        return v.isString() ? v.toString() : QString();
    };
    UsageRecord r;
    r.id = QUuid::fromString(text("id"));
    r.content = text("content");
    r.category = text("category");
    r.sourceApp = text("sourceApp");
    r.sourceAppBundleId = text("sourceAppBundleId");
    if (const QJsonValue t = o.value(QLatin1String("timestamp")); t.isDouble())
        r.timestamp = QDateTime::fromMSecsSinceEpoch(qint64(t.toDouble()), Qt::UTC);
    r.duration = o.value(QLatin1String("duration")).toInt();
    r.deviceId = text("deviceId");
    r.originalContent = optionalText(o, "originalContent");
    r.skillId = optionalText(o, "skillId");
    r.skillName = optionalText(o, "skillName");
    return r;
}
}  // namespace

QStringList PendingRecordsFile::pathsFor(const QString& storePath)
{
    QStringList files{storePath + QStringLiteral(".pending.json")};
    if (QFileInfo(storePath).absoluteFilePath() == QFileInfo(defaultStorePath()).absoluteFilePath())
        files << AppPaths::appSupportPath(QStringLiteral("DashboardModel.pending.json"));
    return files;
}

bool PendingRecordsFile::anyKeptForDefaultStore()
{
    const QStringList files = pathsFor(defaultStorePath());
    return std::any_of(files.cbegin(), files.cend(), [](const QString& f) { return QFileInfo::exists(f); });
}

PendingRecordsFile::PendingRecordsFile(const QString& storePath)
    : m_paths(storePath.isEmpty() ? QStringList() : pathsFor(storePath))
{}

bool PendingRecordsFile::keep(const QList<UsageRecord>& records)
{
    QJsonArray list;
    for (const UsageRecord& r : records)
        list.append(toJson(r));
    const QByteArray data = QJsonDocument(QJsonObject{{"records", list}}).toJson(QJsonDocument::Compact);
    for (const QString& path : std::as_const(m_paths)) {
        QString error;
        if (path != m_paths.constFirst())
            AtomicFile::ensureDir(QFileInfo(path).absolutePath(), 0700);
        if (AtomicFile::write(path, data, &error, kFileMode)) {
            if (m_current != path)
                qCWarning(lcRecords).noquote() << "[Record] ⚠️ Unsaved records kept for the next start in" << path;
            m_current = path;
            return true;
        }
        qCWarning(lcRecords).noquote() << "[Record] ⚠️ Could not keep the unsaved records in" << path << ":"
                                       << error;
    }
    m_current.clear();
    return false;
}

QList<UsageRecord> PendingRecordsFile::read(bool* anyFile)
{
    QList<UsageRecord> out;
    *anyFile = false;
    for (const QString& path : std::as_const(m_paths)) {
        const FileReader::Result file = FileReader::read(path, kMaxFileBytes);
        if (file.status == FileReader::Status::missing)
            continue;
        *anyFile = true;
        const QJsonDocument doc = file.ok() ? QJsonDocument::fromJson(file.data) : QJsonDocument();
        if (!doc.object().value(QLatin1String("records")).isArray()) {
            const QString aside = AtomicFile::moveAside(path);
            qCWarning(lcRecords).noquote() << "[Record] ⚠️ The unsaved records' file cannot be read; kept as"
                                           << (aside.isEmpty() ? path : aside);
            continue;
        }
        for (const QJsonValue& v : doc.object().value(QLatin1String("records")).toArray())
            out.append(fromJson(v.toObject()));
        m_current = path;
    }
    return out;
}

void PendingRecordsFile::drop()
{
    for (const QString& path : std::as_const(m_paths))
        if (QFile::exists(path) && !QFile::remove(path))
            qCWarning(lcRecords).noquote() << "[Record] ⚠️ Could not remove the saved records' file" << path;
    m_current.clear();
}
