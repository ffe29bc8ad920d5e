#include "PersistenceController.h"
#include "PersistenceInternal.h"

#include "core/Log.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

// The store's tables, the checks that a file is this store, and the upgrades of older files.

using namespace RecordStore;

namespace {
// Column lists in model order; the checks at open compare against these.
const QStringList kUsageColumns{"id",        "content",  "category", "sourceApp",       "sourceAppBundleId",
                                "timestamp", "duration", "deviceId", "originalContent", "skillId",
                                "skillName"};
const QStringList kQuotaColumns{"deviceId", "usedSeconds", "resetDate", "lastUpdated"};

// No uniqueness on id: the model has none, and with it one repeated id would refuse its record.
// %1 is the table's name (the migration builds the new table beside the old one).
const char* const kCreateUsage =
    "CREATE TABLE IF NOT EXISTS %1 ("
    " id TEXT NOT NULL,"
    " content TEXT NOT NULL,"
    " category TEXT NOT NULL,"
    " sourceApp TEXT NOT NULL,"
    " sourceAppBundleId TEXT NOT NULL,"
    " timestamp INTEGER NOT NULL,"  // milliseconds since the epoch, UTC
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
}  // namespace

bool PersistenceController::schemaMatches(QString* error)
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery q(db);
    // Reading the catalogue is what fails for a file that is no SQLite database.
    if (!q.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table'"))) {
        *error = q.lastError().text();
        return false;
    }
    QStringList tables;
    while (q.next())
        tables << q.value(0).toString();
    auto columnsOf = [&db](const QString& table) {
        QStringList cols;
        QSqlQuery c(db);
        if (c.exec(QStringLiteral("PRAGMA table_info(%1)").arg(table)))
            while (c.next())
                cols << c.value(1).toString();
        return cols;
    };
    if (tables.contains(QLatin1String("UsageRecord")) && columnsOf(QStringLiteral("UsageRecord")) != kUsageColumns) {
        *error = QStringLiteral("the UsageRecord table has other attributes than this model");
        return false;
    }
    if (tables.contains(QLatin1String("QuotaRecord")) && columnsOf(QStringLiteral("QuotaRecord")) != kQuotaColumns) {
        *error = QStringLiteral("the QuotaRecord table has other attributes than this model");
        return false;
    }
    return true;
}

bool PersistenceController::createSchema(QString* error)
{
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    for (const QString& sql :
         {QString::fromLatin1(kCreateUsage).arg(QLatin1String("UsageRecord")), QString::fromLatin1(kCreateQuota)}) {
        if (!q.exec(sql)) {
            *error = q.lastError().text();
            return false;
        }
    }
    return true;
}

void PersistenceController::createIndexes()
{
    // The pages read one device's records newest first, by category, by application and by id.
    // Indexes add no attribute, so every build of the application still reads the file.
    static const char* const kIndexes[] = {
        "CREATE INDEX IF NOT EXISTS UsageRecord_deviceTime ON UsageRecord (deviceId, timestamp)",
        "CREATE INDEX IF NOT EXISTS UsageRecord_deviceCategoryTime ON UsageRecord (deviceId, category, timestamp)",
        "CREATE INDEX IF NOT EXISTS UsageRecord_deviceAppTime ON UsageRecord (deviceId, sourceAppBundleId, timestamp)",
        "CREATE INDEX IF NOT EXISTS UsageRecord_id ON UsageRecord (id)",
    };
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    for (const char* sql : kIndexes) {
        if (!q.exec(QString::fromLatin1(sql))) {
            // Reads are only slower without them (a read-only file, for one).
            qCWarning(lcRecords).noquote()
                << "[Record] ⚠️ Could not add an index to the store:" << q.lastError().text();
            return;
        }
    }
}

void PersistenceController::dropIdUniqueness()
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery q(db);
    bool unique = false;
    if (q.exec(QStringLiteral("PRAGMA index_list(UsageRecord)")))
        while (q.next())
            unique = unique || q.value(QStringLiteral("unique")).toInt() != 0;
    if (!unique)
        return;
    // Stores written before kept id unique. Rebuild the table without that, in one transaction:
    // either every record is in the new table or the old one is left exactly as it was.
    const QString columns = kUsageColumns.join(QLatin1String(", "));
    const QStringList steps{
        QStringLiteral("DROP TABLE IF EXISTS UsageRecord_rebuilt"),
        QString::fromLatin1(kCreateUsage).arg(QLatin1String("UsageRecord_rebuilt")),
        QStringLiteral("INSERT INTO UsageRecord_rebuilt (%1) SELECT %1 FROM UsageRecord").arg(columns),
        QStringLiteral("DROP TABLE UsageRecord"),
        QStringLiteral("ALTER TABLE UsageRecord_rebuilt RENAME TO UsageRecord"),
    };
    bool ok = db.transaction();
    for (const QString& sql : steps)
        ok = ok && q.exec(sql);
    if (ok && db.commit()) {
        qCInfo(lcRecords).noquote() << "[Record] Record ids no longer need to be unique; store updated";
        return;
    }
    const QString error = q.lastError().isValid() ? q.lastError().text() : db.lastError().text();
    db.rollback();
    // The old table still serves; a repeated id is then refused for its own record only.
    qCWarning(lcRecords).noquote() << "[Record] ⚠️ Could not update the store's record table, keeping it as it is:"
                                   << error;
}
