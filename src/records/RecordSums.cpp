#include "RecordSums.h"

#include "RecordSchema.h"
#include "Sqlite.h"

#include "core/Graphemes.h"
#include "core/Log.h"

#include <QScopeGuard>
#include <QStringList>

#include <sqlite3.h>

#include <algorithm>

namespace {
const char* const kCharacterFunction = "orlune_characters";

void characterFunction(sqlite3_context* context, int, sqlite3_value** args)
{
    const unsigned char* text = sqlite3_value_text(args[0]);
    const int bytes = sqlite3_value_bytes(args[0]);
    sqlite3_result_int64(context, text ? Graphemes::countUtf8(reinterpret_cast<const char*>(text), bytes) : 0);
}

// Plain SQL triggers keep counts right for every writer; characters need our function, which
// other connections lack, so triggers log the texts and our writes fold the log in. Trusted
// only while the triggers and the counting rule are ours.
const int kCharacterRule = 1;  // raise when the character count changes
const char* const kSumTables[] = {
    "CREATE TABLE IF NOT EXISTS UsageRecordSums (deviceId TEXT PRIMARY KEY, records INTEGER NOT NULL,"
    " characters INTEGER NOT NULL, durations INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS UsageRecordAppSums (deviceId TEXT NOT NULL, sourceAppBundleId TEXT NOT NULL,"
    " records INTEGER NOT NULL, PRIMARY KEY (deviceId, sourceAppBundleId))",
    "CREATE TABLE IF NOT EXISTS UsageRecordTextLog (deviceId TEXT NOT NULL, sign INTEGER NOT NULL, content TEXT)",
    "CREATE TABLE IF NOT EXISTS UsageRecordSumsRule (rule INTEGER NOT NULL)",
};
// No upsert, so older SQLite builds still read the schema.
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

bool fileSumsCover(const UsageRecordFetchRequest& req)
{
    return req.deviceId && !req.category && !req.from && !req.until && !req.through && !req.id;
}

bool registerCharacterFunction(SqliteDatabase& db, QString* error)
{
    if (sqlite3_create_function_v2(db.handle(), kCharacterFunction, 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                   &characterFunction, nullptr, nullptr, nullptr) == SQLITE_OK)
        return true;
    *error = QString::fromUtf8(sqlite3_errmsg(db.handle()));
    return false;
}

bool sumsHold(SqliteDatabase& db)
{
    return db.scalar(sumsHoldQuery().toUtf8()).value_or(0) != 0;
}

// A savepoint: a failed fold leaves the log, and the caller's writes stand.
bool foldTextLog(SqliteDatabase& db, QString* error)
{
    if (!db.exec("SAVEPOINT orlune_fold")) {
        *error = db.lastError().message;
        return false;
    }
    const bool ok =
        db.exec(
            QStringLiteral("UPDATE UsageRecordSums SET characters = characters + (SELECT COALESCE(SUM(l.sign * "
                           "%1(l.content)), 0) FROM UsageRecordTextLog l WHERE l.deviceId = UsageRecordSums.deviceId)"
                           " WHERE deviceId IN (SELECT deviceId FROM UsageRecordTextLog)")
                .arg(QLatin1String(kCharacterFunction))) &&
        db.exec("DELETE FROM UsageRecordTextLog");
    if (!ok) {
        *error = db.lastError().message;
        db.exec("ROLLBACK TO orlune_fold");
    }
    db.exec("RELEASE orlune_fold");
    return ok;
}

// Immediate, so no other writer comes between the sums and the triggers.
bool rebuildFileSums(SqliteDatabase& db, QString* error)
{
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
    SqliteTransaction tx(db, true);
    bool ok = tx.isActive();
    for (const QString& sql : std::as_const(steps))
        ok = ok && db.exec(sql);
    if (ok && tx.commit())
        return true;
    *error = db.lastError().message;
    return false;
}
}  // namespace

bool RecordSums::holdIn(SqliteDatabase& db)
{
    return sumsHold(db);
}

bool RecordSums::rebuildIn(SqliteDatabase& db, QString* error)
{
    return registerCharacterFunction(db, error) && rebuildFileSums(db, error);
}

