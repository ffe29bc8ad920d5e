#include "RecordSalvage.h"

#include "RecordSchema.h"
#include "RecordSums.h"
#include "Sqlite.h"

#include "core/Log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QSet>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>

namespace {
std::atomic<RecordSalvage::StepHook> g_stepHook{nullptr};

void step(const char* name)
{
    if (const RecordSalvage::StepHook hook = g_stepHook.load())
        hook(name);
}

QString partialPath(const QString& store)
{
    return store + QStringLiteral(".salvage-partial");
}

QString salvagedPath(const QString& store)
{
    return store + QStringLiteral(".salvaged");
}

// What SQLite keeps beside a store: its rollback journal, or its write-ahead log and the log's
// index. A log left beside another file would be replayed into it.
const char* const kCompanions[] = {"-journal", "-wal", "-shm"};

void removeWithJournal(const QString& path)
{
    QFile::remove(path);
    for (const char* companion : kCompanions)
        QFile::remove(path + QLatin1String(companion));
}

// A rename is durable only once its folder is synced.
void syncFolderOf(const QString& path)
{
    const int fd = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

bool renameOver(const QString& from, const QString& to)
{
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// A swap cut short may have linked the store aside already.
QString keptAsideAlready(const QString& store)
{
    struct stat storeStat {};
    if (::stat(QFile::encodeName(store).constData(), &storeStat) != 0)
        return {};
    const QFileInfo info(store);
    const QDir folder = info.absoluteDir();
    for (const QString& name : folder.entryList({info.fileName() + QStringLiteral(".unreadable-*")}, QDir::Files)) {
        struct stat other {};
        const QString path = folder.filePath(name);
        if (::stat(QFile::encodeName(path).constData(), &other) == 0 && other.st_ino == storeStat.st_ino &&
            other.st_dev == storeStat.st_dev)
            return path;
    }
    return {};
}

QString freeAsideName(const QString& store)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = store + QStringLiteral(".unreadable-") + stamp;
    for (int n = 1; QFileInfo::exists(target); ++n)
        target = store + QStringLiteral(".unreadable-") + stamp + QStringLiteral("-%1").arg(n);
    return target;
}

// A damaged page costs only its rows: the table is scanned in rowid order, resumed past each
// failure, then rowids an index still lists are looked up alone.
class DamagedReader {
public:
    explicit DamagedReader(SqliteDatabase& db) : m_db(db) {}

    struct Row {
        qint64 rowid;
        QVariantList values;
    };

    QList<Row> readAll()
    {
        scanFrom(std::numeric_limits<qint64>::min());
        for (const char* index : {"UsageRecord_id", "UsageRecord_deviceTimeTab", "UsageRecord_deviceTime",
                                  "UsageRecord_deviceCategoryTime", "UsageRecord_deviceAppTime"})
            lookUpListedBy(index);
        std::sort(m_rows.begin(), m_rows.end(), [](const Row& a, const Row& b) { return a.rowid < b.rowid; });
        return m_rows;
    }

private:
    void scanFrom(qint64 after)
    {
        const QByteArray sql = QByteArray("SELECT rowid, ") + RecordSchema::kUsageColumns +
                               " FROM UsageRecord WHERE rowid > ? ORDER BY rowid";
        // Resumed farther each time, so a damaged page is stepped over in a few tries.
        qint64 next = after;
        qint64 stride = 1;
        for (int attempt = 0; attempt < 64; ++attempt) {
            SqliteStatement q = m_db.prepare(sql);
            if (!q.isValid())
                return;
            q.bind(1, next);
            bool readSome = false;
            while (q.next()) {
                keep(q);
                next = q.int64(0);
                readSome = true;
            }
            if (!q.failed())
                return;
            stride = readSome ? 1 : stride * 2;
            if (next > std::numeric_limits<qint64>::max() - stride)
                return;
            next += stride;
        }
    }

    void lookUpListedBy(const char* index)
    {
        SqliteStatement listed = m_db.prepare(QByteArray("SELECT rowid FROM UsageRecord INDEXED BY ") + index);
        QList<qint64> missing;
        while (listed.next())
            if (!m_read.contains(listed.int64(0)))
                missing.append(listed.int64(0));
        SqliteStatement one = m_db.prepare(QByteArray("SELECT rowid, ") + RecordSchema::kUsageColumns +
                                           " FROM UsageRecord WHERE rowid = ?");
        for (qint64 rowid : std::as_const(missing)) {
            one.reset();
            if (one.bind(1, rowid).next())
                keep(one);
        }
    }

    void keep(const SqliteStatement& q)
    {
        const qint64 rowid = q.int64(0);
        if (m_read.contains(rowid))
            return;
        Row row{rowid, {}};
        for (int c = 1; c < q.columnCount(); ++c)
            row.values << q.value(c);
        m_read.insert(rowid);
        m_rows.append(std::move(row));
    }

    SqliteDatabase& m_db;
    QSet<qint64> m_read;
    QList<Row> m_rows;
};
}  // namespace

namespace RecordSalvage {

void setStepHook(StepHook hook)
{
    g_stepHook = hook;
}

std::optional<QString> quickCheckProblem(const QString& storePath, int busyTimeoutMs)
{
    SqliteDatabase db;
    if (!db.open(storePath, SqliteDatabase::Mode::readOnly))
        return std::nullopt;
    db.setBusyTimeout(busyTimeoutMs);
    SqliteStatement check = db.prepare("PRAGMA quick_check");
    QStringList problems;
    while (check.next())
        problems << check.text(0);
    const SqliteError& error = check.isValid() ? check.error() : db.lastError();
    // A busy or locked file is no damage.
    if (error.isError())
        return error.isDamage() ? std::optional<QString>(error.message) : std::nullopt;
    if (problems.isEmpty() || problems == QStringList{QStringLiteral("ok")})
        return std::nullopt;
    return problems.join(QLatin1Char('\n'));
}

CarryOver carryOver(const QString& storePath)
{
    CarryOver out;
    QList<DamagedReader::Row> rows;
    {
        SqliteDatabase damaged;
        if (!damaged.open(storePath, SqliteDatabase::Mode::readOnly)) {
            out.error = damaged.lastError().message;
            return out;
        }
        rows = DamagedReader(damaged).readAll();
    }
    const QString partial = partialPath(storePath);
    removeWithJournal(partial);
    {
        // The user's alone; SQLite keeps the mode it finds.
        QFile file(partial);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
            out.error = file.errorString();
            return out;
        }
    }
    SqliteDatabase db;
    const auto failed = [&](const QString& error) {
        out.error = error;
        db.close();
        removeWithJournal(partial);
        return out;
    };
    if (!db.open(partial) || !RecordSchema::create(db, &out.error))
        return failed(out.error.isEmpty() ? db.lastError().message : out.error);
    qint64 carried = 0;
    {
        SqliteTransaction tx(db);
        SqliteStatement insert = db.prepare(QByteArray("INSERT INTO UsageRecord (") + RecordSchema::kUsageColumns +
                                            ") VALUES (?,?,?,?,?,?,?,?,?,?,?)");
        for (qsizetype i = 0; i < rows.size(); ++i) {
            insert.reset();
            // A row missing a required value stays behind.
            if (insert.bindAll(rows.at(i).values).run())
                ++carried;
            if (i == rows.size() / 2)
                step("carrying");
        }
        if (!insert.isValid() || !tx.commit())
            return failed(db.lastError().message);
    }
    // Counted in one pass once the rows are in (faster than their triggers row by row), so the
    // file is whole when it takes the store's place.
    RecordSums sums;
    sums.attach(&db);
    sums.detach();
    db.close();
    step("committed");
    if (!renameOver(partial, salvagedPath(storePath))) {
        out.error = QStringLiteral("cannot rename %1: %2").arg(partial, QString::fromLocal8Bit(strerror(errno)));
        removeWithJournal(partial);
        return out;
    }
    syncFolderOf(storePath);
    step("completed");
    out.carried = carried;
    return out;
}

QString swapIn(const QString& storePath, QString* error)
{
    const QString salvaged = salvagedPath(storePath);
    if (!QFileInfo::exists(salvaged)) {
        *error = QStringLiteral("no carried-over store at %1").arg(salvaged);
        return {};
    }
    // A hard link, so there is no moment without a store; a rename where links fail.
    QString aside = keptAsideAlready(storePath);
    if (aside.isEmpty() && QFileInfo::exists(storePath)) {
        aside = freeAsideName(storePath);
        const QByteArray from = QFile::encodeName(storePath);
        if (::link(from.constData(), QFile::encodeName(aside).constData()) != 0 && !renameOver(storePath, aside)) {
            *error =
                QStringLiteral("cannot keep the damaged store aside: %1").arg(QString::fromLocal8Bit(strerror(errno)));
            return {};
        }
    }
    if (aside.isEmpty())
        aside = storePath + QStringLiteral(".unreadable");  // renamed aside by an earlier swap
    step("keptAside");
    // The damaged file's journal or log would spoil the new one; beside the kept file they still
    // belong to it.
    for (const char* companion : kCompanions)
        if (const QString file = storePath + QLatin1String(companion); QFileInfo::exists(file))
            renameOver(file, aside + QLatin1String(companion));
    if (!renameOver(salvaged, storePath)) {
        *error = QStringLiteral("cannot put %1 in place: %2").arg(salvaged, QString::fromLocal8Bit(strerror(errno)));
        return {};
    }
    syncFolderOf(storePath);
    step("swapped");
    return aside;
}

QString finishInterrupted(const QString& storePath)
{
    if (QFileInfo::exists(partialPath(storePath))) {
        qCWarning(lcRecords).noquote()
            << "[Record] ⚠️ Removing a carry-over from a damaged store that did not finish";
        removeWithJournal(partialPath(storePath));
    }
    if (!QFileInfo::exists(salvagedPath(storePath)))
        return {};
    QString error;
    const QString aside = swapIn(storePath, &error);
    if (aside.isEmpty())
        qCWarning(lcRecords).noquote() << "[Record] ⚠️ Could not finish replacing the damaged store:" << error;
    else
        qCWarning(lcRecords).noquote() << "[Record] ⚠️ Finished replacing the damaged store; kept it as" << aside;
    return aside;
}

}  // namespace RecordSalvage
