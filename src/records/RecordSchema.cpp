#include "RecordSchema.h"

#include "Sqlite.h"

#include "core/Log.h"

#include <QStringList>

#include <algorithm>

namespace {
const QStringList kUsageColumnList{"id",        "content",  "category", "sourceApp",       "sourceAppBundleId",
                                   "timestamp", "duration", "deviceId", "originalContent", "skillId",
                                   "skillName"};
const QStringList kQuotaColumnList{"deviceId", "usedSeconds", "resetDate", "lastUpdated"};

// %1: the migration builds the new table beside the old one.
const char* const kCreateUsage =
    "CREATE TABLE IF NOT EXISTS %1 ("
    " id TEXT NOT NULL,"
    " content TEXT NOT NULL,"
    " category TEXT NOT NULL,"
    " sourceApp TEXT NOT NULL,"
    " sourceAppBundleId TEXT NOT NULL,"
    " timestamp INTEGER NOT NULL,"
    " duration INTEGER NOT NULL DEFAULT 0,"
    " deviceId TEXT NOT NULL,"
    " originalContent TEXT,"
    " skillId TEXT,"
    " skillName TEXT)";
const char* const kCreateQuota =
    "CREATE TABLE IF NOT EXISTS QuotaRecord ("
    " deviceId TEXT NOT NULL,"
    " usedSeconds INTEGER NOT NULL DEFAULT 0,"
    " resetDate INTEGER NOT NULL,"
    " lastUpdated INTEGER NOT NULL)";
// Indexes add no column, so every build of the application still reads the file. The list's
// rows come from the device's time index alone, which covers what the list places them by.
const char* const kIndexes[] = {
    "CREATE INDEX IF NOT EXISTS UsageRecord_deviceTimeTab ON UsageRecord (deviceId, timestamp, skillId, category)",
    "DROP INDEX IF EXISTS UsageRecord_deviceTime",
    "CREATE INDEX IF NOT EXISTS UsageRecord_deviceCategoryTime ON UsageRecord (deviceId, category, timestamp)",
    "CREATE INDEX IF NOT EXISTS UsageRecord_deviceAppTime ON UsageRecord (deviceId, sourceAppBundleId, timestamp)",
    "CREATE INDEX IF NOT EXISTS UsageRecord_id ON UsageRecord (id)",
};

// What earlier builds searched.
const char* const kOldObjects[] = {
    "DROP TRIGGER IF EXISTS UsageRecordFolded_insert", "DROP TRIGGER IF EXISTS UsageRecordFolded_delete",
    "DROP TRIGGER IF EXISTS UsageRecordFolded_update", "DROP TABLE IF EXISTS UsageRecordFoldedChunk",
    "DROP TABLE IF EXISTS UsageRecordFoldLog",         "DROP TABLE IF EXISTS UsageRecordFoldRule",
};
const char* const kIndexNames[] = {"UsageRecord_deviceTimeTab", "UsageRecord_deviceCategoryTime",
                                   "UsageRecord_deviceAppTime", "UsageRecord_id"};

bool idIsUnique(SqliteDatabase& db)
{
    bool unique = false;
    SqliteStatement indexes = db.prepare("PRAGMA index_list(UsageRecord)");
    while (indexes.next())
        unique = unique || indexes.int64(2) != 0;
    return unique;
}

QStringList columnsOf(SqliteDatabase& db, const char* table)
{
    QStringList columns;
    SqliteStatement q = db.prepare(QByteArray("PRAGMA table_info(") + table + ')');
    while (q.next())
        columns << q.text(1);
    return columns;
}
}  // namespace

