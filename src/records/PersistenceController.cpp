#include "PersistenceController.h"

#include "core/AppPaths.h"
#include "core/AtomicFile.h"
#include "core/Graphemes.h"
#include "core/Log.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QScopeGuard>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <memory>

namespace {
PersistenceController* g_override = nullptr;
std::atomic<int> g_connectionSerial{0};

const char* const kStoreFileName = "DashboardModel.sqlite";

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

// SQLite's primary result codes for a statement refused because of the row it writes; any other
// failure (busy, full, read-only, I/O) is the store's, and the whole save is retried later.
bool isRefusalOfTheRow(const QSqlError& e)
{
    bool ok = false;
    const int code = e.nativeErrorCode().toInt(&ok) & 0xff;
    constexpr int kTooBig = 18, kConstraint = 19, kMismatch = 20;
    return ok && (code == kTooBig || code == kConstraint || code == kMismatch);
}

QString idText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

QVariant optionalText(const std::optional<QString>& s)
{
    return s ? QVariant(*s) : QVariant(QMetaType(QMetaType::QString));
}

// Reads records straight from SQLite's rows: the texts as UTF-8, and the attributes that repeat
// from record to record (category, application, device, skill) shared between the records
// instead of one copy each.
class RowReader {
public:
    UsageRecord read(sqlite3_stmt* row)
    {
        UsageRecord r;
        r.id = QUuid::fromString(QAnyStringView(utf8(row, 0)));
        r.content = text(row, 1);
        r.category = shared(row, 2);
        r.sourceApp = shared(row, 3);
        r.sourceAppBundleId = shared(row, 4);
        r.timestamp = QDateTime::fromMSecsSinceEpoch(sqlite3_column_int64(row, 5), Qt::UTC);
        r.duration = sqlite3_column_int(row, 6);
        r.deviceId = shared(row, 7);
        if (sqlite3_column_type(row, 8) != SQLITE_NULL)
            r.originalContent = text(row, 8);
        if (sqlite3_column_type(row, 9) != SQLITE_NULL)
            r.skillId = shared(row, 9);
        if (sqlite3_column_type(row, 10) != SQLITE_NULL)
            r.skillName = shared(row, 10);
        return r;
    }

private:
    static QUtf8StringView utf8(sqlite3_stmt* row, int column)
    {
        const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(row, column));
        return bytes ? QUtf8StringView(bytes, sqlite3_column_bytes(row, column)) : QUtf8StringView();
    }
    // Empty texts come back as empty, not null, so a stored "" stays a set value.
    static QString text(sqlite3_stmt* row, int column)
    {
        const QUtf8StringView v = utf8(row, column);
        QString s = v.isEmpty() ? QString(QLatin1String("")) : QString::fromUtf8(v.data(), v.size());
        return s;
    }
    QString shared(sqlite3_stmt* row, int column)
    {
        const QUtf8StringView v = utf8(row, column);
        // A key that borrows SQLite's bytes for the lookup only.
        const QByteArray key = QByteArray::fromRawData(v.data(), v.size());
        const auto it = m_seen.constFind(key);
        if (it != m_seen.constEnd())
            return *it;
        QString s = text(row, column);
        if (m_seen.size() < kMaxShared)
            m_seen.insert(QByteArray(v.data(), v.size()), s);
        return s;
    }

    static constexpr int kMaxShared = 4096;
    QHash<QByteArray, QString> m_seen;
};

bool matches(const UsageRecord& r, const UsageRecordFetchRequest& req)
{
    if (req.deviceId && r.deviceId != *req.deviceId)
        return false;
    if (req.category && r.category != *req.category)
        return false;
    if (req.id && r.id != *req.id)
        return false;
    if (req.from && r.timestamp < *req.from)
        return false;
    if (req.until && !(r.timestamp < *req.until))
        return false;
    if (req.through && *req.through < r.timestamp)
        return false;
    return true;
}

// The WHERE part of a request (empty when it filters nothing), its values appended to binds in
// the order of their placeholders.
QString whereOf(const UsageRecordFetchRequest& req, QVariantList* binds)
{
    QStringList where;
    if (req.deviceId) {
        where << QStringLiteral("deviceId = ?");
        *binds << *req.deviceId;
    }
    if (req.category) {
        where << QStringLiteral("category = ?");
        *binds << *req.category;
    }
    if (req.id) {
        where << QStringLiteral("id = ?");
        *binds << idText(*req.id);
    }
    if (req.from) {
        where << QStringLiteral("timestamp >= ?");
        *binds << req.from->toMSecsSinceEpoch();
    }
    if (req.until) {
        where << QStringLiteral("timestamp < ?");
        *binds << req.until->toMSecsSinceEpoch();
    }
    if (req.through) {
        where << QStringLiteral("timestamp <= ?");
        *binds << req.through->toMSecsSinceEpoch();
    }
    return where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "));
}

