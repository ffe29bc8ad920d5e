#include "RecordFile.h"

#include "RecordSchema.h"
#include "RecordSearch.h"

#include "core/AtomicFile.h"

#include <QFile>
#include <QFileInfo>
#include <QDeadlineTimer>
#include <QScopeGuard>
#include <QThread>

#include <sqlite3.h>
#include <sys/stat.h>

namespace {
constexpr int kFolderMode = 0700;
// What a write-ahead log is cut back to once copied into the store.
constexpr qint64 kLogSizeLimit = 4 * 1024 * 1024;
constexpr QFileDevice::Permissions kFileMode = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// The user's alone; SQLite gives its journals the file's mode. Older builds left it open.
void prepareStoreFile(const QString& path)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!QFileInfo::exists(folder))
        AtomicFile::ensureDir(folder, kFolderMode);
    QFile file(path);
    if (!file.exists()) {
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly, kFileMode))
            file.close();
        return;
    }
    constexpr QFileDevice::Permissions kOthers = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                                 QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                 QFileDevice::WriteOther | QFileDevice::ExeOther;
    for (const QString& p :
         {path, path + QStringLiteral("-journal"), path + QStringLiteral("-wal"), path + QStringLiteral("-shm")}) {
        QFile f(p);
        if (f.exists() && (f.permissions() & kOthers))
            f.setPermissions(f.permissions() & ~kOthers);
    }
}

// Readers and the one writer then never wait for each other: a commit appends to the log
// ("-wal") instead of rewriting the file under the readers (the platform store's own mode).
// The switch itself locks every reader out; without syncs it does so for a moment, not for
// several disk flushes. Only the first page's header changes, within its first sector, so a
// power loss leaves the store whole in one mode or the other; the first checkpoint syncs it.
bool useWriteAheadLog(SqliteDatabase& db)
{
    const QByteArray synchronous = QByteArray::number(db.scalar("PRAGMA synchronous").value_or(2));
    db.exec("PRAGMA synchronous = OFF");
    SqliteStatement mode = db.prepare("PRAGMA journal_mode = WAL");
    const bool switched = mode.next() && mode.text(0) == QLatin1String("wal");
    mode = {};
    db.exec("PRAGMA synchronous = " + synchronous);
    return switched;
}

QString orderOf(const UsageRecordFetchRequest& req)
{
    // Equal timestamps keep the order the rows were written in.
    return req.newestFirst ? QStringLiteral(" ORDER BY timestamp DESC, rowid ASC")
                           : QStringLiteral(" ORDER BY timestamp ASC, rowid ASC");
}

QString limitOf(const UsageRecordFetchRequest& req)
{
    if (req.limit <= 0 && req.offset <= 0)
        return {};
    return QStringLiteral(" LIMIT %1 OFFSET %2").arg(req.limit > 0 ? req.limit : -1).arg(qMax(0, req.offset));
}

// Attributes that repeat between records (category, application, device, skill) share one copy.
class RowReader {
public:
    UsageRecord read(const SqliteStatement& row)
    {
        UsageRecord r;
        r.id = QUuid::fromString(QAnyStringView(row.utf8(0)));
        r.content = row.text(1);
        r.category = shared(row, 2);
        r.sourceApp = shared(row, 3);
        r.sourceAppBundleId = shared(row, 4);
        r.timestamp = QDateTime::fromMSecsSinceEpoch(row.int64(5), Qt::UTC);
        r.duration = qint32(row.int64(6));
        r.deviceId = shared(row, 7);
        if (!row.isNull(8))
            r.originalContent = row.text(8);
        if (!row.isNull(9))
            r.skillId = shared(row, 9);
        if (!row.isNull(10))
            r.skillName = shared(row, 10);
        return r;
    }

    QString shared(const SqliteStatement& row, int column)
    {
        const QUtf8StringView v = row.utf8(column);
        const auto it = m_seen.constFind(QByteArray::fromRawData(v.data(), v.size()));
        if (it != m_seen.constEnd())
            return *it;
        QString s = row.text(column);
        if (m_seen.size() < kMaxShared)
            m_seen.insert(QByteArray(v.data(), v.size()), s);
        return s;
    }

private:
    static constexpr int kMaxShared = 4096;
    QHash<QByteArray, QString> m_seen;
};

template <typename T>
std::optional<T> failure(const SqliteStatement& q, QString* error)
{
    *error = q.error().message;
    return std::nullopt;
}
}  // namespace

