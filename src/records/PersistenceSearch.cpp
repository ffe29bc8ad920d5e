#include "PersistenceController.h"
#include "PersistenceInternal.h"
#include "SearchFolding.h"

#include "core/Log.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QFile>
#include <QScopeGuard>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <QtEndian>

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <numeric>
#include <vector>

// The library's search, answered inside the store: the folded texts of every record are kept in
// the file beside the records, so a search reads them instead of every record, and the page
// holds no copy of the texts.
//
// They are kept in chunks ("UsageRecordFoldedChunk"), each the folded texts of a run of records
// one after another with their rowids and where each one starts, so a search is one byte search
// over a few hundred blobs rather than a statement step and a function call per record.
//
// Folding needs code of our own, which other connections lack. So, as with the sums, plain SQL
// triggers only log the rowid of every record that comes, goes or changes its texts
// ("UsageRecordFoldLog"); this controller folds the log into the chunks within its own saves,
// and until then a search leaves the chunks' copies of the logged rows aside and reads those
// records themselves. The chunks are trusted only while the triggers stand as written and the
// texts were folded under this build's rule; otherwise they are built afresh when the store
// opens. A build without them ignores the tables.
//
// While a page searches, the hits of the last search are kept with their folded texts when they
// are few, and a query that grows from it (a key typed) is answered from those alone. A search
// that must read the chunks reads a large store in pieces side by side, each piece on a
// connection whose cache holds what it read last, since reading pages one at a time from the
// system costs more than the byte search itself.

using namespace RecordStore;

namespace {
const int kFoldRule = 1;  // raise when the folding or the chunks' layout changes
// Folded bytes after which a chunk takes no more records.
constexpr qsizetype kChunkBytes = 32 * 1024;

const char* const kFoldTables[] = {
    "CREATE TABLE IF NOT EXISTS UsageRecordFoldedChunk (chunk INTEGER PRIMARY KEY, first INTEGER NOT NULL,"
    " last INTEGER NOT NULL, rows BLOB NOT NULL, starts BLOB NOT NULL, folded BLOB NOT NULL)",
    "CREATE TABLE IF NOT EXISTS UsageRecordFoldLog (record INTEGER PRIMARY KEY)",
    "CREATE TABLE IF NOT EXISTS UsageRecordFoldRule (rule INTEGER NOT NULL)",
};
struct FoldTrigger {
    const char* name;
    const char* sql;
};
const FoldTrigger kFoldTriggers[] = {
    {"UsageRecordFolded_insert",
     "CREATE TRIGGER UsageRecordFolded_insert AFTER INSERT ON UsageRecord BEGIN"
     " INSERT OR IGNORE INTO UsageRecordFoldLog VALUES (new.rowid); END"},
    {"UsageRecordFolded_delete",
     "CREATE TRIGGER UsageRecordFolded_delete AFTER DELETE ON UsageRecord BEGIN"
     " INSERT OR IGNORE INTO UsageRecordFoldLog VALUES (old.rowid); END"},
    {"UsageRecordFolded_update",
     "CREATE TRIGGER UsageRecordFolded_update AFTER UPDATE OF content, originalContent ON UsageRecord BEGIN"
     " INSERT OR IGNORE INTO UsageRecordFoldLog VALUES (old.rowid);"
     " INSERT OR IGNORE INTO UsageRecordFoldLog VALUES (new.rowid); END"},
};

QString triggersStandQuery()
{
    QStringList triggers;
    for (const FoldTrigger& t : kFoldTriggers)
        triggers << QStringLiteral("(name = '%1' AND sql = '%2')")
                        .arg(QLatin1String(t.name), QString::fromLatin1(t.sql).replace(u'\'', QLatin1String("''")));
    return QStringLiteral("(SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger' AND (%1)) = %2")
        .arg(triggers.join(QLatin1String(" OR ")))
        .arg(std::size(kFoldTriggers));
}

// One value: whether the chunks can be trusted (see above). With nothing logged, the chunks hold
// every record once and the newest rowid: a tool that renumbered the rows (SQLite's VACUUM may, in
// a table without an INTEGER PRIMARY KEY) leaves them pointing elsewhere.
QString foldedHoldQuery()
{
    return QStringLiteral(
               "SELECT %1 AND (SELECT group_concat(rule) FROM UsageRecordFoldRule) = '%2'"
               " AND (EXISTS (SELECT 1 FROM UsageRecordFoldLog) OR ("
               "(SELECT COALESCE(SUM(length(rows)), 0) / 8 FROM UsageRecordFoldedChunk)"
               " = (SELECT COUNT(*) FROM UsageRecord)"
               " AND (SELECT MAX(last) FROM UsageRecordFoldedChunk) IS (SELECT MAX(rowid) FROM UsageRecord)))")
        .arg(triggersStandQuery())
        .arg(kFoldRule);
}

using Statement = std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)>;

Statement prepare(sqlite3* handle, const char* sql)
{
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(handle, sql, -1, &raw, nullptr) != SQLITE_OK)
        raw = nullptr;
    return Statement(raw, &sqlite3_finalize);
}

// A negative size counts KiB, whatever the file's page size.
void setCacheKiB(sqlite3* handle, int kib)
{
    const QByteArray pragma = "PRAGMA cache_size = " + QByteArray::number(-kib);
    sqlite3_exec(handle, pragma.constData(), nullptr, nullptr, nullptr);
}

QString errorOf(sqlite3* handle)
{
    return QString::fromUtf8(sqlite3_errmsg(handle));
}