// The connection's own SQLite handle, for what QtSql does not offer (functions of our own).
sqlite3* nativeHandle(const QSqlDatabase& db)
{
    const QVariant v = db.driver() ? db.driver()->handle() : QVariant();
    if (!v.isValid() || qstrcmp(v.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3* const*>(v.constData());
}

const char* const kCharacterFunction = "orlune_characters";

void characterFunction(sqlite3_context* context, int, sqlite3_value** args)
{
    const unsigned char* text = sqlite3_value_text(args[0]);
    const int bytes = sqlite3_value_bytes(args[0]);
    sqlite3_result_int64(context, text ? Graphemes::countUtf8(reinterpret_cast<const char*>(text), bytes) : 0);
}

// The file keeps the sums of each device's records beside them, so the overview does not read
// every text of the store. Plain SQL triggers keep the counts and durations, so every writer of
// the file (an older build, a tool) keeps them right. Counting characters needs our own function,
// which other connections lack, so the triggers only log each text that comes or goes, and the
// log is folded into the sums by this controller as it writes; until then readers add the log.
// The sums are trusted only while our three triggers stand as written and the sums were made
// under the counting rule of this build; otherwise they are rebuilt when the store opens.
const int kCharacterRule = 1;  // raise when the character count changes
const char* const kSumTables[] = {
    "CREATE TABLE IF NOT EXISTS UsageRecordSums (deviceId TEXT PRIMARY KEY, records INTEGER NOT NULL,"
    " characters INTEGER NOT NULL, durations INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS UsageRecordAppSums (deviceId TEXT NOT NULL, sourceAppBundleId TEXT NOT NULL,"
    " records INTEGER NOT NULL, PRIMARY KEY (deviceId, sourceAppBundleId))",
    "CREATE TABLE IF NOT EXISTS UsageRecordTextLog (deviceId TEXT NOT NULL, sign INTEGER NOT NULL, content TEXT)",
    "CREATE TABLE IF NOT EXISTS UsageRecordSumsRule (rule INTEGER NOT NULL)",
};
// No upsert, so SQLite builds older than that still read the file's schema.
#define ORLUNE_ADD_NEW                                                                           \
    " INSERT OR IGNORE INTO UsageRecordSums VALUES (new.deviceId, 0, 0, 0);"                     \
    " UPDATE UsageRecordSums SET records = records + 1, durations = durations + new.duration"    \
    " WHERE deviceId = new.deviceId;"                                                            \
    " INSERT OR IGNORE INTO UsageRecordAppSums VALUES (new.deviceId, new.sourceAppBundleId, 0);" \
    " UPDATE UsageRecordAppSums SET records = records + 1"                                       \
    " WHERE deviceId = new.deviceId AND sourceAppBundleId = new.sourceAppBundleId;"              \
    " INSERT INTO UsageRecordTextLog VALUES (new.deviceId, 1, new.content);"
#define ORLUNE_REMOVE_OLD                                                                            \
    " UPDATE UsageRecordSums SET records = records - 1, durations = durations - old.duration"        \
    " WHERE deviceId = old.deviceId;"                                                                \
    " UPDATE UsageRecordAppSums SET records = records - 1"                                           \
    " WHERE deviceId = old.deviceId AND sourceAppBundleId = old.sourceAppBundleId;"                  \
    " DELETE FROM UsageRecordAppSums"                                                                \
    " WHERE deviceId = old.deviceId AND sourceAppBundleId = old.sourceAppBundleId AND records <= 0;" \
    " INSERT INTO UsageRecordTextLog VALUES (old.deviceId, -1, old.content);"
struct SumTrigger {
    const char* name;
    const char* sql;
};
const SumTrigger kSumTriggers[] = {
    {"UsageRecordSums_insert",
     "CREATE TRIGGER UsageRecordSums_insert AFTER INSERT ON UsageRecord BEGIN" ORLUNE_ADD_NEW " END"},
    {"UsageRecordSums_delete",
     "CREATE TRIGGER UsageRecordSums_delete AFTER DELETE ON UsageRecord BEGIN" ORLUNE_REMOVE_OLD " END"},
    {"UsageRecordSums_update",
     "CREATE TRIGGER UsageRecordSums_update AFTER UPDATE OF content, duration, deviceId, sourceAppBundleId"
     " ON UsageRecord BEGIN" ORLUNE_REMOVE_OLD ORLUNE_ADD_NEW " END"},
};
#undef ORLUNE_ADD_NEW
#undef ORLUNE_REMOVE_OLD

// One value: whether the triggers stand exactly as written and the sums follow this rule.
QString sumsHoldQuery()
{
    QStringList triggers;
    for (const SumTrigger& t : kSumTriggers)
        triggers << QStringLiteral("(name = '%1' AND sql = '%2')")
                        .arg(QLatin1String(t.name), QString::fromLatin1(t.sql).replace(u'\'', QLatin1String("''")));
    return QStringLiteral(
               "SELECT (SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger' AND (%1)) = %2"
               " AND (SELECT group_concat(rule) FROM UsageRecordSumsRule) = '%3'")
        .arg(triggers.join(QLatin1String(" OR ")))
        .arg(std::size(kSumTriggers))
        .arg(kCharacterRule);
}

// A device's sums over all its records are the file's; a time range, a category or an id is
// counted from the records.
bool fileSumsCover(const UsageRecordFetchRequest& req)
{
    return req.deviceId && !req.category && !req.from && !req.until && !req.through && !req.id;
}
}  // namespace

PersistenceController& PersistenceController::shared()
{
    if (g_override)
        return *g_override;
    static PersistenceController* instance = new PersistenceController(false);
    return *instance;
}

void PersistenceController::setSharedOverride(PersistenceController* controller)
{
    g_override = controller;
}

QString PersistenceController::storeURL()
{
    const QString dir = AppPaths::quorvinDir();
    QDir().mkpath(dir);  // a failure shows when the store cannot be opened
    return dir + QLatin1Char('/') + QLatin1String(kStoreFileName);
}

PersistenceController::PersistenceController(bool inMemory, QObject* parent)
    : QObject(parent), m_path(inMemory ? QStringLiteral(":memory:") : storeURL()), m_inMemory(inMemory)
{
    open();
}

PersistenceController::PersistenceController(const QString& storePath, QObject* parent)
    : QObject(parent), m_path(storePath)
{
    open();
}

PersistenceController::~PersistenceController()
{
    if (g_override == this)
        g_override = nullptr;
    {
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        if (db.isValid())
            db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
}

void PersistenceController::open()
{
    m_connection = QStringLiteral("orlune-records-%1").arg(++g_connectionSerial);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    const bool existed = !m_inMemory && QFile::exists(m_path);
    if (!m_inMemory)
        QDir().mkpath(QFileInfo(m_path).absolutePath());
    db.setDatabaseName(m_path);
    QString error;
    bool ok = db.open();
    if (!ok)
        error = db.lastError().text();
    if (ok && existed && !schemaMatches(&error))
        ok = false;
    if (ok && existed)
        dropIdUniqueness();
    if (ok && !createSchema(&error))
        ok = false;
    if (ok)
        createIndexes();
    if (ok)
        prepareFileSums();
    if (!ok) {
        db.close();
        m_loaded = false;
        m_unreadableFile = existed;
        m_lastError = error;
        qCWarning(lcRecords).noquote()
            << "CoreData error: " + error + QStringLiteral(", {path: %1}").arg(m_path) +
                   (existed ? QStringLiteral(" - the file is kept and moved aside before the first save") : QString());
        return;
    }
    m_loaded = true;
}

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

bool PersistenceController::registerCharacterFunction(QString* error)
{
    sqlite3* handle = nativeHandle(QSqlDatabase::database(m_connection, false));
    if (!handle) {
        *error = QStringLiteral("the store's driver offers no SQLite connection");
        return false;
    }
    if (sqlite3_create_function_v2(handle, kCharacterFunction, 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                   &characterFunction, nullptr, nullptr, nullptr) != SQLITE_OK) {
        *error = QString::fromUtf8(sqlite3_errmsg(handle));
        return false;
    }
    return true;
}

void PersistenceController::prepareFileSums()
{
    m_fileSums = false;
    QString error;
    if (!registerCharacterFunction(&error)) {
        qCWarning(lcRecords).noquote() << "[Record] ⚠️ The store cannot count characters:" << error;
        return;
    }
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery q(db);
    const bool hold = q.exec(sumsHoldQuery()) && q.next() && q.value(0).toBool();
    q.finish();
    if (!hold) {
        // A store from before the sums, one whose triggers another writer took away, or sums of
        // another counting rule: counted afresh, once.
        if (!rebuildFileSums(&error)) {
            // A read-only file, for one: the statistics count from the records.
            qCWarning(lcRecords).noquote() << "[Record] ⚠️ Could not keep the store's sums:" << error;
            return;
        }
        qCInfo(lcRecords).noquote() << "[Record] Store sums counted afresh";
    } else if (q.exec(QStringLiteral("SELECT EXISTS (SELECT 1 FROM UsageRecordTextLog)")) && q.next() &&
               q.value(0).toBool()) {
        // Texts another writer logged. Should folding fail now, readers add the log meanwhile.
        q.finish();
        if (q.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
            if (foldTextLog(&error))
                q.exec(QStringLiteral("COMMIT"));
            else
                q.exec(QStringLiteral("ROLLBACK"));
        }
    }
    m_fileSums = true;
}

bool PersistenceController::rebuildFileSums(QString* error)
{
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    QStringList steps;
    for (const SumTrigger& t : kSumTriggers)
        steps << QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(QLatin1String(t.name));
    for (const char* sql : kSumTables)
        steps << QString::fromLatin1(sql);
    steps << QStringLiteral("DELETE FROM UsageRecordSums") << QStringLiteral("DELETE FROM UsageRecordAppSums")
          << QStringLiteral("DELETE FROM UsageRecordTextLog") << QStringLiteral("DELETE FROM UsageRecordSumsRule")
          << QStringLiteral(
                 "INSERT INTO UsageRecordSums SELECT deviceId, COUNT(*), COALESCE(SUM(%1(content)), 0),"
                 " COALESCE(SUM(duration), 0) FROM UsageRecord GROUP BY deviceId")
                 .arg(QLatin1String(kCharacterFunction))
          << QStringLiteral(
                 "INSERT INTO UsageRecordAppSums SELECT deviceId, sourceAppBundleId, COUNT(*)"
                 " FROM UsageRecord GROUP BY deviceId, sourceAppBundleId");
    for (const SumTrigger& t : kSumTriggers)
        steps << QString::fromLatin1(t.sql);
    steps << QStringLiteral("INSERT INTO UsageRecordSumsRule VALUES (%1)").arg(kCharacterRule);
    // One transaction, taken for writing from the start: the sums and the triggers come together,
    // with no write of another connection between them.
    if (!q.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
        *error = q.lastError().text();
        return false;
    }
    for (const QString& sql : std::as_const(steps)) {
        if (!q.exec(sql)) {
            *error = q.lastError().text();
            q.exec(QStringLiteral("ROLLBACK"));
            return false;
        }
    }
    if (!q.exec(QStringLiteral("COMMIT"))) {
        *error = q.lastError().text();
        q.exec(QStringLiteral("ROLLBACK"));
        return false;
    }
    return true;
}

bool PersistenceController::foldTextLog(QString* error)
{
    // Inside the caller's write transaction; a savepoint, so a fold that fails halfway leaves the
    // log and the sums as they were (and the caller's own writes stand).
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    if (!q.exec(QStringLiteral("SAVEPOINT orlune_fold"))) {
        *error = q.lastError().text();
        return false;
    }
    const bool ok =
        q.exec(
            QStringLiteral("UPDATE UsageRecordSums SET characters = characters + (SELECT COALESCE(SUM(l.sign * "
                           "%1(l.content)), 0) FROM UsageRecordTextLog l WHERE l.deviceId = UsageRecordSums.deviceId)"
                           " WHERE deviceId IN (SELECT deviceId FROM UsageRecordTextLog)")
                .arg(QLatin1String(kCharacterFunction))) &&
        q.exec(QStringLiteral("DELETE FROM UsageRecordTextLog"));
    if (!ok) {
        *error = q.lastError().text();
        q.exec(QStringLiteral("ROLLBACK TO orlune_fold"));
    }
    q.exec(QStringLiteral("RELEASE orlune_fold"));
    return ok;
}

bool PersistenceController::fileSumsHold()
{
    if (!m_fileSums)
        return false;
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    if (q.exec(sumsHoldQuery()) && q.next() && q.value(0).toBool())
        return true;
    // Until the store is opened again, which counts them afresh.
    m_fileSums = false;
    qCWarning(lcRecords).noquote()
        << "[Record] ⚠️ Another writer changed how the store keeps its sums; counting from the records";
    return false;
}

std::optional<UsageTotals> PersistenceController::totalsFromFileSums(const UsageRecordFetchRequest& req, QString* error)
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    // One read transaction: the check and the sums see the same state of the file.
    if (!db.transaction())
        return std::nullopt;
    std::optional<UsageTotals> out;
    if (fileSumsHold()) {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        q.prepare(QStringLiteral("SELECT COALESCE(SUM(records), 0), COALESCE(SUM(characters), 0) + (SELECT"
                                 " COALESCE(SUM(sign * %1(content)), 0) FROM UsageRecordTextLog WHERE deviceId = ?),"
                                 " COALESCE(SUM(durations), 0) FROM UsageRecordSums WHERE deviceId = ?")
                      .arg(QLatin1String(kCharacterFunction)));
        q.addBindValue(*req.deviceId);
        q.addBindValue(*req.deviceId);
        if (q.exec() && q.next())
            out = UsageTotals{q.value(0).toLongLong(), q.value(1).toLongLong(), q.value(2).toLongLong()};
        else
            *error = q.lastError().text();
    }
    db.commit();
    return out;
}

bool PersistenceController::reopenFresh(QString* error)
{
    {
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        if (db.isValid())
            db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
    if (m_unreadableFile) {
        const QString aside = AtomicFile::moveAside(m_path);
        if (aside.isEmpty()) {
            *error = QStringLiteral("cannot move the unreadable store %1 aside").arg(m_path);
            m_connection = QStringLiteral("orlune-records-%1").arg(++g_connectionSerial);
            return false;
        }
        qCWarning(lcRecords).noquote() << "[Record] ⚠️ Kept the unreadable store as" << aside;
        m_unreadableFile = false;
    }
    open();
    if (!m_loaded)
        *error = m_lastError;
    return m_loaded;
}

void PersistenceController::insert(const UsageRecord& record)
{
    m_pendingInserts.append(record);
}

bool PersistenceController::hasChanges() const
{
    return !m_pendingInserts.isEmpty() || !m_pendingUpdates.isEmpty() || !m_pendingDeletes.isEmpty();
}

bool PersistenceController::save()
{
    if (!hasChanges())
        return true;
    bool allSaved = true;
    auto report = [this, &allSaved](const QString& error) {
        m_lastError = error;
        allSaved = false;
        qCWarning(lcRecords).noquote() << "CoreData save error: " + error + QStringLiteral(", {}");
    };
    // A record that can never be saved leaves the pending changes with its error: kept there, it
    // would fail every later save and take every later record with it.
    m_pendingInserts.removeIf([&report](const UsageRecord& r) {
        const QString missing = r.missingRequiredAttribute();
        if (missing.isEmpty())
            return false;
        report(QStringLiteral("The operation couldn't be completed. (validation error: %1 is a required value.)")
                   .arg(missing));
        return true;
    });
    if (!hasChanges())
        return false;
    QString error;
    // The store itself failing keeps everything pending for the next save.
    if (!m_loaded && !reopenFresh(&error)) {
        report(error);
        return false;
    }

    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (!db.transaction()) {
        report(db.lastError().text());
        return false;
    }
    QSqlQuery q(db);
    // Runs one statement of the save. A refusal of that row drops just that change; any other
    // failure ends the save with every change still pending.
    bool storeFailed = false;
    auto run = [&](const char* what) {
        if (q.exec())
            return true;
        if (isRefusalOfTheRow(q.lastError())) {
            report(QStringLiteral("%1 refused by the store: %2").arg(QLatin1String(what), q.lastError().text()));
        } else {
            storeFailed = true;
            error = q.lastError().text();
        }
        return false;
    };
    QList<UsageRecord> refusedInserts;
    for (const UsageRecord& r : std::as_const(m_pendingInserts)) {
        if (storeFailed)
            break;
        q.prepare(
            QStringLiteral("INSERT INTO UsageRecord (id, content, category, sourceApp, sourceAppBundleId, timestamp,"
                           " duration, deviceId, originalContent, skillId, skillName) VALUES (?,?,?,?,?,?,?,?,?,?,?)"));
        q.addBindValue(idText(r.id));
        q.addBindValue(r.content);
        q.addBindValue(r.category);
        q.addBindValue(r.sourceApp);
        q.addBindValue(r.sourceAppBundleId);
        q.addBindValue(r.timestamp.toMSecsSinceEpoch());
        q.addBindValue(r.duration);
        q.addBindValue(r.deviceId);
        q.addBindValue(optionalText(r.originalContent));
        q.addBindValue(optionalText(r.skillId));
        q.addBindValue(optionalText(r.skillName));
        if (!run("a new record") && !storeFailed)
            refusedInserts.append(r);
    }
    for (auto it = m_pendingUpdates.constBegin(); !storeFailed && it != m_pendingUpdates.constEnd(); ++it) {
        q.prepare(QStringLiteral("UPDATE UsageRecord SET content = ? WHERE id = ?"));
        q.addBindValue(it.value());
        q.addBindValue(idText(it.key()));
        run("a changed record");
    }
    for (const QUuid& id : std::as_const(m_pendingDeletes)) {
        if (storeFailed)
            break;
        q.prepare(QStringLiteral("DELETE FROM UsageRecord WHERE id = ?"));
        q.addBindValue(idText(id));
        run("a deletion");
    }
    if (!storeFailed && m_fileSums) {
        // The texts this save logged (and any another writer left) go into the file's sums with
        // the records. Should that fail, the log stays and readers add it.
        QString foldError;
        if (!foldTextLog(&foldError))
            qCWarning(lcRecords).noquote() << "[Record] ⚠️ Could not update the store's sums:" << foldError;
    }
    if (storeFailed || !db.commit()) {
        if (!storeFailed)
            error = db.lastError().text();
        db.rollback();
        report(error);
        return false;
    }
    const bool wroteSomething =
        refusedInserts.size() < m_pendingInserts.size() || !m_pendingUpdates.isEmpty() || !m_pendingDeletes.isEmpty();
    if (refusedInserts.isEmpty()) {
        keepTrackOfSaved(m_pendingInserts, !m_pendingUpdates.isEmpty() || !m_pendingDeletes.isEmpty());
    } else {
        QList<UsageRecord> written = m_pendingInserts;
        written.removeIf([&refusedInserts](const UsageRecord& r) { return refusedInserts.contains(r); });
        keepTrackOfSaved(written, !m_pendingUpdates.isEmpty() || !m_pendingDeletes.isEmpty());
    }
    m_pendingInserts.clear();
    m_pendingUpdates.clear();
    m_pendingDeletes.clear();
    if (allSaved)
        m_lastError.clear();
    if (wroteSomething)
        Q_EMIT didSave();
    return allSaved;
}

QList<UsageRecord> PersistenceController::fetchStored(const UsageRecordFetchRequest& req, QString* error)
{
    if (!m_loaded) {
        *error = notLoadedError();
        return {};
    }
    QVariantList binds;
    QString sql = QStringLiteral(
                      "SELECT id, content, category, sourceApp, sourceAppBundleId, timestamp, duration, deviceId,"
                      " originalContent, skillId, skillName FROM UsageRecord") +
                  whereOf(req, &binds);
    // Equal timestamps keep the order the rows were written in.
    sql += req.newestFirst ? QStringLiteral(" ORDER BY timestamp DESC, rowid ASC")
                           : QStringLiteral(" ORDER BY timestamp ASC, rowid ASC");
    // Pending changes could move rows across a limit or an offset, so these apply in the store
    // only when there are none.
    if ((req.limit > 0 || req.offset > 0) && !hasChanges())
        sql += QStringLiteral(" LIMIT %1 OFFSET %2").arg(req.limit > 0 ? req.limit : -1).arg(qMax(0, req.offset));
    // SQLite's own interface: rows are read once, in order, without a value object per column.
    sqlite3* handle = nativeHandle(QSqlDatabase::database(m_connection, false));
    if (!handle) {
        *error = QStringLiteral("the store's driver offers no SQLite connection");
        return {};
    }
    const QByteArray statement = sql.toUtf8();
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(handle, statement.constData(), int(statement.size()), &raw, nullptr) != SQLITE_OK) {
        *error = QString::fromUtf8(sqlite3_errmsg(handle));
        return {};
    }
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> query(raw, &sqlite3_finalize);
    for (int i = 0; i < int(binds.size()); ++i) {
        const QVariant& b = binds.at(i);
        if (b.typeId() == QMetaType::QString) {
            const QString text = b.toString();
            sqlite3_bind_text16(raw, i + 1, text.utf16(), int(text.size() * sizeof(char16_t)), SQLITE_TRANSIENT);
        } else {
            sqlite3_bind_int64(raw, i + 1, b.toLongLong());
        }
    }
    QList<UsageRecord> out;
    RowReader reader;
    int rc;
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW)
        out.append(reader.read(raw));
    if (rc != SQLITE_DONE) {
        *error = QString::fromUtf8(sqlite3_errmsg(handle));
        return {};
    }
    return out;
}

