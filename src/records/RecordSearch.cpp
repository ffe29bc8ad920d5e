#include "RecordSearch.h"

#include "core/Log.h"

#include "RecordFile.h"
#include "Sqlite.h"
#include "UsageRecord.h"

#include <QElapsedTimer>

#include <sqlite3.h>

#include <algorithm>

namespace {
constexpr int kRule = 1;  // raise when the folding or the layout changes: rebuilt then
// A slice indexes rows in steps, each about an eighth of its time, and no step more rows than
// this: the first steps, before a row's cost is known, stay small.
constexpr int kStepsPerSlice = 8;
constexpr int kMaxRowsPerStep = 512;
constexpr int kRowsPerProbe = 128;
// More logged rows than this are indexed in slices or on a worker, not at once.
constexpr int kBacklogRows = 1000;
// SQLite virtual machine steps between two looks at whether a worker's search is still wanted:
// well under a millisecond of work.
constexpr int kStepsPerCancelCheck = 10000;
// A worker's batch: long enough that its commit costs little beside it. In WAL mode its
// commits keep no reader waiting, so its length is felt by other writers alone.
constexpr int kRowsPerWorkerCommit = 4096;

struct Trigger {
    const char* name;
    const char* sql;
};
const Trigger kTriggers[] = {
    {"RecordSearch_insert",
     "CREATE TRIGGER RecordSearch_insert AFTER INSERT ON UsageRecord BEGIN"
     " INSERT OR IGNORE INTO RecordSearchPending VALUES (new.rowid); END"},
    {"RecordSearch_update",
     "CREATE TRIGGER RecordSearch_update AFTER UPDATE OF content, originalContent ON UsageRecord BEGIN"
     " INSERT OR IGNORE INTO RecordSearchPending VALUES (old.rowid);"
     " INSERT OR IGNORE INTO RecordSearchPending VALUES (new.rowid); END"},
    {"RecordSearch_delete",
     "CREATE TRIGGER RecordSearch_delete AFTER DELETE ON UsageRecord BEGIN"
     " INSERT OR IGNORE INTO RecordSearchPending VALUES (old.rowid); END"},
};
// What earlier builds searched.
const char* const kOldObjects[] = {
    "DROP TRIGGER IF EXISTS UsageRecordFolded_insert", "DROP TRIGGER IF EXISTS UsageRecordFolded_delete",
    "DROP TRIGGER IF EXISTS UsageRecordFolded_update", "DROP TABLE IF EXISTS UsageRecordFoldedChunk",
    "DROP TABLE IF EXISTS UsageRecordFoldLog",         "DROP TABLE IF EXISTS UsageRecordFoldRule",
};

bool exec(SqliteDatabase& db, const QByteArray& sql, QString* error)
{
    if (db.exec(sql))
        return true;
    if (error)
        *error = db.lastError().message;
    return false;
}

// One integer, or `otherwise` when the statement fails or gives no row.
qint64 scalar(SqliteDatabase& db, const char* sql, qint64 otherwise = -1)
{
    SqliteStatement s = db.prepare(sql);
    if (!s.next() || s.isNull(0))
        return otherwise;
    return s.int64(0);
}

// Appends the first column of every row; false, with SQLite's message, when a step fails.
bool appendIds(SqliteStatement& s, QList<qint64>& out, QString* error)
{
    if (s.appendInt64s(0, out))
        return true;
    if (error)
        *error = s.error().message;
    return false;
}

// False, with SQLite's message, for a statement that did not prepare.
bool prepared(const SqliteStatement& s, QString* error)
{
    if (s.isValid())
        return true;
    if (error)
        *error = s.error().message;
    return false;
}

// One FTS5 string: a phrase of its trigrams, which matches exactly where the text holds it.
QString phrase(const QString& folded)
{
    QString out = folded;
    out.replace(u'"', QLatin1String("\"\""));
    return u'"' + out + u'"';
}
// Up to `limit` logged rows (-1: all); how many, or -1.
int indexLogged(SqliteDatabase& db, int limit, QString* error)
{
    const QByteArray batch = "SELECT row FROM RecordSearchPending ORDER BY row DESC LIMIT " + QByteArray::number(limit);
    const bool ok = exec(db, "DELETE FROM RecordSearchIndex WHERE rowid IN (" + batch + ')', error) &&
                    exec(db,
                         "INSERT INTO RecordSearchIndex (rowid, content, original) SELECT rowid, orlune_fold(content),"
                         " orlune_fold(originalContent) FROM UsageRecord WHERE rowid IN (" +
                             batch + ')',
                         error);
    if (!ok)
        return -1;
    if (!exec(db, "DELETE FROM RecordSearchPending WHERE row IN (" + batch + ')', error))
        return -1;
    return int(db.changes());
}

}  // namespace

