#include "PersistenceController.h"

#include "core/AppPaths.h"
#include "core/AtomicFile.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>
#include <atomic>

namespace {
PersistenceController* g_override = nullptr;
std::atomic<int> g_connectionSerial{0};

const char* const kStoreFileName = "DashboardModel.sqlite";

// Column lists in model order; the checks at open compare against these.
const QStringList kUsageColumns{
    "id", "content", "category", "sourceApp", "sourceAppBundleId", "timestamp",
    "duration", "deviceId", "originalContent", "skillId", "skillName"};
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

QString idText(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

QVariant optionalText(const std::optional<QString>& s)
{
    return s ? QVariant(*s) : QVariant(QMetaType(QMetaType::QString));
}

UsageRecord recordFrom(const QSqlQuery& q)
{
    UsageRecord r;
    r.id = QUuid::fromString(q.value(0).toString());
    r.content = q.value(1).toString();
    r.category = q.value(2).toString();
    r.sourceApp = q.value(3).toString();
    r.sourceAppBundleId = q.value(4).toString();
    r.timestamp = QDateTime::fromMSecsSinceEpoch(q.value(5).toLongLong(), Qt::UTC);
    r.duration = q.value(6).toInt();
    r.deviceId = q.value(7).toString();
    if (!q.isNull(8))
        r.originalContent = q.value(8).toString();
    if (!q.isNull(9))
        r.skillId = q.value(9).toString();
    if (!q.isNull(10))
        r.skillName = q.value(10).toString();
    // Empty texts come back as empty, not null, so a stored "" stays a set value.
    for (QString* s : {&r.content, &r.category, &r.sourceApp, &r.sourceAppBundleId, &r.deviceId})
        if (s->isNull())
            *s = QLatin1String("");
    return r;
}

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
    return true;
}
}

PersistenceController& PersistenceController::shared()
{
    if (g_override)
        return *g_override;
    static PersistenceController* instance = new PersistenceController(false);
    return *instance;
}

void PersistenceController::setSharedOverride(PersistenceController* controller) { g_override = controller; }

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
    if (!ok) {
        db.close();
        m_loaded = false;
        m_unreadableFile = existed;
        m_lastError = error;
        qWarning().noquote() << "CoreData error: " + error + QStringLiteral(", {path: %1}").arg(m_path)
                                    + (existed ? QStringLiteral(" - the file is kept and moved aside before the first save")
                                               : QString());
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
    for (const QString& sql : {QString::fromLatin1(kCreateUsage).arg(QLatin1String("UsageRecord")), QString::fromLatin1(kCreateQuota)}) {
        if (!q.exec(sql)) {
            *error = q.lastError().text();
            return false;
        }
    }
    return true;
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
        qInfo().noquote() << "[Record] Record ids no longer need to be unique; store updated";
        return;
    }
    const QString error = q.lastError().isValid() ? q.lastError().text() : db.lastError().text();
    db.rollback();
    // The old table still serves; a repeated id is then refused for its own record only.
    qWarning().noquote() << "[Record] ⚠️ Could not update the store's record table, keeping it as it is:" << error;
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
        qWarning().noquote() << "[Record] ⚠️ Kept the unreadable store as" << aside;
        m_unreadableFile = false;
    }
    open();
    if (!m_loaded)
        *error = m_lastError;
    return m_loaded;
}