QList<UsageRecord> PersistenceController::fetch(const UsageRecordFetchRequest& req, QString* error)
{
    QString err;
    QList<UsageRecord> stored = fetchStored(req, &err);
    if (!err.isEmpty()) {
        if (error)
            *error = err;
        return {};
    }
    // The store already sorted and limited the rows.
    if (!hasChanges())
        return stored;
    // The unsaved changes are part of what a reader sees.
    QList<UsageRecord> out;
    out.reserve(stored.size() + m_pendingInserts.size());
    for (UsageRecord& r : stored) {
        if (m_pendingDeletes.contains(r.id))
            continue;
        if (const auto it = m_pendingUpdates.constFind(r.id); it != m_pendingUpdates.constEnd())
            r.content = it.value();
        out.append(std::move(r));
    }
    for (UsageRecord r : std::as_const(m_pendingInserts)) {
        if (m_pendingDeletes.contains(r.id))
            continue;
        if (const auto it = m_pendingUpdates.constFind(r.id); it != m_pendingUpdates.constEnd())
            r.content = it.value();
        if (matches(r, req))
            out.append(std::move(r));
    }
    std::stable_sort(out.begin(), out.end(), [&req](const UsageRecord& a, const UsageRecord& b) {
        return req.newestFirst ? b.timestamp < a.timestamp : a.timestamp < b.timestamp;
    });
    if (req.offset > 0)
        out.remove(0, qMin<qsizetype>(req.offset, out.size()));
    if (req.limit > 0 && out.size() > req.limit)
        out.resize(req.limit);
    return out;
}