bool RecordFile::open(const QString& path, QString* error, bool* upgradeLater, bool* newer)
{
    close();
    if (newer)
        *newer = false;
    const bool inMemory = path == QLatin1String(":memory:");
    const bool existed = !inMemory && QFileInfo(path).size() > 0;
    if (!inMemory)
        prepareStoreFile(path);
    bool ok = m_db.open(path);
    if (ok) {
        m_db.setBusyTimeout(busyTimeoutMs);
        ok = !existed || RecordSchema::matches(m_db, error, newer);
        if (!ok && error->isEmpty())
            *error = m_db.lastError().message;
    } else {
        *error = m_db.lastError().message;
    }
    if (ok && !inMemory) {
        // The log and its index stay when the store closes, the log emptied, so the store can
        // still be read once its folder turns read-only: SQLite cannot make them there.
        int persist = 1;
        sqlite3_file_control(m_db.handle(), "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
        m_db.exec(QByteArray("PRAGMA journal_size_limit = ") + QByteArray::number(kLogSizeLimit));
    }
    const bool later =
        ok && existed && upgradeLater &&
        m_db.scalar("SELECT COALESCE(MAX(rowid), 0) FROM UsageRecord").value_or(0) >= backgroundUpgradeRows &&
        (RecordSchema::needsUpgrade(m_db) || !RecordSums::holdIn(m_db) || !RecordSearch::holdsIn(m_db) ||
         RecordSearch::hasBacklogIn(m_db));
    // Switching syncs the file, which upgrade() does off the main thread; this connection then
    // follows at its next read. Best effort: a file that cannot switch (read-only, say) is read
    // as it is.
    if (ok && !inMemory && !later)
        useWriteAheadLog(m_db);
    if (upgradeLater)
        *upgradeLater = later;
    if (ok && existed && !later)
        RecordSchema::dropIdUniqueness(m_db);
    if (ok)
        ok = RecordSchema::create(m_db, error, !later);
    if (!ok) {
        m_db.close();
        return false;
    }
    m_sums.attach(&m_db, !later);
    m_path = path;
    m_identity = inMemory ? std::nullopt : identityOf(path);
    return true;
}

std::optional<RecordFile::Identity> RecordFile::identityOf(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return Identity{quint64(st.st_dev), quint64(st.st_ino)};
}

bool RecordFile::isStillAtPath() const
{
    if (!isOpen() || !m_identity)
        return true;
    return identityOf(m_path) == m_identity;
}

bool RecordFile::upgrade(const QString& path, QString* error, const std::atomic<bool>* cancelled,
                         const std::function<void(sqlite3*)>& opened)
{
    SqliteDatabase db;
    if (!db.open(path)) {
        *error = db.lastError().message;
        return false;
    }
    if (opened)
        opened(db.handle());
    const auto closing = qScopeGuard([&] {
        if (opened)
            opened(nullptr);
    });
    // SQLite's own busy wait does not see an interrupt.
    struct Waiting {
        const std::atomic<bool>* cancelled;
        QDeadlineTimer deadline{upgradeBusyTimeoutMs};
    } waiting{cancelled};
    sqlite3_busy_handler(
        db.handle(),
        [](void* context, int tries) {
            auto* w = static_cast<Waiting*>(context);
            if (tries == 0)
                w->deadline.setRemainingTime(upgradeBusyTimeoutMs);
            if ((w->cancelled && w->cancelled->load()) || w->deadline.hasExpired())
                return 0;
            QThread::msleep(2);
            return 1;
        },
        &waiting);
    if (useWriteAheadLog(db)) {
        // A power loss may undo its last commits, never more: the next start does them again.
        db.exec("PRAGMA synchronous = NORMAL");
    } else {
        // Spilling dirty pages to the file mid-transaction would lock readers out until the commit.
        db.exec("PRAGMA cache_spill = OFF");
    }
    if (!RecordSchema::upgrade(db, error))
        return false;
    if (!RecordSums::holdIn(db) && !RecordSums::rebuildIn(db, error))
        return false;
    if (!RecordSearch::holdsIn(db) && !RecordSearch::prepareIn(db, error))
        return false;
    if (!RecordSearch::buildIn(db, cancelled, error))
        return false;
    // So that the next save on the main thread finds no log to copy back.
    db.exec("PRAGMA wal_checkpoint(PASSIVE)");
    return true;
}

void RecordFile::close()
{
    m_sums.detach();
    m_db.close();
    m_identity.reset();
}

std::optional<QList<UsageRecord>> RecordFile::fetch(const UsageRecordFetchRequest& req, bool limited, QString* error)
{
    QVariantList binds;
    const QString sql = QStringLiteral("SELECT %1 FROM UsageRecord").arg(QLatin1String(RecordSchema::kUsageColumns)) +
                        RecordSchema::whereOf(req, &binds) + orderOf(req) + (limited ? limitOf(req) : QString());
    SqliteStatement q = m_db.prepare(sql);
    q.bindAll(binds);
    QList<UsageRecord> out;
    RowReader reader;
    while (q.next())
        out.append(reader.read(q));
    if (q.failed())
        return failure<QList<UsageRecord>>(q, error);
    return out;
}

std::optional<qint64> RecordFile::count(const UsageRecordFetchRequest& req, QString* error)
{
    // A whole device's count is kept; COUNT(*) would read each of its index entries.
    if (const std::optional<qint64> kept = m_sums.count(req))
        return kept;
    QVariantList binds;
    SqliteStatement q =
        m_db.prepare(QStringLiteral("SELECT COUNT(*) FROM UsageRecord") + RecordSchema::whereOf(req, &binds));
    if (!q.bindAll(binds).next())
        return failure<qint64>(q, error);
    return q.int64(0);
}

std::optional<QList<UsageRecordRow>> RecordFile::rows(const UsageRecordFetchRequest& req, QString* error)
{
    QVariantList binds;
    SqliteStatement q = m_db.prepare(QStringLiteral("SELECT rowid, timestamp, skillId, category FROM UsageRecord") +
                                     RecordSchema::whereOf(req, &binds) + orderOf(req) + limitOf(req));
    q.bindAll(binds);
    QList<UsageRecordRow> out;
    RowReader reader;
    while (q.next()) {
        UsageRecordRow r;
        r.row = q.int64(0);
        r.timestamp = q.int64(1);
        if (!q.isNull(2))
            r.skillId = reader.shared(q, 2);
        r.category = reader.shared(q, 3);
        out.append(std::move(r));
    }
    if (q.failed())
        return failure<QList<UsageRecordRow>>(q, error);
    return out;
}

std::optional<QHash<qint64, UsageRecord>> RecordFile::recordsAtRows(const QList<qint64>& rows, QString* error)
{
    // Row ids are numbers, so they stand in the statement itself.
    QString sql = QStringLiteral("SELECT %1, rowid FROM UsageRecord WHERE rowid IN (")
                      .arg(QLatin1String(RecordSchema::kUsageColumns));
    sql.reserve(sql.size() + rows.size() * 8);
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (i > 0)
            sql += u',';
        sql += QString::number(rows.at(i));
    }
    sql += u')';
    SqliteStatement q = m_db.prepare(sql);
    QHash<qint64, UsageRecord> out;
    out.reserve(rows.size());
    RowReader reader;
    while (q.next())
        out.insert(q.int64(11), reader.read(q));
    if (q.failed())
        return failure<QHash<qint64, UsageRecord>>(q, error);
    return out;
}