RecordMatch::RecordMatch(const QString& query) : m_folded(fold(query)), m_valid(m_folded.isValidUtf16()) {}

bool RecordMatch::operator()(const UsageRecord& record) const
{
    return m_valid && (fold(record.content).contains(m_folded) ||
                       (record.originalContent && fold(*record.originalContent).contains(m_folded)));
}

RecordSearch::RecordSearch(QObject* parent) : QObject(parent)
{
    m_build.setInterval(0);
    connect(&m_build, &QTimer::timeout, this, &RecordSearch::buildSlice);
}

RecordSearch::~RecordSearch() = default;

void RecordSearch::attach(SqliteDatabase* database, bool mayPrepare)
{
    detach();
    m_db = database;
    if (!m_db)
        return;
    SqliteDatabase& db = *m_db;
    // orlune_fold(text): the rule's folding, in SQL.
    db.addFunction("orlune_fold", &RecordMatch::fold);
    QString error;
    if (holdsIn(db)) {
        m_indexed = true;
        if (!mayPrepare)
            return;  // logged rows are compared directly until indexed elsewhere
        if (scalar(db, "SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'UsageRecordFold%'", 0) > 0) {
            QByteArray drop = "BEGIN IMMEDIATE;";
            for (const char* sql : kOldObjects)
                drop += QByteArray(sql) + ';';
            if (!exec(db, drop + "COMMIT", &error))
                db.rollback();
        }
    } else if (!mayPrepare) {
        return;  // searches fold every record until the index is prepared elsewhere
    } else if (!prepareIn(db, &error)) {
        // A read-only file, say: searches fold every record then.
        qCWarning(lcRecords).noquote() << "[Record] ⚠️ Could not index the store for searching:" << error;
        return;
    } else {
        m_indexed = true;
    }
    // A few rows another writer changed are indexed at once, a store's worth in slices.
    if (hasBacklogIn(db)) {
        m_build.start();
    } else if (scalar(db, "SELECT EXISTS (SELECT 1 FROM RecordSearchPending)", 0) > 0) {
        if (!exec(db, "BEGIN IMMEDIATE", &error) || indexLogged(db, -1, &error) < 0 || !exec(db, "COMMIT", &error)) {
            db.rollback();
            qCWarning(lcRecords).noquote() << "[Record] ⚠️ Could not update the store's search index:" << error;
        }
    }
}

void RecordSearch::detach()
{
    m_build.stop();
    m_db = nullptr;
    m_indexed = false;
}

bool RecordSearch::holdsIn(SqliteDatabase& db)
{
    QByteArray triggers;
    for (const Trigger& t : kTriggers)
        triggers +=
            QByteArray(triggers.isEmpty() ? "" : " OR ") + "(name = '" + t.name + "' AND sql = '" + t.sql + "')";
    // The triggers as written, this rule, and with nothing logged the same newest row: VACUUM
    // may renumber rows of a table without an INTEGER PRIMARY KEY.
    const QByteArray sql = "SELECT (SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger' AND (" + triggers +
                           ")) = " + QByteArray::number(std::size(kTriggers)) +
                           " AND (SELECT group_concat(rule) FROM RecordSearchRule) = '" + QByteArray::number(kRule) +
                           "' AND (EXISTS (SELECT 1 FROM RecordSearchPending) OR"
                           " (SELECT MAX(rowid) FROM RecordSearchIndex) IS (SELECT MAX(rowid) FROM UsageRecord))";
    return scalar(db, sql.constData(), 0) == 1;
}

bool RecordSearch::prepareIn(SqliteDatabase& db, QString* error)
{
    QByteArray sql = "BEGIN IMMEDIATE;";
    for (const char* old : kOldObjects)
        sql += QByteArray(old) + ';';
    for (const Trigger& t : kTriggers)
        sql += QByteArray("DROP TRIGGER IF EXISTS ") + t.name + ';';
    sql +=
        "DROP TABLE IF EXISTS RecordSearchIndex;"
        "DROP TABLE IF EXISTS RecordSearchPending;"
        "DROP TABLE IF EXISTS RecordSearchRule;"
        // Folded already: the tokenizer must not fold again.
        "CREATE VIRTUAL TABLE RecordSearchIndex USING fts5(content, original,"
        " tokenize = 'trigram case_sensitive 1');"
        "CREATE TABLE RecordSearchPending (row INTEGER PRIMARY KEY);"
        "CREATE TABLE RecordSearchRule (rule INTEGER NOT NULL);"
        "INSERT INTO RecordSearchRule VALUES (" +
        QByteArray::number(kRule) + ");";
    for (const Trigger& t : kTriggers)
        sql += QByteArray(t.sql) + ';';
    sql += "INSERT INTO RecordSearchPending SELECT rowid FROM UsageRecord;COMMIT";
    if (!exec(db, sql, error)) {
        db.rollback();
        return false;
    }
    qCInfo(lcRecords).noquote() << "[Record] Store search index started";
    return true;
}