std::optional<UsageTotals> PersistenceController::totals(const UsageRecordFetchRequest& req, QString* error)
{
    if (hasChanges())
        return std::nullopt;
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return std::nullopt;
    };
    if (!m_loaded)
        return fail(notLoadedError());
    if (fileSumsCover(req) && m_fileSums) {
        QString why;
        if (std::optional<UsageTotals> kept = totalsFromFileSums(req, &why))
            return kept;
        if (!why.isEmpty())
            return fail(why);
    }
    // Read before the sums are computed, so sums kept under this version are never older than it.
    if (keptTotalsValid()) {
        for (const KeptTotals& kept : std::as_const(m_keptTotals))
            if (kept.request == req)
                return kept.totals;
    }
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QVariantList binds;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    QString where = whereOf(req, &binds);
    // Every record of a device (no time range) is read faster in the table's own order than
    // through the index; "+" keeps SQLite from taking the index.
    if (!req.from && !req.until && !req.through && !req.id)
        where.replace(QLatin1String("deviceId = ?"), QLatin1String("+deviceId = ?"));
    q.prepare(QStringLiteral("SELECT COUNT(*), COALESCE(SUM(%1(content)), 0), COALESCE(SUM(duration), 0)"
                             " FROM UsageRecord")
                  .arg(QLatin1String(kCharacterFunction)) +
              where);
    for (const QVariant& b : std::as_const(binds))
        q.addBindValue(b);
    if (!q.exec() || !q.next())
        return fail(q.lastError().text());
    const UsageTotals totals{q.value(0).toLongLong(), q.value(1).toLongLong(), q.value(2).toLongLong()};
    constexpr int kKeptRequests = 16;  // the overview asks one a day; days roll over
    if (m_keptTotals.size() >= kKeptRequests)
        m_keptTotals.removeFirst();
    m_keptTotals.append({req, totals});
    return totals;
}