RecordFile::Written RecordFile::write(const Changes& changes, const std::function<void()>& inTransaction)
{
    Written out;
    SqliteTransaction tx(m_db);
    if (!tx.isActive()) {
        out.failed = true;
        out.error = m_db.lastError();
        return out;
    }
    const auto run = [&out](SqliteStatement& q, const char* what) {
        if (q.run())
            return true;
        if (q.error().isRowRefusal()) {
            out.refusals << QStringLiteral("%1 refused by the store: %2").arg(QLatin1String(what), q.error().message);
        } else {
            out.failed = true;
            out.error = q.error();
        }
        return false;
    };
    SqliteStatement insert = m_db.prepare(QStringLiteral("INSERT INTO UsageRecord (%1) VALUES (?,?,?,?,?,?,?,?,?,?,?)")
                                              .arg(QLatin1String(RecordSchema::kUsageColumns)));
    for (qsizetype i = 0; !out.failed && i < changes.inserts.size(); ++i) {
        const UsageRecord& r = changes.inserts.at(i);
        insert.reset();
        insert.bind(1, RecordSchema::idText(r.id))
            .bind(2, r.content)
            .bind(3, r.category)
            .bind(4, r.sourceApp)
            .bind(5, r.sourceAppBundleId)
            .bind(6, r.timestamp.toMSecsSinceEpoch())
            .bind(7, r.duration)
            .bind(8, r.deviceId)
            .bind(9, r.originalContent)
            .bind(10, r.skillId)
            .bind(11, r.skillName);
        if (!run(insert, "a new record") && !out.failed)
            out.refusedInserts << i;
    }
    SqliteStatement update = m_db.prepare("UPDATE UsageRecord SET content = ? WHERE id = ?");
    for (auto it = changes.updates.constBegin(); !out.failed && it != changes.updates.constEnd(); ++it) {
        update.reset();
        update.bind(1, it.value()).bind(2, RecordSchema::idText(it.key()));
        run(update, "a changed record");
    }
    SqliteStatement remove = m_db.prepare("DELETE FROM UsageRecord WHERE id = ?");
    for (qsizetype i = 0; !out.failed && i < changes.deletes.size(); ++i) {
        remove.reset();
        remove.bind(1, RecordSchema::idText(changes.deletes.at(i)));
        run(remove, "a deletion");
    }
    if (out.failed)
        return out;
    m_sums.catchUp();
    if (inTransaction)
        inTransaction();
    if (!tx.commit()) {
        out.failed = true;
        out.error = m_db.lastError();
    }
    return out;
}