bool RecordSearch::hasBacklogIn(SqliteDatabase& db)
{
    const QByteArray sql =
        "SELECT COUNT(*) FROM (SELECT 1 FROM RecordSearchPending LIMIT " + QByteArray::number(kBacklogRows + 1) + ')';
    // A count that fails (a damaged file) tells nothing: taken as a backlog, it is indexed in
    // bounded steps rather than all at once.
    const qint64 logged = scalar(db, sql.constData(), -1);
    return logged < 0 || logged > kBacklogRows;
}

bool RecordSearch::buildIn(SqliteDatabase& db, const std::atomic<bool>* cancelled, QString* error)
{
    db.addFunction("orlune_fold", &RecordMatch::fold);
    int done = 0;
    qint64 indexed = 0;
    do {
        if (cancelled && cancelled->load()) {
            *error = QStringLiteral("cancelled");
            return false;
        }
        if (!exec(db, "BEGIN IMMEDIATE", error) || (done = indexLogged(db, kRowsPerWorkerCommit, error)) < 0 ||
            !exec(db, "COMMIT", error)) {
            db.rollback();
            return false;
        }
        indexed += done;
    } while (done == kRowsPerWorkerCommit);
    if (indexed > 0)
        qCInfo(lcRecords).noquote() << "[Record] Store search index built";
    return true;
}

bool RecordSearch::catchUp(QString* error)
{
    if (!m_db || !m_indexed || isBuilding())
        return true;
    // More than a few rows (or a log that cannot be counted) go in slices after the commit.
    if (hasBacklogIn(*m_db)) {
        m_build.start();
        return true;
    }
    return indexLogged(*m_db, -1, error) >= 0;
}

void RecordSearch::buildSlice()
{
    QString error;
    QElapsedTimer clock;
    clock.start();
    if (!m_db || !exec(*m_db, "BEGIN IMMEDIATE", &error)) {
        return;  // another writer holds the file: the next turn tries again
    }
    // Bounded by time, not rows: a row costs what its texts cost, so the next step's rows are
    // those that fit, from what the rows before cost.
    const qint64 budgetNs = qint64(buildSliceMs) * 1000000;
    int asked = 0;
    int done = 0;
    do {
        asked = m_rowsPerStep;
        QElapsedTimer step;
        step.start();
        done = indexLogged(*m_db, asked, &error);
        if (done > 0) {
            const qint64 perRow = std::max<qint64>(1, step.nsecsElapsed() / done);
            m_rowNs = m_rowNs == 0 ? perRow : (3 * m_rowNs + perRow) / 4;
            m_rowsPerStep = int(std::clamp<qint64>(budgetNs / kStepsPerSlice / m_rowNs, 1, kMaxRowsPerStep));
        }
    } while (done == asked && clock.nsecsElapsed() + m_rowsPerStep * m_rowNs < budgetNs);
    if (done < 0 || !exec(*m_db, "COMMIT", &error)) {
        m_db->rollback();
        qCWarning(lcRecords).noquote() << "[Record] ⚠️ Could not index the store for searching:" << error;
        m_build.stop();  // logged rows are compared directly
        return;
    }
    if (done < asked) {
        m_build.stop();
        qCInfo(lcRecords).noquote() << "[Record] Store search index built";
        Q_EMIT built();
    }
}

std::optional<QList<qint64>> RecordSearch::matches(const QString& query, QString* error)
{
    if (!m_db) {
        if (error)
            *error = QStringLiteral("no store is loaded");
        return std::nullopt;
    }
    return matchesIn(*m_db, m_indexed, query, error);
}

bool RecordSearch::answersFromIndex()
{
    return m_db && m_indexed && !hasBacklogIn(*m_db);
}

std::optional<QList<qint64>> RecordSearch::matchesInFile(const QString& path, const QString& query,
                                                         const std::atomic<int>* current, int mine, QString* error)
{
    SqliteDatabase db;
    if (!db.open(path, SqliteDatabase::Mode::readOnly)) {
        if (error)
            *error = db.lastError().message;
        return std::nullopt;
    }
    db.setBusyTimeout(RecordFile::busyTimeoutMs);
    db.addFunction("orlune_fold", &RecordMatch::fold);
    struct Wanted {
        const std::atomic<int>* current;
        int mine;
    } wanted{current, mine};
    sqlite3_progress_handler(
        db.handle(), kStepsPerCancelCheck,
        [](void* w) -> int {
            const auto* it = static_cast<const Wanted*>(w);
            return it->current->load() != it->mine ? 1 : 0;
        },
        &wanted);
    // The index as this connection finds it: another connection may be building it.
    std::optional<QList<qint64>> rows = matchesIn(db, holdsIn(db), query, error);
    if (!rows && current->load() != mine && error)
        *error = QStringLiteral("cancelled");
    return rows;
}