std::optional<qint64> PersistenceController::count(const UsageRecordFetchRequest& req, QString* error)
{
    if (hasChanges())
        return std::nullopt;
    if (!m_loaded) {
        if (error)
            *error = notLoadedError();
        return std::nullopt;
    }
    QVariantList binds;
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT COUNT(*) FROM UsageRecord") + whereOf(req, &binds));
    for (const QVariant& b : std::as_const(binds))
        q.addBindValue(b);
    if (!q.exec() || !q.next()) {
        if (error)
            *error = q.lastError().text();
        return std::nullopt;
    }
    return q.value(0).toLongLong();
}

QString PersistenceController::notLoadedError() const
{
    return m_lastError.isEmpty() ? QStringLiteral("no store is loaded")
                                 : QStringLiteral("no store is loaded: ") + m_lastError;
}

bool PersistenceController::keptTotalsValid()
{
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    const qint64 version = q.exec(QStringLiteral("PRAGMA data_version")) && q.next() ? q.value(0).toLongLong() : -1;
    if (version < 0 || version != m_keptDataVersion) {
        // Another connection committed (or the version cannot be read): nothing kept holds.
        m_keptTotals.clear();
        m_keptDataVersion = version;
        return false;
    }
    return true;
}

void PersistenceController::keepTrackOfSaved(const QList<UsageRecord>& inserted, bool changedOrDeleted)
{
    if (m_keptTotals.isEmpty())
        return;
    if (changedOrDeleted) {
        m_keptTotals.clear();
        return;
    }
    for (const UsageRecord& r : inserted) {
        // The file keeps what SQLite makes of the text; for text that is not well-formed UTF-16
        // that may differ from Qt's UTF-8, so the sums are counted afresh then.
        if (!r.content.isValidUtf16()) {
            m_keptTotals.clear();
            return;
        }
        std::optional<qint64> characters;
        for (KeptTotals& kept : m_keptTotals) {
            if (!matches(r, kept.request))
                continue;
            if (!characters) {
                const QByteArray utf8 = r.content.toUtf8();
                characters = Graphemes::countUtf8(utf8.constData(), utf8.size());
            }
            kept.totals.records += 1;
            kept.totals.characters += *characters;
            kept.totals.durations += r.duration;
        }
    }
}