void PersistenceController::insert(const UsageRecord& record) { m_pendingInserts.append(record); }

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
        qWarning().noquote() << "CoreData save error: " + error + QStringLiteral(", {}");
    };
    // A record that can never be saved leaves the pending changes with its error: kept there, it
    // would fail every later save and take every later record with it.
    m_pendingInserts.removeIf([&report](const UsageRecord& r) {
        const QString missing = r.missingRequiredAttribute();
        if (missing.isEmpty())
            return false;
        report(QStringLiteral("The operation couldn't be completed. (validation error: %1 is a required value.)").arg(missing));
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
        q.prepare(QStringLiteral(
            "INSERT INTO UsageRecord (id, content, category, sourceApp, sourceAppBundleId, timestamp,"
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
    const bool wroteSomething = refusedInserts.size() < m_pendingInserts.size() || !m_pendingUpdates.isEmpty()
        || !m_pendingDeletes.isEmpty();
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
        *error = m_lastError.isEmpty() ? QStringLiteral("no store is loaded") : QStringLiteral("no store is loaded: ") + m_lastError;
        return {};
    }
    QStringList where;
    QVariantList binds;
    if (req.deviceId) {
        where << QStringLiteral("deviceId = ?");
        binds << *req.deviceId;
    }
    if (req.category) {
        where << QStringLiteral("category = ?");
        binds << *req.category;
    }
    if (req.id) {
        where << QStringLiteral("id = ?");
        binds << idText(*req.id);
    }
    if (req.from) {
        where << QStringLiteral("timestamp >= ?");
        binds << req.from->toMSecsSinceEpoch();
    }
    if (req.until) {
        where << QStringLiteral("timestamp < ?");
        binds << req.until->toMSecsSinceEpoch();
    }
    QString sql = QStringLiteral(
        "SELECT id, content, category, sourceApp, sourceAppBundleId, timestamp, duration, deviceId,"
        " originalContent, skillId, skillName FROM UsageRecord");
    if (!where.isEmpty())
        sql += QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "));
    // Equal timestamps keep the order the rows were written in.
    sql += req.newestFirst ? QStringLiteral(" ORDER BY timestamp DESC, rowid ASC")
                           : QStringLiteral(" ORDER BY timestamp ASC, rowid ASC");
    // Pending deletions could remove rows inside a limit, so the limit applies in the store only
    // when there are none.
    if (req.limit > 0 && !hasChanges())
        sql += QStringLiteral(" LIMIT %1").arg(req.limit);
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.setForwardOnly(true);  // rows are read once, in order: no result cache
    q.prepare(sql);
    for (const QVariant& b : binds)
        q.addBindValue(b);
    if (!q.exec()) {
        *error = q.lastError().text();
        return {};
    }
    QList<UsageRecord> out;
    while (q.next())
        out.append(recordFrom(q));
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
    if (req.limit > 0 && out.size() > req.limit)
        out.resize(req.limit);
    return out;
}

QList<UsageRecord> PersistenceController::fetchUsageRecords(const QString& deviceId)
{
    UsageRecordFetchRequest req;
    req.deviceId = deviceId;
    QString error;
    QList<UsageRecord> out = fetch(req, &error);
    if (!error.isEmpty())
        qWarning().noquote() << "Fetch error: " + error;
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

bool PersistenceController::saveOrRestore(QList<UsageRecord> inserts, QHash<QUuid, QString> updates, QList<QUuid> deletes)
{
    if (save())
        return true;
    m_pendingInserts = std::move(inserts);
    m_pendingUpdates = std::move(updates);
    m_pendingDeletes = std::move(deletes);
    return false;
}

bool PersistenceController::deleteUsageRecord(const QUuid& id)
{
    QString error;
    const auto found = findOne(id, &error);
    if (!error.isEmpty()) {
        qWarning().noquote() << "Delete error: " + error;
        return false;
    }
    if (!found)
        return true;
    auto inserts = m_pendingInserts;
    auto updates = m_pendingUpdates;
    auto deletes = m_pendingDeletes;
    const auto pending = std::find_if(m_pendingInserts.begin(), m_pendingInserts.end(),
        [&id](const UsageRecord& r) { return r.id == id; });
    if (pending != m_pendingInserts.end())
        m_pendingInserts.erase(pending);
    else
        m_pendingDeletes.append(id);
    m_pendingUpdates.remove(id);
    if (saveOrRestore(std::move(inserts), std::move(updates), std::move(deletes)))
        return true;
    qWarning().noquote() << "Delete error: " + m_lastError;
    return false;
}

bool PersistenceController::updateUsageRecord(const QUuid& id, const QString& content)
{
    QString error;
    const auto found = findOne(id, &error);
    if (!error.isEmpty()) {
        qWarning().noquote() << "Update error: " + error;
        return false;
    }
    if (!found)
        return false;
    auto inserts = m_pendingInserts;
    auto updates = m_pendingUpdates;
    auto deletes = m_pendingDeletes;
    const auto pending = std::find_if(m_pendingInserts.begin(), m_pendingInserts.end(),
        [&id](const UsageRecord& r) { return r.id == id; });
    if (pending != m_pendingInserts.end())
        pending->content = content;
    else
        m_pendingUpdates.insert(id, content);
    if (saveOrRestore(std::move(inserts), std::move(updates), std::move(deletes)))
        return true;
    qWarning().noquote() << "Update error: " + m_lastError;
    return false;
}