std::optional<QList<qint64>> RecordSearch::matchesIn(SqliteDatabase& db, bool indexed, const QString& query,
                                                     QString* error)
{
    const RecordMatch rule(query);
    if (rule.matchesNothing())
        return QList<qint64>();
    const QString& folded = rule.folded();
    const auto holds = [](const char* content, const char* original) {
        return QByteArray("(instr(") + content + ", ?1) > 0 OR instr(" + original + ", ?1) > 0)";
    };
    QByteArray sql;
    bool match = false;
    if (!indexed) {
        sql = "SELECT rowid FROM UsageRecord WHERE " + holds("orlune_fold(content)", "orlune_fold(originalContent)");
    } else {
        // Trigrams need three characters; a NUL would end the FTS5 query early.
        match = folded.toUcs4().size() >= 3 && !folded.contains(QChar(u'\0'));
        // Short queries read the folded texts from FTS5's content shadow table, a plain table
        // scan, which is much cheaper than one through the virtual table.
        sql = match ? "SELECT rowid FROM RecordSearchIndex WHERE RecordSearchIndex MATCH ?2"
                    : "SELECT id AS rowid FROM RecordSearchIndex_content WHERE " + holds("c0", "c1");
        if (scalar(db, "SELECT EXISTS (SELECT 1 FROM RecordSearchPending)", 0) > 0)
            sql = "SELECT rowid FROM (" + sql +
                  ") WHERE rowid NOT IN (SELECT row FROM RecordSearchPending)"
                  " UNION ALL SELECT u.rowid FROM RecordSearchPending p JOIN UsageRecord u ON u.rowid = p.row WHERE " +
                  holds("orlune_fold(u.content)", "orlune_fold(u.originalContent)");
    }
    SqliteStatement s = db.prepare(sql + " ORDER BY 1");
    if (!prepared(s, error))
        return std::nullopt;
    s.bindUtf8(1, folded.toUtf8());
    if (match)
        s.bindUtf8(2, phrase(folded).toUtf8());
    QList<qint64> rows;
    if (!appendIds(s, rows, error))
        return std::nullopt;
    return rows;
}

bool RecordSearch::usesIndexFor(const QString& query) const
{
    // As matchesIn() decides.
    const QString folded = RecordMatch::fold(query);
    return m_indexed && folded.toUcs4().size() >= 3 && !folded.contains(QChar(u'\0'));
}

std::optional<QList<qint64>> RecordSearch::matchesAmong(const QString& query, const QList<qint64>& rows, QString* error)
{
    if (!m_db) {
        if (error)
            *error = QStringLiteral("no store is loaded");
        return std::nullopt;
    }
    const RecordMatch rule(query);
    if (rule.matchesNothing() || rows.isEmpty())
        return QList<qint64>();
    // ?1 the folded query, then a fixed batch of rows: one statement serves every batch.
    QByteArray in = "?2";
    for (int i = 1; i < kRowsPerProbe; ++i)
        in += ",?" + QByteArray::number(i + 2);
    const auto holds = [](const char* content, const char* original) {
        return QByteArray("(instr(") + content + ", ?1) > 0 OR instr(" + original + ", ?1) > 0)";
    };
    const QByteArray byRecord = "SELECT u.rowid FROM UsageRecord u WHERE u.rowid IN (" + in + ") AND " +
                                holds("orlune_fold(u.content)", "orlune_fold(u.originalContent)");
    QByteArray sql;
    if (!m_indexed) {
        sql = byRecord;
    } else if (scalar(*m_db, "SELECT EXISTS (SELECT 1 FROM RecordSearchPending)", 0) > 0) {
        sql = "SELECT id FROM RecordSearchIndex_content WHERE id IN (" + in +
              ") AND id NOT IN (SELECT row FROM RecordSearchPending) AND " + holds("c0", "c1") + " UNION ALL " +
              byRecord + " AND u.rowid IN (SELECT row FROM RecordSearchPending)";
    } else {
        sql = "SELECT id FROM RecordSearchIndex_content WHERE id IN (" + in + ") AND " + holds("c0", "c1");
    }
    SqliteStatement s = m_db->prepare(sql);
    if (!prepared(s, error))
        return std::nullopt;
    const QByteArray needle = rule.folded().toUtf8();
    QList<qint64> out;
    for (qsizetype from = 0; from < rows.size(); from += kRowsPerProbe) {
        s.reset();
        s.bindUtf8(1, needle);
        // A short last batch repeats its last row.
        for (int i = 0; i < kRowsPerProbe; ++i)
            s.bind(i + 2, rows.at(qMin<qsizetype>(from + i, rows.size() - 1)));
        if (!appendIds(s, out, error))
            return std::nullopt;
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}