std::optional<QList<UsageAppGroup>> PersistenceController::appGroups(const UsageRecordFetchRequest& req, QString* error)
{
    if (hasChanges())
        return std::nullopt;
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return std::nullopt;
    };
    if (!m_loaded)
        return fail(notLoadedError());
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QVariantList binds;
    const QString where = whereOf(req, &binds);
    struct Group {
        UsageAppGroup group;
        qint64 newest = 0;
        qint64 newestRow = 0;
    };
    QList<Group> found;
    // The file's per-application counts, when they hold, in one read transaction with the
    // newest records looked up below.
    const bool reading = fileSumsCover(req) && m_fileSums && db.transaction();
    const auto endReading = qScopeGuard([&] {
        if (reading)
            db.commit();
    });
    if (reading && fileSumsHold()) {
        QSqlQuery counts(db);
        counts.setForwardOnly(true);
        counts.prepare(QStringLiteral(
            "SELECT sourceAppBundleId, records FROM UsageRecordAppSums WHERE deviceId = ? AND records > 0"));
        counts.addBindValue(*req.deviceId);
        if (!counts.exec())
            return fail(counts.lastError().text());
        while (counts.next()) {
            Group g;
            g.group.bundleId = counts.value(0).toString();
            if (g.group.bundleId.isNull())
                g.group.bundleId = QLatin1String("");
            g.group.count = counts.value(1).toLongLong();
            found.append(g);
        }
        QSqlQuery latest(db);
        latest.setForwardOnly(true);
        latest.prepare(
            QStringLiteral("SELECT MAX(timestamp) FROM UsageRecord WHERE deviceId = ? AND sourceAppBundleId = ?"));
        for (Group& g : found) {
            latest.addBindValue(*req.deviceId);
            latest.addBindValue(g.group.bundleId);
            if (!latest.exec() || !latest.next())
                return fail(latest.lastError().text());
            g.newest = latest.value(0).toLongLong();
            latest.finish();
        }
    } else {
        QSqlQuery groups(db);
        groups.setForwardOnly(true);
        groups.prepare(QStringLiteral("SELECT sourceAppBundleId, COUNT(*), MAX(timestamp) FROM UsageRecord") + where +
                       QStringLiteral(" GROUP BY sourceAppBundleId"));
        for (const QVariant& b : std::as_const(binds))
            groups.addBindValue(b);
        if (!groups.exec())
            return fail(groups.lastError().text());
        while (groups.next()) {
            Group g;
            g.group.bundleId = groups.value(0).toString();
            if (g.group.bundleId.isNull())
                g.group.bundleId = QLatin1String("");
            g.group.count = groups.value(1).toLongLong();
            g.newest = groups.value(2).toLongLong();
            found.append(g);
        }
    }
    // The group's newest record: the first one a newest-first read meets (equal timestamps in
    // the order they were written).
    QSqlQuery newest(db);
    newest.setForwardOnly(true);
    newest.prepare(QStringLiteral("SELECT rowid, sourceApp FROM UsageRecord") + where +
                   QStringLiteral("%1 sourceAppBundleId = ? AND timestamp = ? ORDER BY rowid ASC LIMIT 1")
                       .arg(where.isEmpty() ? QStringLiteral(" WHERE") : QStringLiteral(" AND")));
    for (Group& g : found) {
        for (const QVariant& b : std::as_const(binds))
            newest.addBindValue(b);
        newest.addBindValue(g.group.bundleId);
        newest.addBindValue(g.newest);
        if (!newest.exec() || !newest.next())
            return fail(newest.lastError().isValid() ? newest.lastError().text()
                                                     : QStringLiteral("a group lost its newest record"));
        g.newestRow = newest.value(0).toLongLong();
        g.group.newestAppName = newest.value(1).toString();
        if (g.group.newestAppName.isNull())
            g.group.newestAppName = QLatin1String("");
        newest.finish();
    }
    std::sort(found.begin(), found.end(), [](const Group& a, const Group& b) {
        return a.newest != b.newest ? a.newest > b.newest : a.newestRow < b.newestRow;
    });
    QList<UsageAppGroup> out;
    out.reserve(found.size());
    for (Group& g : found)
        out.append(std::move(g.group));
    return out;
}

