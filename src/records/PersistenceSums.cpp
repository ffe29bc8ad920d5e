#include "PersistenceController.h"
#include "PersistenceInternal.h"

#include "core/Graphemes.h"
#include "core/Log.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QScopeGuard>

#include <sqlite3.h>

#include <algorithm>

// Sums and groups the store answers without reading the records out: the sums the file keeps
// beside the records (tables and triggers), and the sums of other requests kept in memory.

using namespace RecordStore;

namespace {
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