// A record's folded texts from a row whose columns `content` and `content + 1` are its content
// and its original.
QByteArray foldedTextsOf(sqlite3_stmt* row, int content)
{
    const auto text = [row](int column) { return reinterpret_cast<const char*>(sqlite3_column_text(row, column)); };
    const char* c = text(content);
    const int cBytes = sqlite3_column_bytes(row, content);
    const char* o = text(content + 1);
    const int oBytes = sqlite3_column_bytes(row, content + 1);
    return SearchFolding::foldedTexts(c, cBytes, o, oBytes);
}

bool holds(const QByteArray& texts, const QByteArray& needle)
{
    return SearchFolding::find(texts.constData(), texts.size(), needle.constData(), needle.size()) != nullptr;
}

// One chunk as it is read, changed and written: rowids (64-bit) and starts (32-bit), both
// little-endian, and the folded texts one after another.
struct Chunk {
    qint64 id = -1;  // -1: not in the file yet
    QList<qint64> rows;
    QList<qint32> starts;
    QByteArray folded;

    static Chunk read(sqlite3_stmt* row)
    {
        // Columns: chunk, rows, starts, folded.
        Chunk c;
        c.id = sqlite3_column_int64(row, 0);
        const auto* rows = static_cast<const uchar*>(sqlite3_column_blob(row, 1));
        const int rowCount = sqlite3_column_bytes(row, 1) / 8;
        const auto* starts = static_cast<const uchar*>(sqlite3_column_blob(row, 2));
        const int startCount = sqlite3_column_bytes(row, 2) / 4;
        const auto* folded = static_cast<const char*>(sqlite3_column_blob(row, 3));
        c.folded = QByteArray(folded, sqlite3_column_bytes(row, 3));
        for (int i = 0; i < qMin(rowCount, startCount); ++i) {
            c.rows.append(qFromLittleEndian<qint64>(rows + 8 * i));
            c.starts.append(qFromLittleEndian<qint32>(starts + 4 * i));
        }
        return c;
    }
    void append(qint64 row, const QByteArray& texts)
    {
        rows.append(row);
        starts.append(qint32(folded.size()));
        folded += texts;
    }
    // Drops the records at these rows; whether any was there.
    bool remove(const QSet<qint64>& gone)
    {
        Chunk kept;
        kept.id = id;
        for (qsizetype i = 0; i < rows.size(); ++i) {
            if (gone.contains(rows.at(i)))
                continue;
            const qsizetype end = i + 1 < starts.size() ? starts.at(i + 1) : folded.size();
            kept.append(rows.at(i), folded.mid(starts.at(i), end - starts.at(i)));
        }
        const bool changed = kept.rows.size() != rows.size();
        *this = std::move(kept);
        return changed;
    }
    bool isFull() const { return folded.size() >= kChunkBytes; }
    // Writes it (a new chunk takes the next id); false with *error on failure.
    bool write(sqlite3* handle, QString* error)
    {
        if (rows.isEmpty()) {
            if (id < 0)
                return true;
            Statement del = prepare(handle, "DELETE FROM UsageRecordFoldedChunk WHERE chunk = ?");
            sqlite3_bind_int64(del.get(), 1, id);
            if (!del || sqlite3_step(del.get()) != SQLITE_DONE) {
                *error = errorOf(handle);
                return false;
            }
            return true;
        }
        QByteArray rowBytes(rows.size() * 8, Qt::Uninitialized), startBytes(starts.size() * 4, Qt::Uninitialized);
        for (qsizetype i = 0; i < rows.size(); ++i) {
            qToLittleEndian<qint64>(rows.at(i), rowBytes.data() + 8 * i);
            qToLittleEndian<qint32>(starts.at(i), startBytes.data() + 4 * i);
        }
        Statement put =
            prepare(handle, id < 0 ? "INSERT INTO UsageRecordFoldedChunk (first, last, rows, starts, folded)"
                                     " VALUES (?1, ?2, ?3, ?4, ?5)"
                                   : "UPDATE UsageRecordFoldedChunk SET first = ?1, last = ?2, rows = ?3,"
                                     " starts = ?4, folded = ?5 WHERE chunk = ?6");
        if (!put) {
            *error = errorOf(handle);
            return false;
        }
        const auto [low, high] = std::minmax_element(rows.cbegin(), rows.cend());
        sqlite3_bind_int64(put.get(), 1, *low);
        sqlite3_bind_int64(put.get(), 2, *high);
        sqlite3_bind_blob(put.get(), 3, rowBytes.constData(), int(rowBytes.size()), SQLITE_STATIC);
        sqlite3_bind_blob(put.get(), 4, startBytes.constData(), int(startBytes.size()), SQLITE_STATIC);
        sqlite3_bind_blob(put.get(), 5, folded.constData(), int(folded.size()), SQLITE_STATIC);
        if (id >= 0)
            sqlite3_bind_int64(put.get(), 6, id);
        if (sqlite3_step(put.get()) != SQLITE_DONE) {
            *error = errorOf(handle);
            return false;
        }
        if (id < 0)
            id = sqlite3_last_insert_rowid(handle);
        return true;
    }
};