QList<UsageRecord> PersistenceController::fetchUsageRecords(const QString& deviceId)
{
    UsageRecordFetchRequest req;
    req.deviceId = deviceId;
    QString error;
    QList<UsageRecord> out = fetch(req, &error);
    if (!error.isEmpty())
        qCWarning(lcRecords).noquote() << "Fetch error: " + error;
    return out;
}

std::optional<UsageRecord> PersistenceController::findOne(const QUuid& id, QString* error)
{
    UsageRecordFetchRequest req;
    req.id = id;
    req.limit = 1;
    const QList<UsageRecord> found = fetch(req, error);
    if (found.isEmpty())
        return std::nullopt;
    return found.first();
}

bool PersistenceController::changeRecord(const QUuid& id, const QString& failure, bool whenMissing,
                                         const std::function<void(QList<UsageRecord>::iterator)>& change)
{
    QString error;
    const auto found = findOne(id, &error);
    if (!error.isEmpty()) {
        qCWarning(lcRecords).noquote() << failure + error;
        return false;
    }
    if (!found)
        return whenMissing;
    auto inserts = m_pendingInserts;
    auto updates = m_pendingUpdates;
    auto deletes = m_pendingDeletes;
    change(std::find_if(m_pendingInserts.begin(), m_pendingInserts.end(),
                        [&id](const UsageRecord& r) { return r.id == id; }));
    if (save())
        return true;
    m_pendingInserts = std::move(inserts);
    m_pendingUpdates = std::move(updates);
    m_pendingDeletes = std::move(deletes);
    qCWarning(lcRecords).noquote() << failure + m_lastError;
    return false;
}

bool PersistenceController::deleteUsageRecord(const QUuid& id)
{
    return changeRecord(id, QStringLiteral("Delete error: "), true, [this, &id](QList<UsageRecord>::iterator pending) {
        if (pending != m_pendingInserts.end())
            m_pendingInserts.erase(pending);
        else
            m_pendingDeletes.append(id);
        m_pendingUpdates.remove(id);
    });
}

bool PersistenceController::updateUsageRecord(const QUuid& id, const QString& content)
{
    return changeRecord(id, QStringLiteral("Update error: "), false,
                        [this, &id, &content](QList<UsageRecord>::iterator pending) {
                            if (pending != m_pendingInserts.end())
                                pending->content = content;
                            else
                                m_pendingUpdates.insert(id, content);
                        });
}