namespace RecordSchema {

const char* const kUsageColumns =
    "id, content, category, sourceApp, sourceAppBundleId, timestamp, duration, deviceId, originalContent,"
    " skillId, skillName";

QString idText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

QString whereOf(const UsageRecordFetchRequest& req, QVariantList* binds)
{
    QStringList where;
    const auto add = [&](const char* condition, const QVariant& value) {
        where << QLatin1String(condition);
        *binds << value;
    };
    if (req.deviceId)
        add("deviceId = ?", *req.deviceId);
    if (req.category)
        add("category = ?", *req.category);
    if (req.id)
        add("id = ?", idText(*req.id));
    if (req.from)
        add("timestamp >= ?", req.from->toMSecsSinceEpoch());
    if (req.until)
        add("timestamp < ?", req.until->toMSecsSinceEpoch());
    if (req.through)
        add("timestamp <= ?", req.through->toMSecsSinceEpoch());
    return where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "));
}

bool matches(SqliteDatabase& db, QString* error, bool* newer)
{
    SqliteStatement q = db.prepare("SELECT name FROM sqlite_master WHERE type = 'table'");
    QStringList tables;
    while (q.next())
        tables << q.text(0);
    if (q.failed()) {
        *error = q.error().message;
        return false;
    }
    // A later model adds attributes and keeps these: its store is whole, only not this build's.
    enum class Fit { same, later, other };
    const auto fit = [&](const char* table, const QStringList& model) {
        if (!tables.contains(QLatin1String(table)))
            return Fit::same;
        const QStringList columns = columnsOf(db, table);
        if (columns == model)
            return Fit::same;
        const bool keepsModel =
            std::all_of(model.begin(), model.end(), [&columns](const QString& c) { return columns.contains(c); });
        return keepsModel && columns.size() > model.size() ? Fit::later : Fit::other;
    };
    const Fit usage = fit("UsageRecord", kUsageColumnList);
    const Fit quota = fit("QuotaRecord", kQuotaColumnList);
    if (usage == Fit::same && quota == Fit::same)
        return true;
    const bool later = usage != Fit::other && quota != Fit::other;
    if (newer)
        *newer = later;
    const char* const table = usage != Fit::same ? "UsageRecord" : "QuotaRecord";
    *error = later ? QStringLiteral("the %1 table has attributes of a newer model than this one").arg(table)
                   : QStringLiteral("the %1 table has other attributes than this model").arg(table);
    return false;
}

bool create(SqliteDatabase& db, QString* error, bool withIndexes)
{
    if (!db.exec(QString::fromLatin1(kCreateUsage).arg(QLatin1String("UsageRecord"))) || !db.exec(kCreateQuota)) {
        *error = db.lastError().message;
        return false;
    }
    if (!withIndexes)
        return true;
    for (const char* sql : kIndexes) {
        if (!db.exec(sql)) {
            // Reads are only slower without them.
            qCWarning(lcRecords).noquote()
                << "[Record] ⚠️ Could not add an index to the store:" << db.lastError().message;
            break;
        }
    }
    return true;
}

void dropIdUniqueness(SqliteDatabase& db)
{
    if (!idIsUnique(db))
        return;
    const QString columns = QString::fromLatin1(kUsageColumns);
    const QStringList steps{
        QStringLiteral("DROP TABLE IF EXISTS UsageRecord_rebuilt"),
        QString::fromLatin1(kCreateUsage).arg(QLatin1String("UsageRecord_rebuilt")),
        QStringLiteral("INSERT INTO UsageRecord_rebuilt (%1) SELECT %1 FROM UsageRecord").arg(columns),
        QStringLiteral("DROP TABLE UsageRecord"),
        QStringLiteral("ALTER TABLE UsageRecord_rebuilt RENAME TO UsageRecord"),
    };
    SqliteTransaction tx(db);
    bool ok = tx.isActive();
    for (const QString& sql : steps)
        ok = ok && db.exec(sql);
    if (ok && tx.commit()) {
        qCInfo(lcRecords).noquote() << "[Record] Record ids no longer need to be unique; store updated";
        return;
    }
    // A repeated id is then refused for its own record only.
    qCWarning(lcRecords).noquote() << "[Record] ⚠️ Could not update the store's record table, keeping it as it is:"
                                   << db.lastError().message;
}

bool needsUpgrade(SqliteDatabase& db)
{
    QByteArray names;
    for (const char* name : kIndexNames)
        names += QByteArray(names.isEmpty() ? "'" : ", '") + name + '\'';
    const QByteArray sql = "SELECT (SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name IN (" + names +
                           ")) = " + QByteArray::number(std::size(kIndexNames)) +
                           " AND NOT EXISTS (SELECT 1 FROM sqlite_master WHERE name = 'UsageRecord_deviceTime'"
                           " OR name LIKE 'UsageRecordFold%')";
    return db.scalar(sql).value_or(0) == 0 || idIsUnique(db);
}

bool upgrade(SqliteDatabase& db, QString* error)
{
    dropIdUniqueness(db);
    if (!create(db, error))
        return false;
    SqliteTransaction tx(db, true);
    bool ok = tx.isActive();
    for (const char* sql : kOldObjects)
        ok = ok && db.exec(sql);
    if (!ok || !tx.commit()) {
        *error = db.lastError().message;
        return false;
    }
    return true;
}

}  // namespace RecordSchema