// Calls hit(i, begin, end) for each record i of a run of folded texts laid out as in a chunk
// (`starts`: where each of its `count` records begins, 32-bit little-endian) whose texts hold
// the needle, with where its texts begin and end.
template <typename Hit>
void scanFoldedTexts(const char* text, qsizetype size, const uchar* starts, int count, const QByteArray& needle,
                     Hit&& hit)
{
    if (!text || count <= 0)
        return;
    const auto startOf = [starts](int i) { return qsizetype(qFromLittleEndian<qint32>(starts + 4 * i)); };
    int i = 0;
    qsizetype pos = 0;
    while (pos < size) {
        const char* found = SearchFolding::find(text + pos, size - pos, needle.constData(), needle.size());
        if (!found)
            return;
        const qsizetype offset = found - text;
        // The record holding the hit: the last one starting at or before it. Hits come in order,
        // so the search for it goes on from the last one.
        while (i + 1 < count && startOf(i + 1) <= offset)
            ++i;
        const qsizetype begin = startOf(i);
        const qsizetype end = i + 1 < count ? startOf(i + 1) : size;
        if (begin < 0 || begin > offset || end <= offset || end > size)
            return;  // not a chunk of ours
        hit(i, begin, end);
        // A NUL ends each text and the needle has none, so a hit never runs into the next.
        pos = end;
        ++i;
    }
}

// Appends records, as (rowid, content, original) rows of a statement, to the chunks from `last`
// on (the file's last chunk, or a new one), writing each chunk as it fills.
bool appendToChunks(sqlite3* handle, sqlite3_stmt* records, Chunk last, QString* error)
{
    int rc;
    while ((rc = sqlite3_step(records)) == SQLITE_ROW) {
        last.append(sqlite3_column_int64(records, 0), foldedTextsOf(records, 1));
        if (last.isFull()) {
            if (!last.write(handle, error))
                return false;
            last = Chunk();
        }
    }
    if (rc != SQLITE_DONE) {
        *error = errorOf(handle);
        return false;
    }
    return last.write(handle, error);
}
}  // namespace

void PersistenceController::KeptSearch::append(qint64 row, const char* texts, qsizetype bytes)
{
    char le[8];
    qToLittleEndian<qint64>(row, le);
    rows.append(le, 8);
    qToLittleEndian<qint32>(qint32(folded.size()), le);
    starts.append(le, 4);
    folded.append(texts, bytes);
}

PersistenceController::KeptSearch PersistenceController::KeptSearch::sortedByRow() &&
{
    const qsizetype count = qMin(rows.size() / 8, starts.size() / 4);
    const auto* r = reinterpret_cast<const uchar*>(rows.constData());
    const auto* s = reinterpret_cast<const uchar*>(starts.constData());
    const auto rowOf = [r](qsizetype i) { return qFromLittleEndian<qint64>(r + 8 * i); };
    const auto startOf = [s](qsizetype i) { return qsizetype(qFromLittleEndian<qint32>(s + 4 * i)); };
    bool sorted = true;
    for (qsizetype i = 1; sorted && i < count; ++i)
        sorted = rowOf(i - 1) < rowOf(i);
    if (sorted)
        return std::move(*this);
    QList<qsizetype> order(count);
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&rowOf](qsizetype a, qsizetype b) { return rowOf(a) < rowOf(b); });
    KeptSearch out;
    out.needle = needle;
    out.connection = connection;
    out.dataVersion = dataVersion;
    out.changes = changes;
    out.scope = std::move(scope);
    out.rows.reserve(rows.size());
    out.starts.reserve(starts.size());
    out.folded.reserve(folded.size());
    for (qsizetype i : std::as_const(order)) {
        const qsizetype end = i + 1 < count ? startOf(i + 1) : folded.size();
        out.append(rowOf(i), folded.constData() + startOf(i), end - startOf(i));
    }
    return out;
}

void PersistenceController::prepareFoldedTexts()
{
    m_foldedTexts = false;
    QString error;
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery q(db);
    const bool asked = q.exec(foldedHoldQuery());
    if (!asked && isDamage(q.lastError())) {
        // Nothing is written into a damaged file; the check for damage replaces it. Searches
        // read every record meanwhile.
        qCWarning(lcRecords).noquote() << "[Record] ⚠️ The store's search texts cannot be read:"
                                       << q.lastError().text();
        return;
    }
    const bool hold = asked && q.next() && q.value(0).toBool();
    q.finish();
    if (!hold) {
        // A store from before the folded texts, one whose triggers another writer took away, or
        // texts of another folding rule: folded afresh, once.
        if (!rebuildFoldedTexts(&error)) {
            // A read-only file, for one: searches then fold every record as they read it.
            qCWarning(lcRecords).noquote() << "[Record] ⚠️ Could not keep the store's search texts:" << error;
            return;
        }
        qCInfo(lcRecords).noquote() << "[Record] Store search texts folded afresh";
    } else if (q.exec(QStringLiteral("SELECT EXISTS (SELECT 1 FROM UsageRecordFoldLog)")) && q.next() &&
               q.value(0).toBool()) {
        // Records another writer added or changed. Should folding fail now, searches read them.
        q.finish();
        if (q.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
            if (foldSearchLog(&error))
                q.exec(QStringLiteral("COMMIT"));
            else
                q.exec(QStringLiteral("ROLLBACK"));
        }
    }
    m_foldedTexts = true;
}

