#include "PersistenceController.h"
#include "PersistenceInternal.h"

#include "core/AppPaths.h"
#include "core/AtomicFile.h"
#include "core/Log.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

// New records a failed save left pending, kept in a file of their own until the store takes
// them: written after each failed save (so a quit or a crash loses none), read back by the next
// controller, removed once they are saved.

using namespace RecordStore;

namespace {
const char* const kPendingSuffix = ".pending.json";
const char* const kFallbackName = "DashboardModel.pending.json";
constexpr int kPendingFileMode = 0600;
// Far beyond any history left unsaved; a larger file is no file of ours.
constexpr qint64 kMaxPendingFileBytes = 64LL * 1024 * 1024;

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
    return {{"id", idText(r.id)},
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

// A record as it was kept; one missing a required value fails the store's validation as it
// would have at its first save.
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

namespace {
QString defaultStorePath()
{
    return AppPaths::quorvinDir() + QLatin1Char('/') + QLatin1String("DashboardModel.sqlite");
}

QStringList pendingFilesOf(const QString& storePath)
{
    QStringList files{storePath + QLatin1String(kPendingSuffix)};
    // The default store's folder may be the one that refuses writes; the Application Support
    // folder is another.
    if (QFileInfo(storePath).absoluteFilePath() == QFileInfo(defaultStorePath()).absoluteFilePath())
        files << AppPaths::appSupportPath(QLatin1String(kFallbackName));
    return files;
}
}  // namespace

QStringList PersistenceController::pendingRecordFiles() const
{
    return m_inMemory ? QStringList() : pendingFilesOf(m_path);
}

bool PersistenceController::hasKeptPendingRecords()
{
    const QStringList files = pendingFilesOf(defaultStorePath());
    return std::any_of(files.cbegin(), files.cend(), [](const QString& f) { return QFileInfo::exists(f); });
}

void PersistenceController::keepPendingInserts()
{
    if (m_pendingInserts.isEmpty())
        return;
    QJsonArray records;
    for (const UsageRecord& r : std::as_const(m_pendingInserts))
        records.append(toJson(r));
    const QByteArray data = QJsonDocument(QJsonObject{{"records", records}}).toJson(QJsonDocument::Compact);
    for (const QString& path : pendingRecordFiles()) {
        QString error;
        if (path != pendingRecordFiles().constFirst())
            AtomicFile::ensureDir(QFileInfo(path).absolutePath(), 0700);
        if (AtomicFile::write(path, data, &error, kPendingFileMode)) {
            if (m_keptPendingFile != path)
                qCWarning(lcRecords).noquote() << "[Record] ⚠️ Unsaved records kept for the next start in" << path;
            m_keptPendingFile = path;
            return;
        }
        qCWarning(lcRecords).noquote() << "[Record] ⚠️ Could not keep the unsaved records in" << path << ":"
                                       << error;
    }
    m_keptPendingFile.clear();
}

void PersistenceController::dropKeptPendingInserts()
{
    if (m_inMemory)
        return;
    for (const QString& path : pendingRecordFiles())
        if (QFile::exists(path) && !QFile::remove(path))
            qCWarning(lcRecords).noquote() << "[Record] ⚠️ Could not remove the saved records' file" << path;
    m_keptPendingFile.clear();
}

void PersistenceController::takeKeptPendingInserts()
{
    int taken = 0;
    bool anyFile = false;
    for (const QString& path : pendingRecordFiles()) {
        const QFileInfo info(path);
        if (!info.exists())
            continue;
        anyFile = true;
        QFile file(path);
        QJsonParseError parse{};
        QJsonDocument doc;
        if (info.isFile() && info.size() <= kMaxPendingFileBytes && file.open(QIODevice::ReadOnly))
            doc = QJsonDocument::fromJson(file.readAll(), &parse);
        file.close();
        if (!doc.isObject() || !doc.object().value(QLatin1String("records")).isArray()) {
            const QString aside = AtomicFile::moveAside(path);
            qCWarning(lcRecords).noquote() << "[Record] ⚠️ The unsaved records' file cannot be read; kept as"
                                           << (aside.isEmpty() ? path : aside);
            continue;
        }
        for (const QJsonValue& v : doc.object().value(QLatin1String("records")).toArray()) {
            const UsageRecord r = fromJson(v.toObject());
            // Saved already (the file outlived its save) or pending already: taken once.
            const bool pending = std::any_of(m_pendingInserts.cbegin(), m_pendingInserts.cend(),
                                             [&r](const UsageRecord& p) { return p.id == r.id; });
            if (pending)
                continue;
            if (!r.id.isNull()) {
                UsageRecordFetchRequest byId;
                byId.id = r.id;
                QString error;
                if (!fetchStored(byId, &error).isEmpty())
                    continue;
            }
            m_pendingInserts.append(r);
            ++taken;
        }
        m_keptPendingFile = path;
    }
    if (!anyFile)
        return;
    if (taken == 0) {
        if (!hasChanges())
            dropKeptPendingInserts();
        return;
    }
    qCInfo(lcRecords).noquote() << "[Record] Saving" << taken << "records kept from an earlier run";
    save();
}

void PersistenceController::saveBeforeQuit()
{
    if (!hasChanges())
        return;
    m_saveBusyMs = busyTimeoutMs;
    const bool saved = save();
    m_saveBusyMs = saveBusyTimeoutMs;
    if (saved)
        return;
    if (!m_pendingInserts.isEmpty())
        qCWarning(lcRecords).noquote() << "[Record] ⚠️" << m_pendingInserts.size()
                                       << "records could not be saved before quitting; kept in"
                                       << (m_keptPendingFile.isEmpty() ? QStringLiteral("no file") : m_keptPendingFile);
}