void RecordSums::attach(SqliteDatabase* db, bool mayRebuild)
{
    m_db = db;
    m_fileSums = false;
    m_kept.clear();
    m_keptDataVersion = -1;
    QString error;
    if (!registerCharacterFunction(*db, &error)) {
        qCWarning(lcRecords).noquote() << "[Record] ⚠️ The store cannot count characters:" << error;
        return;
    }
    if (!sumsHold(*db)) {
        if (!mayRebuild)
            return;  // counted from the records until rebuilt elsewhere
        if (!rebuildFileSums(*db, &error)) {
            // A read-only file: the statistics count from the records.
            qCWarning(lcRecords).noquote() << "[Record] ⚠️ Could not keep the store's sums:" << error;
            return;
        }
        qCInfo(lcRecords).noquote() << "[Record] Store sums counted afresh";
    } else if (db->scalar("SELECT EXISTS (SELECT 1 FROM UsageRecordTextLog)").value_or(0)) {
        // Texts another writer logged.
        SqliteTransaction tx(*db, true);
        if (tx.isActive() && foldTextLog(*db, &error))
            tx.commit();
    }
    m_fileSums = true;
}

void RecordSums::detach()
{
    m_db = nullptr;
    m_fileSums = false;
    m_kept.clear();
    m_keptDataVersion = -1;
}

void RecordSums::catchUp()
{
    QString error;
    if (m_fileSums && !foldTextLog(*m_db, &error))
        qCWarning(lcRecords).noquote() << "[Record] ⚠️ Could not update the store's sums:" << error;
}

bool RecordSums::fileSumsHold()
{
    if (!m_fileSums)
        return false;
    if (sumsHold(*m_db))
        return true;
    // Until the next open counts them afresh.
    m_fileSums = false;
    qCWarning(lcRecords).noquote()
        << "[Record] ⚠️ Another writer changed how the store keeps its sums; counting from the records";
    return false;
}

std::optional<UsageTotals> RecordSums::totalsFromFile(const UsageRecordFetchRequest& req, QString* error)
{
    SqliteTransaction tx(*m_db);
    if (!tx.isActive() || !fileSumsHold())
        return std::nullopt;
    SqliteStatement q = m_db->prepare(
        QStringLiteral("SELECT COALESCE(SUM(records), 0), COALESCE(SUM(characters), 0) + (SELECT"
                       " COALESCE(SUM(sign * %1(content)), 0) FROM UsageRecordTextLog WHERE deviceId = ?1),"
                       " COALESCE(SUM(durations), 0) FROM UsageRecordSums WHERE deviceId = ?1")
            .arg(QLatin1String(kCharacterFunction)));
    if (!q.bind(1, *req.deviceId).next()) {
        *error = q.error().message;
        return std::nullopt;
    }
    return UsageTotals{q.int64(0), q.int64(1), q.int64(2)};
}

std::optional<qint64> RecordSums::count(const UsageRecordFetchRequest& req)
{
    if (!fileSumsCover(req) || !m_fileSums)
        return std::nullopt;
    SqliteTransaction tx(*m_db);
    if (!tx.isActive() || !fileSumsHold())
        return std::nullopt;
    SqliteStatement q = m_db->prepare("SELECT COALESCE(SUM(records), 0) FROM UsageRecordSums WHERE deviceId = ?");
    if (!q.bind(1, *req.deviceId).next())
        return std::nullopt;
    return q.int64(0);
}

std::optional<UsageTotals> RecordSums::totals(const UsageRecordFetchRequest& req, QString* error)
{
    if (fileSumsCover(req) && m_fileSums) {
        if (std::optional<UsageTotals> kept = totalsFromFile(req, error))
            return kept;
        if (!error->isEmpty())
            return std::nullopt;
    }
    // Read before counting, so kept sums are never older than their version.
    if (keptTotalsValid()) {
        for (const KeptTotals& kept : std::as_const(m_kept))
            if (kept.request == req)
                return kept.totals;
    }
    QVariantList binds;
    QString where = RecordSchema::whereOf(req, &binds);
    // A whole device reads faster in table order; "+" keeps SQLite off the index.
    if (!req.from && !req.until && !req.through && !req.id)
        where.replace(QLatin1String("deviceId = ?"), QLatin1String("+deviceId = ?"));
    SqliteStatement q = m_db->prepare(
        QStringLiteral("SELECT COUNT(*), COALESCE(SUM(%1(content)), 0), COALESCE(SUM(duration), 0) FROM UsageRecord")
            .arg(QLatin1String(kCharacterFunction)) +
        where);
    if (!q.bindAll(binds).next()) {
        *error = q.error().message;
        return std::nullopt;
    }
    const UsageTotals totals{q.int64(0), q.int64(1), q.int64(2)};
    constexpr int kKeptRequests = 16;  // the overview asks one per day shown
    if (m_kept.size() >= kKeptRequests)
        m_kept.removeFirst();
    m_kept.append({req, totals});
    return totals;
}

