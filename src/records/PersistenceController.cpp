#include "PersistenceController.h"

#include "core/AppPaths.h"
#include "core/AtomicFile.h"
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
    const auto* measure = static_cast<const PersistenceController::TextMeasure*>(sqlite3_user_data(context));
    const unsigned char* text = sqlite3_value_text(args[0]);
    const int bytes = sqlite3_value_bytes(args[0]);
    sqlite3_result_int64(context, text ? (*measure)(reinterpret_cast<const char*>(text), bytes) : 0);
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

std::optional<UsageTotals> PersistenceController::totals(const UsageRecordFetchRequest& req, TextMeasure measure,
                                                         QString* error)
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
    // Read before the sums are computed, so sums kept under this version are never older than it.
    if (keptTotalsValid()) {
        for (const KeptTotals& kept : std::as_const(m_keptTotals))
            if (kept.measure == measure && kept.request == req)
                return kept.totals;
    }
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QString characters = QStringLiteral("0");
    if (measure) {
        sqlite3* handle = nativeHandle(db);
        if (!handle)
            return fail(QStringLiteral("the store's driver offers no SQLite connection"));
        // Registered for each call, so the function always counts with the measure asked for;
        // SQLite frees the previous one (and this one, should the registration fail).
        const int rc = sqlite3_create_function_v2(handle, kCharacterFunction, 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC,
                                                  new TextMeasure(measure), &characterFunction, nullptr, nullptr,
                                                  [](void* p) { delete static_cast<TextMeasure*>(p); });
        if (rc != SQLITE_OK)
            return fail(QString::fromUtf8(sqlite3_errmsg(handle)));
        characters = QStringLiteral("COALESCE(SUM(%1(content)), 0)").arg(QLatin1String(kCharacterFunction));
    }
    QVariantList binds;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    QString where = whereOf(req, &binds);
    // Every record of a device (no time range) is read faster in the table's own order than
    // through the index; "+" keeps SQLite from taking the index.
    if (!req.from && !req.until && !req.through && !req.id)
        where.replace(QLatin1String("deviceId = ?"), QLatin1String("+deviceId = ?"));
    q.prepare(QStringLiteral("SELECT COUNT(*), %1, COALESCE(SUM(duration), 0) FROM UsageRecord").arg(characters) +
              where);
    for (const QVariant& b : std::as_const(binds))
        q.addBindValue(b);
    if (!q.exec() || !q.next())
        return fail(q.lastError().text());
    const UsageTotals totals{q.value(0).toLongLong(), q.value(1).toLongLong(), q.value(2).toLongLong()};
    constexpr int kKeptRequests = 16;  // the overview asks two; days roll over
    if (m_keptTotals.size() >= kKeptRequests)
        m_keptTotals.removeFirst();
    m_keptTotals.append({req, measure, totals});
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
        QByteArray utf8;
        for (KeptTotals& kept : m_keptTotals) {
            if (!matches(r, kept.request))
                continue;
            if (kept.measure && utf8.isNull())
                utf8 = r.content.toUtf8();
            kept.totals.records += 1;
            kept.totals.characters += kept.measure ? kept.measure(utf8.constData(), utf8.size()) : 0;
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
    QSqlQuery groups(db);
    groups.setForwardOnly(true);
    groups.prepare(QStringLiteral("SELECT sourceAppBundleId, COUNT(*), MAX(timestamp) FROM UsageRecord") + where +
                   QStringLiteral(" GROUP BY sourceAppBundleId"));
    for (const QVariant& b : std::as_const(binds))
        groups.addBindValue(b);
    if (!groups.exec())
        return fail(groups.lastError().text());
    struct Group {
        UsageAppGroup group;
        qint64 newest = 0;
        qint64 newestRow = 0;
    };
    QList<Group> found;
    while (groups.next()) {
        Group g;
        g.group.bundleId = groups.value(0).toString();
        if (g.group.bundleId.isNull())
            g.group.bundleId = QLatin1String("");
        g.group.count = groups.value(1).toLongLong();
        g.newest = groups.value(2).toLongLong();
        found.append(g);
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