bool PersistenceController::rebuildFoldedTexts(QString* error)
{
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    sqlite3* handle = nativeHandle(QSqlDatabase::database(m_connection, false));
    if (!handle) {
        *error = QStringLiteral("the store's driver offers no SQLite connection");
        return false;
    }
    QStringList before;
    for (const FoldTrigger& t : kFoldTriggers)
        before << QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(QLatin1String(t.name));
    for (const char* sql : kFoldTables)
        before << QString::fromLatin1(sql);
    before << QStringLiteral("DELETE FROM UsageRecordFoldedChunk") << QStringLiteral("DELETE FROM UsageRecordFoldLog")
           << QStringLiteral("DELETE FROM UsageRecordFoldRule");
    QStringList after;
    for (const FoldTrigger& t : kFoldTriggers)
        after << QString::fromLatin1(t.sql);
    after << QStringLiteral("INSERT INTO UsageRecordFoldRule VALUES (%1)").arg(kFoldRule);
    // One transaction, taken for writing from the start: the texts and the triggers come
    // together, with no write of another connection between them.
    if (!q.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
        *error = q.lastError().text();
        return false;
    }
    const auto failed = [&q, error](const QString& why) {
        *error = why;
        q.exec(QStringLiteral("ROLLBACK"));
        return false;
    };
    for (const QString& sql : std::as_const(before))
        if (!q.exec(sql))
            return failed(q.lastError().text());
    {
        Statement records = prepare(handle, "SELECT rowid, content, originalContent FROM UsageRecord ORDER BY rowid");
        if (!records)
            return failed(errorOf(handle));
        QString why;
        if (!appendToChunks(handle, records.get(), Chunk(), &why))
            return failed(why);
    }
    for (const QString& sql : std::as_const(after))
        if (!q.exec(sql))
            return failed(q.lastError().text());
    if (!q.exec(QStringLiteral("COMMIT")))
        return failed(q.lastError().text());
    return true;
}

bool PersistenceController::foldSearchLog(QString* error)
{
    // Inside the caller's write transaction; a savepoint, so a fold that fails halfway leaves the
    // log and the chunks as they were (and the caller's own writes stand).
    sqlite3* handle = nativeHandle(QSqlDatabase::database(m_connection, false));
    if (!handle) {
        *error = QStringLiteral("the store's driver offers no SQLite connection");
        return false;
    }
    if (sqlite3_exec(handle, "SAVEPOINT orlune_fold_search", nullptr, nullptr, nullptr) != SQLITE_OK) {
        *error = errorOf(handle);
        return false;
    }
    const auto run = [&]() -> bool {
        QSet<qint64> logged;
        qint64 low = 0, high = 0;
        {
            Statement log = prepare(handle, "SELECT record FROM UsageRecordFoldLog ORDER BY record");
            if (!log)
                return false;
            while (sqlite3_step(log.get()) == SQLITE_ROW) {
                const qint64 row = sqlite3_column_int64(log.get(), 0);
                if (logged.isEmpty())
                    low = row;
                high = row;
                logged.insert(row);
            }
        }
        if (logged.isEmpty())
            return true;
        // The chunks' copies of the logged rows go.
        {
            Statement overlapping = prepare(handle,
                                            "SELECT chunk, rows, starts, folded FROM UsageRecordFoldedChunk"
                                            " WHERE last >= ?1 AND first <= ?2");
            if (!overlapping)
                return false;
            sqlite3_bind_int64(overlapping.get(), 1, low);
            sqlite3_bind_int64(overlapping.get(), 2, high);
            QList<Chunk> changed;
            while (sqlite3_step(overlapping.get()) == SQLITE_ROW) {
                Chunk c = Chunk::read(overlapping.get());
                if (c.remove(logged))
                    changed.append(std::move(c));
            }
            overlapping.reset();
            for (Chunk& c : changed)
                if (!c.write(handle, error))
                    return false;
        }
        // The records still there join the last chunk.
        Chunk last;
        {
            Statement newest = prepare(handle,
                                       "SELECT chunk, rows, starts, folded FROM UsageRecordFoldedChunk"
                                       " ORDER BY chunk DESC LIMIT 1");
            if (!newest)
                return false;
            if (sqlite3_step(newest.get()) == SQLITE_ROW) {
                last = Chunk::read(newest.get());
                if (last.isFull())
                    last = Chunk();
            }
        }
        Statement present = prepare(handle,
                                    "SELECT u.rowid, u.content, u.originalContent FROM UsageRecordFoldLog l"
                                    " CROSS JOIN UsageRecord u ON u.rowid = l.record ORDER BY l.record");
        if (!present || !appendToChunks(handle, present.get(), std::move(last), error))
            return false;
        present.reset();
        return sqlite3_exec(handle, "DELETE FROM UsageRecordFoldLog", nullptr, nullptr, nullptr) == SQLITE_OK;
    };
    error->clear();
    const bool ok = run();
    if (!ok) {
        if (error->isEmpty())
            *error = errorOf(handle);
        sqlite3_exec(handle, "ROLLBACK TO orlune_fold_search", nullptr, nullptr, nullptr);
    }
    sqlite3_exec(handle, "RELEASE orlune_fold_search", nullptr, nullptr, nullptr);
    return ok;
}

void PersistenceController::foldSearchLogInSave()
{
    if (!m_foldedTexts)
        return;
    QString error;
    if (!foldSearchLog(&error))
        qCWarning(lcRecords).noquote() << "[Record] ⚠️ Could not update the store's search texts:" << error;
}