bool RecordSums::keptTotalsValid()
{
    const qint64 version = m_db->scalar("PRAGMA data_version").value_or(-1);
    if (version < 0 || version != m_keptDataVersion) {
        m_kept.clear();
        m_keptDataVersion = version;
        return false;
    }
    return true;
}

void RecordSums::noteSaved(const QList<UsageRecord>& inserted, bool changedOrDeleted)
{
    if (m_kept.isEmpty())
        return;
    if (changedOrDeleted) {
        m_kept.clear();
        return;
    }
    for (const UsageRecord& r : inserted) {
        // SQLite's UTF-8 of ill-formed UTF-16 may differ from Qt's.
        if (!r.content.isValidUtf16()) {
            m_kept.clear();
            return;
        }
        std::optional<qint64> characters;
        for (KeptTotals& kept : m_kept) {
            if (!kept.request.selects(r))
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

std::optional<QList<UsageAppGroup>> RecordSums::appGroups(const UsageRecordFetchRequest& req, QString* error)
{
    QVariantList binds;
    const QString where = RecordSchema::whereOf(req, &binds);
    struct Group {
        UsageAppGroup group;
        qint64 newest = 0;
        qint64 newestRow = 0;
    };
    QList<Group> found;
    const auto fail = [error](const SqliteStatement& q) {
        *error = q.error().isError() ? q.error().message : QStringLiteral("a group lost its newest record");
        return std::nullopt;
    };
    std::optional<SqliteTransaction> reading;
    if (fileSumsCover(req) && m_fileSums)
        reading.emplace(*m_db);
    if (reading && reading->isActive() && fileSumsHold()) {
        SqliteStatement counts = m_db->prepare(
            "SELECT sourceAppBundleId, records FROM UsageRecordAppSums WHERE deviceId = ? AND records > 0");
        counts.bind(1, *req.deviceId);
        while (counts.next())
            found.append({{counts.text(0), {}, counts.int64(1)}, 0, 0});
        if (counts.failed())
            return fail(counts);
        SqliteStatement latest =
            m_db->prepare("SELECT MAX(timestamp) FROM UsageRecord WHERE deviceId = ? AND sourceAppBundleId = ?");
        for (Group& g : found) {
            latest.reset();
            if (!latest.bind(1, *req.deviceId).bind(2, g.group.bundleId).next())
                return fail(latest);
            g.newest = latest.int64(0);
        }
    } else {
        SqliteStatement groups = m_db->prepare(QStringLiteral("SELECT sourceAppBundleId, COUNT(*), MAX(timestamp) FROM "
                                                              "UsageRecord") +
                                               where + QStringLiteral(" GROUP BY sourceAppBundleId"));
        groups.bindAll(binds);
        while (groups.next())
            found.append({{groups.text(0), {}, groups.int64(1)}, groups.int64(2), 0});
        if (groups.failed())
            return fail(groups);
    }
    // The group's newest record as a newest-first read meets it.
    SqliteStatement newest =
        m_db->prepare(QStringLiteral("SELECT rowid, sourceApp FROM UsageRecord") + where +
                      QStringLiteral("%1 sourceAppBundleId = ? AND timestamp = ? ORDER BY rowid ASC LIMIT 1")
                          .arg(where.isEmpty() ? QStringLiteral(" WHERE") : QStringLiteral(" AND")));
    for (Group& g : found) {
        newest.reset();
        newest.bindAll(binds).bind(int(binds.size()) + 1, g.group.bundleId).bind(int(binds.size()) + 2, g.newest);
        if (!newest.next())
            return fail(newest);
        g.newestRow = newest.int64(0);
        g.group.newestAppName = newest.text(1);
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