std::optional<QList<qint64>> PersistenceController::searchRows(const QString& query, const QList<qint64>* within,
                                                               QString* error)
{
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return std::nullopt;
    };
    if (!m_loaded)
        return fail(notLoadedError());
    sqlite3* handle = nativeHandle(QSqlDatabase::database(m_connection, false));
    if (!handle)
        return fail(QStringLiteral("the store's driver offers no SQLite connection"));
    if (within && within->isEmpty())
        return QList<qint64>();
    const std::optional<QByteArray> needle = SearchFolding::needle(query);
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    // One read transaction: the check, the chunks and the log see the same state of the file.
    if (!db.transaction())
        return fail(db.lastError().text());
    const auto endReading = qScopeGuard([&db] { db.commit(); });

    // What a search finds, or one piece of it: the hits among `within` and, while a page
    // searches, the folded texts of every hit it reads, which are all unless it skipped some
    // for `within`.
    struct Part {
        const QList<qint64>* within = nullptr;
        QList<qint64> out;
        QList<qsizetype> segments;  // where each chunk's hits begin in `out`
        KeptSearch gathered;
        bool gathering = false;
        bool everyRowRead = true;
        qsizetype hitsSeen = 0, bytesPerHit = 0;
        qsizetype withinAt = 0;
        qsizetype limit = keptSearchTextBytes;  // of the texts gathered

        // Hits mostly come in ascending rows: each is looked for from where the last one was.
        bool considered(qint64 row)
        {
            if (!within)
                return true;
            const qsizetype n = within->size();
            if (withinAt >= n || within->at(withinAt) > row)
                withinAt = 0;
            qsizetype step = 1, high = withinAt;
            while (high < n && within->at(high) < row) {
                withinAt = high + 1;
                high += step;
                step *= 2;
            }
            const auto at = std::lower_bound(within->cbegin() + withinAt, within->cbegin() + qMin(high + 1, n), row);
            withinAt = at - within->cbegin();
            return at != within->cend() && *at == row;
        }
        void gather(qint64 row, const char* texts, qsizetype bytes)
        {
            ++hitsSeen;
            if (!gathering)
                return;
            if (gathered.folded.size() + bytes > limit) {
                gathering = false;
                bytesPerHit = (gathered.folded.size() + bytes) / hitsSeen;
                gathered = KeptSearch();
                return;
            }
            gathered.append(row, texts, bytes);
        }
        // A read from the end found the chunks' hits in descending order: in place, the whole
        // turned round, then each chunk's back.
        void putInOrder(bool backwards)
        {
            if (!backwards || segments.size() < 2)
                return;
            std::reverse(out.begin(), out.end());
            const qsizetype n = out.size();
            for (qsizetype i = 0; i < segments.size(); ++i) {
                const qsizetype end = i + 1 < segments.size() ? segments.at(i + 1) : n;
                std::reverse(out.begin() + (n - end), out.begin() + (n - segments.at(i)));
            }
            segments.clear();
        }
    };
    Part found;
    found.within = within;
    found.gathering = m_searchHolds > 0 && needle;
    const auto finish = [&]() -> std::optional<QList<qint64>> {
        QList<qint64>& out = found.out;
        if (!std::is_sorted(out.cbegin(), out.cend()))
            std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
        return std::move(out);
    };
    // Reads records themselves, all of them or the logged ones, and tests each.
    const auto testRecords = [&](const char* sql) -> bool {
        Statement rows = prepare(handle, sql);
        if (!rows)
            return false;
        const QString folded = query.toCaseFolded();
        const auto text = [&rows](int column) {
            const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(rows.get(), column));
            return QString::fromUtf8(bytes, bytes ? sqlite3_column_bytes(rows.get(), column) : 0);
        };
        int rc;
        while ((rc = sqlite3_step(rows.get())) == SQLITE_ROW) {
            const qint64 row = sqlite3_column_int64(rows.get(), 0);
            const bool wanted = found.considered(row);
            if (!wanted && !found.gathering)
                continue;
            bool hit;
            if (needle) {
                const QByteArray texts = foldedTextsOf(rows.get(), 1);
                hit = holds(texts, *needle);
                if (hit)
                    found.gather(row, texts.constData(), texts.size());
            } else {
                // Compared as strings (see SearchFolding::needle).
                const bool hasOriginal = sqlite3_column_type(rows.get(), 2) != SQLITE_NULL;
                hit = !folded.isEmpty() && (text(1).toCaseFolded().contains(folded) ||
                                            (hasOriginal && text(2).toCaseFolded().contains(folded)));
            }
            if (hit && wanted)
                found.out.append(row);
        }
        return rc == SQLITE_DONE;
    };
    if (m_foldedTexts) {
        QSqlQuery check(db);
        if (!check.exec(QStringLiteral("SELECT ") + triggersStandQuery()) || !check.next() ||
            !check.value(0).toBool()) {
            // Until the store is opened again, which folds them afresh.
            m_foldedTexts = false;
            qCWarning(lcRecords).noquote()
                << "[Record] ⚠️ Another writer changed how the store keeps its search texts; searching the records";
        }
    }
    // What the file is now, against what it was when the kept texts were read: another
    // connection's commit changes its data version, one of ours the count of rows we changed.
    KeptSearch now;
    if (m_searchHolds > 0 && needle) {
        QSqlQuery version(db);
        now.dataVersion =
            version.exec(QStringLiteral("PRAGMA data_version")) && version.next() ? version.value(0).toLongLong() : -1;
        now.changes = sqlite3_total_changes64(handle);
        now.connection = m_connection;
    } else {
        m_keptSearch = KeptSearch();
    }
    const auto keep = [&]() {
        if (!needle || m_searchHolds == 0)
            return;
        KeptSearch kept;
        if (found.gathering) {
            kept = std::move(found.gathered);
        } else {
            kept.outgrownHits = found.hitsSeen;
            kept.bytesPerHit = found.bytesPerHit;
        }
        kept.needle = *needle;
        kept.connection = now.connection;
        kept.dataVersion = now.dataVersion;
        kept.changes = now.changes;
        if (!found.everyRowRead)
            kept.scope = *within;
        m_keptSearch = std::move(kept).sortedByRow();
    };
    const bool grewFromKept = needle && !m_keptSearch.needle.isEmpty() && m_keptSearch.dataVersion >= 0 &&
                              m_keptSearch.connection == now.connection &&
                              m_keptSearch.dataVersion == now.dataVersion && m_keptSearch.changes == now.changes &&
                              needle->contains(m_keptSearch.needle);
    if (grewFromKept && m_keptSearch.outgrownHits > 0) {
        // Its hits are among the last one's, which outgrew the kept texts: gathered only when
        // they may be few enough.
        found.bytesPerHit = m_keptSearch.bytesPerHit;
        found.gathering = m_keptSearch.outgrownHits * found.bytesPerHit <= 2 * keptSearchTextBytes;
    }
    if (grewFromKept && m_keptSearch.outgrownHits == 0 &&
        (!m_keptSearch.scope || (within && std::includes(m_keptSearch.scope->cbegin(), m_keptSearch.scope->cend(),
                                                         within->cbegin(), within->cend())))) {
        // Every record that holds this query holds the kept one: the kept texts answer it, and
        // its hits, a part of them in the same order, are moved together in place to be kept in
        // turn (each one lands at or before where it was, past what the search has read).
        KeptSearch& kept = m_keptSearch;
        const int count = int(qMin(kept.rows.size() / 8, kept.starts.size() / 4));
        char* rows = kept.rows.data();
        char* starts = kept.starts.data();
        char* text = kept.folded.data();
        qsizetype keptCount = 0, keptBytes = 0;
        scanFoldedTexts(text, kept.folded.size(), reinterpret_cast<const uchar*>(starts), count, *needle,
                        [&](int i, qsizetype begin, qsizetype end) {
                            const qint64 row = qFromLittleEndian<qint64>(rows + 8 * i);
                            if (found.considered(row))
                                found.out.append(row);
                            std::memmove(rows + 8 * keptCount, rows + 8 * i, 8);
                            qToLittleEndian<qint32>(qint32(keptBytes), starts + 4 * keptCount);
                            std::memmove(text + keptBytes, text + begin, size_t(end - begin));
                            keptBytes += end - begin;
                            ++keptCount;
                        });
        kept.rows.truncate(8 * keptCount);
        kept.starts.truncate(4 * keptCount);
        kept.folded.truncate(keptBytes);
        // Texts of hits that went give their room back once they were most of it.
        if (kept.folded.capacity() > 2 * kept.folded.size() && kept.folded.capacity() > 64 * 1024) {
            kept.rows.squeeze();
            kept.starts.squeeze();
            kept.folded.squeeze();
        }
        kept.needle = *needle;
        return finish();
    }
    if (!m_foldedTexts || !needle) {
        if (!testRecords("SELECT rowid, content, originalContent FROM UsageRecord"))
            return fail(errorOf(handle));
        keep();
        return finish();
    }
    // The logged rows' copies in the chunks may be outdated: those records are read themselves.
    QSet<qint64> logged;
    {
        Statement log = prepare(handle, "SELECT record FROM UsageRecordFoldLog");
        if (!log)
            return fail(errorOf(handle));
        while (sqlite3_step(log.get()) == SQLITE_ROW)
            logged.insert(sqlite3_column_int64(log.get(), 0));
    }
    // Every other search reads from the other end: when the texts outgrow the cache, the pages
    // the last search read last are still there for this one.
    m_scanBackwards = !m_scanBackwards;
    const bool backwards = m_scanBackwards;
    const QByteArray& n = *needle;
    // Searches the chunks from `low` to `high` (chunk ids) on a connection; SQLite's result code.
    const auto searchChunks = [&n, &logged, backwards](sqlite3* on, qint64 low, qint64 high, Part& part) -> int {
        Statement chunks =
            prepare(on, backwards ? "SELECT first, last, rows, starts, folded FROM UsageRecordFoldedChunk"
                                    " WHERE chunk BETWEEN ?1 AND ?2 ORDER BY chunk DESC"
                                  : "SELECT first, last, rows, starts, folded FROM UsageRecordFoldedChunk"
                                    " WHERE chunk BETWEEN ?1 AND ?2 ORDER BY chunk");
        if (!chunks)
            return sqlite3_errcode(on) == SQLITE_OK ? SQLITE_ERROR : sqlite3_errcode(on);
        sqlite3_bind_int64(chunks.get(), 1, low);
        sqlite3_bind_int64(chunks.get(), 2, high);
        int rc;
        while ((rc = sqlite3_step(chunks.get())) == SQLITE_ROW) {
            if (part.within) {
                // A refinement skips the chunks none of the earlier hits is in.
                const qint64 first = sqlite3_column_int64(chunks.get(), 0);
                const qint64 last = sqlite3_column_int64(chunks.get(), 1);
                const auto at = std::lower_bound(part.within->cbegin(), part.within->cend(), first);
                if (at == part.within->cend() || *at > last) {
                    part.everyRowRead = false;
                    continue;
                }
            }
            const auto* rows = static_cast<const uchar*>(sqlite3_column_blob(chunks.get(), 2));
            const int rowCount = sqlite3_column_bytes(chunks.get(), 2) / 8;
            const auto* starts = static_cast<const uchar*>(sqlite3_column_blob(chunks.get(), 3));
            const int count = qMin(rowCount, sqlite3_column_bytes(chunks.get(), 3) / 4);
            const auto* text = static_cast<const char*>(sqlite3_column_blob(chunks.get(), 4));
            const qsizetype size = sqlite3_column_bytes(chunks.get(), 4);
            part.segments.append(part.out.size());
            scanFoldedTexts(text, size, starts, count, n, [&](int i, qsizetype begin, qsizetype end) {
                const qint64 row = qFromLittleEndian<qint64>(rows + 8 * i);
                if (!logged.isEmpty() && logged.contains(row))
                    return;
                part.gather(row, text + begin, end - begin);
                if (part.considered(row))
                    part.out.append(row);
            });
        }
        part.putInOrder(backwards);
        return rc;
    };
    // A large store is searched in pieces side by side, each on a connection of its own; they
    // all read what this one's transaction sees (see searchReaders()).
    qint64 low = 0, high = -1;
    {
        Statement ends = prepare(handle, "SELECT MIN(chunk), MAX(chunk) FROM UsageRecordFoldedChunk");
        if (!ends || sqlite3_step(ends.get()) != SQLITE_ROW)
            return fail(errorOf(handle));
        low = sqlite3_column_int64(ends.get(), 0);
        high = sqlite3_column_int64(ends.get(), 1);
    }
    const QList<sqlite3*> readers = high - low + 1 >= kChunksForPieces ? searchReaders() : QList<sqlite3*>();
    const int pieces = int(readers.size()) + 1;
    std::vector<Part> parts(static_cast<size_t>(pieces));
    QList<QFuture<int>> others;
    const qint64 span = (high - low + pieces) / pieces;
    // What the pieces keep is made room for here: memory the other threads take stays with them
    // (the heap of a thread of its own hands back less of what is freed).
    const qsizetype expectedHits =
        qMax(qsizetype(4096), (within ? within->size() : m_keptSearch.outgrownHits) / pieces * 5 / 4);
    for (int i = 0; i < pieces; ++i) {
        Part& part = parts[size_t(i)];
        part.within = within;
        part.gathering = found.gathering;
        part.bytesPerHit = found.bytesPerHit;
        part.limit = keptSearchTextBytes / pieces;
        if (i > 0) {
            part.out.reserve(expectedHits);
            part.segments.reserve(qsizetype((high - low) / pieces + 2));
            if (part.gathering) {
                part.gathered.folded.reserve(part.limit);
                part.gathered.rows.reserve(part.limit / 16);
                part.gathered.starts.reserve(part.limit / 32);
            }
        }
    }
    const auto pieceEnd = [&](int i) { return i + 1 < pieces ? low + (i + 1) * span - 1 : high; };
    const auto searchPiece = [&](int i) {
        sqlite3* reader = readers.at(i - 1);
        if (sqlite3_exec(reader, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK)
            return sqlite3_errcode(reader);
        const int rc = searchChunks(reader, low + i * span, pieceEnd(i), parts[size_t(i)]);
        if (sqlite3_exec(reader, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
            sqlite3_exec(reader, "ROLLBACK", nullptr, nullptr, nullptr);
        return rc;
    };
    // Side by side once each connection's cache holds its piece: until then the pages they
    // read are taken on this thread, whose heap hands freed memory back.
    const bool sideBySide = m_searchReaders.warmed;
    for (int i = 1; sideBySide && i < pieces; ++i)
        others << QtConcurrent::run(m_searchReaders.pool.get(), [&searchPiece, i] { return searchPiece(i); });
    int rc = searchChunks(handle, low, pieceEnd(0), parts.front());
    bool everyPieceRead = true;
    for (int i = 1; i < pieces; ++i) {
        int pieceRc;
        if (sideBySide) {
            others[i - 1].waitForFinished();
            pieceRc = others[i - 1].result();
        } else {
            pieceRc = searchPiece(i);
        }
        if (pieceRc != SQLITE_DONE && rc == SQLITE_DONE) {
            // Busy, say: this connection reads that piece itself.
            everyPieceRead = false;
            Part& part = parts[size_t(i)];
            part = Part();
            part.within = within;
            part.gathering = found.gathering;
            part.bytesPerHit = found.bytesPerHit;
            part.limit = keptSearchTextBytes / pieces;
            rc = searchChunks(handle, low + i * span, pieceEnd(i), part);
        }
    }
    if (pieces > 1 && !sideBySide && everyPieceRead && rc == SQLITE_DONE &&
        std::all_of(parts.cbegin(), parts.cend(), [](const Part& p) { return p.everyRowRead; }))
        m_searchReaders.warmed = true;
    if (rc != SQLITE_DONE)
        return fail(errorOf(handle));
    // The pieces together, in the order of their chunks.
    for (Part& part : parts) {
        found.out.append(part.out);
        found.hitsSeen += part.hitsSeen;
        found.everyRowRead = found.everyRowRead && part.everyRowRead;
        if (part.bytesPerHit > 0)
            found.bytesPerHit = part.bytesPerHit;
        if (found.gathering && part.gathering &&
            found.gathered.folded.size() + part.gathered.folded.size() <= keptSearchTextBytes) {
            if (found.gathered.rows.isEmpty()) {
                found.gathered = std::move(part.gathered);
            } else {
                const KeptSearch& g = part.gathered;
                const int count = int(qMin(g.rows.size() / 8, g.starts.size() / 4));
                const auto* r = reinterpret_cast<const uchar*>(g.rows.constData());
                const auto* st = reinterpret_cast<const uchar*>(g.starts.constData());
                for (int i = 0; i < count; ++i) {
                    const qsizetype begin = qFromLittleEndian<qint32>(st + 4 * i);
                    const qsizetype end = i + 1 < count ? qFromLittleEndian<qint32>(st + 4 * (i + 1)) : g.folded.size();
                    found.gathered.append(qFromLittleEndian<qint64>(r + 8 * i), g.folded.constData() + begin,
                                          end - begin);
                }
            }
        } else if (found.gathering) {
            const qsizetype bytes = found.gathered.folded.size() + part.gathered.folded.size();
            found.gathering = false;
            found.gathered = KeptSearch();
            if (found.bytesPerHit == 0 && found.hitsSeen > 0)
                found.bytesPerHit = bytes / found.hitsSeen;
        }
    }
    if (!logged.isEmpty() && !testRecords("SELECT u.rowid, u.content, u.originalContent FROM UsageRecordFoldLog l"
                                          " CROSS JOIN UsageRecord u ON u.rowid = l.record"))
        return fail(errorOf(handle));
    keep();
    return finish();
}

QList<sqlite3*> PersistenceController::searchReaders()
{
    if (m_searchHolds == 0 || m_inMemory || kSearchPieces < 2)
        return {};
    SearchReaders& r = m_searchReaders;
    if (r.connection != m_connection)
        r.close();
    if (!r.handles.isEmpty() || r.failed)
        return r.handles;
    r.connection = m_connection;
    // Only where a read transaction keeps every writer out until it ends (not in WAL mode,
    // where each connection could see a state of its own).
    QSqlQuery mode(QSqlDatabase::database(m_connection, false));
    if (!mode.exec(QStringLiteral("PRAGMA journal_mode")) || !mode.next() ||
        mode.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0) {
        r.failed = true;
        return {};
    }
    for (int i = 1; i < kSearchPieces; ++i) {
        sqlite3* reader = nullptr;
        if (sqlite3_open_v2(QFile::encodeName(m_path).constData(), &reader, SQLITE_OPEN_READONLY, nullptr) !=
            SQLITE_OK) {
            sqlite3_close(reader);
            r.close();
            r.failed = true;
            return {};
        }
        // A writer waiting to commit makes it fail at once; this connection then reads its piece.
        sqlite3_busy_timeout(reader, 0);
        setCacheKiB(reader, searchCacheKiB / kSearchPieces);
        r.handles << reader;
    }
    r.pool = std::make_unique<QThreadPool>();
    r.pool->setMaxThreadCount(kSearchPieces - 1);
    return r.handles;
}

PersistenceController::SearchReaders::~SearchReaders()
{
    close();
}

void PersistenceController::SearchReaders::close()
{
    if (pool)
        pool->waitForDone();
    pool.reset();
    for (sqlite3* h : std::as_const(handles))
        sqlite3_close(h);
    handles.clear();
    failed = false;
    warmed = false;
    connection.clear();
}

void PersistenceController::holdSearchPages(bool hold)
{
    const bool before = m_searchHolds > 0;
    m_searchHolds = qMax(0, m_searchHolds + (hold ? 1 : -1));
    if (before != (m_searchHolds > 0))
        applySearchCache();
    if (m_searchHolds == 0) {
        m_keptSearch = KeptSearch();
        m_searchReaders.close();
    }
}

void PersistenceController::applySearchCache()
{
    sqlite3* handle = nativeHandle(QSqlDatabase::database(m_connection, false));
    if (!handle)
        return;
    constexpr int kDefaultCacheKiB = 2000;  // SQLite's own
    // While a page searches, the cache is shared out among the connections that search pieces.
    setCacheKiB(handle, m_searchHolds > 0 ? searchCacheKiB / kSearchPieces : kDefaultCacheKiB);
    if (m_searchHolds == 0)
        sqlite3_db_release_memory(handle);
}

bool PersistenceController::readAheadSearchTexts(qint64* cursor, int chunks)
{
    if (!m_loaded || !m_foldedTexts || m_searchHolds == 0)
        return false;
    sqlite3* handle = nativeHandle(QSqlDatabase::database(m_connection, false));
    if (!handle)
        return false;
    // Read from the start of each piece: the next search reads them from their ends, where the
    // pages read last are; each piece into the cache of the connection that searches it.
    m_scanBackwards = false;
    qint64 low = 0, high = -1;
    {
        Statement ends = prepare(handle, "SELECT MIN(chunk), MAX(chunk) FROM UsageRecordFoldedChunk");
        if (!ends || sqlite3_step(ends.get()) != SQLITE_ROW || sqlite3_column_type(ends.get(), 0) == SQLITE_NULL)
            return false;
        low = sqlite3_column_int64(ends.get(), 0);
        high = sqlite3_column_int64(ends.get(), 1);
    }
    if (*cursor >= high)
        return false;
    const QList<sqlite3*> readers = high - low + 1 >= kChunksForPieces ? searchReaders() : QList<sqlite3*>();
    const int pieces = int(readers.size()) + 1;
    const qint64 span = (high - low + pieces) / pieces;
    const int piece = int(qBound(qint64(0), (qMax(*cursor + 1, low) - low) / span, qint64(pieces - 1)));
    const qint64 pieceEnd = piece + 1 < pieces ? low + (piece + 1) * span - 1 : high;
    Statement read = prepare(piece == 0 ? handle : readers.at(piece - 1),
                             "SELECT chunk, folded FROM UsageRecordFoldedChunk WHERE chunk > ?1 AND chunk <= ?2"
                             " ORDER BY chunk LIMIT ?3");
    if (!read)
        return false;
    sqlite3_bind_int64(read.get(), 1, *cursor);
    sqlite3_bind_int64(read.get(), 2, pieceEnd);
    sqlite3_bind_int(read.get(), 3, chunks);
    int got = 0;
    while (sqlite3_step(read.get()) == SQLITE_ROW) {
        *cursor = sqlite3_column_int64(read.get(), 0);
        (void)sqlite3_column_blob(read.get(), 1);  // the text's pages come into the cache
        ++got;
    }
    if (got < chunks)
        *cursor = pieceEnd;  // this piece is read
    if (*cursor < high)
        return true;
    if (!readers.isEmpty())
        m_searchReaders.warmed = true;
    return false;
}
