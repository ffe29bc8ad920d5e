#include "PersistenceController.h"
#include "PersistenceInternal.h"

#include "core/AtomicFile.h"
#include "core/Log.h"

#include <QFile>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QScopeGuard>

#include <sqlite3.h>

#include <algorithm>
#include <limits>
#include <memory>

// A store that opens but is damaged: noticed by SQLite's quick check at open or by a write that
// fails because of the damage, moved aside like an unreadable one, and replaced by a fresh store
// holding every record that can still be read.

using namespace RecordStore;

namespace {
constexpr int kCorrupt = 11;  // SQLITE_CORRUPT: "database disk image is malformed"
constexpr int kNotADatabase = 26;  // SQLITE_NOTADB
const char* const kColumns =
    "id, content, category, sourceApp, sourceAppBundleId, timestamp, duration, deviceId, originalContent,"
    " skillId, skillName";

using Statement = std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)>;

Statement prepare(sqlite3* db, const char* sql)
{
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK)
        raw = nullptr;
    return Statement(raw, &sqlite3_finalize);
}

// Reads the damaged file row by row through SQLite's own interface, so a damaged page costs the
// rows on it and no others: the table in rowid order, resumed past each failure; then every
// rowid any index still lists that the table read missed, each looked up alone.
class Salvage {
public:
    explicit Salvage(sqlite3* db) : m_db(db) {}

    // Rows by rowid, each with its columns in kColumns order.
    struct Row {
        qint64 rowid;
        QVariantList values;
    };

    QList<Row> readAll()
    {
        scanFrom(std::numeric_limits<qint64>::min());
        for (const char* index : {"UsageRecord_id", "UsageRecord_deviceTime", "UsageRecord_deviceCategoryTime",
                                  "UsageRecord_deviceAppTime"})
            lookUpListedBy(index);
        std::sort(m_rows.begin(), m_rows.end(), [](const Row& a, const Row& b) { return a.rowid < b.rowid; });
        return m_rows;
    }

private:
    void scanFrom(qint64 after)
    {
        const QByteArray sql =
            QByteArray("SELECT rowid, ") + kColumns + " FROM UsageRecord WHERE rowid > ? ORDER BY rowid";
        // A failure stops the scan where the damaged page begins; it goes on from rowids further
        // on, farther each time, so a damaged page is stepped over in a few tries.
        qint64 next = after;
        qint64 stride = 1;
        for (int attempt = 0; attempt < 64; ++attempt) {
            Statement q = prepare(m_db, sql.constData());
            if (!q)
                return;
            sqlite3_bind_int64(q.get(), 1, next);
            int rc;
            bool readSome = false;
            while ((rc = sqlite3_step(q.get())) == SQLITE_ROW) {
                keep(q.get(), 0);
                next = sqlite3_column_int64(q.get(), 0);
                readSome = true;
            }
            if (rc == SQLITE_DONE)
                return;
            stride = readSome ? 1 : stride * 2;
            if (next > std::numeric_limits<qint64>::max() - stride)
                return;
            next += stride;
        }
    }

    void lookUpListedBy(const char* index)
    {
        // The index alone answers which rowids it lists, without reading the table.
        const QByteArray list = QByteArray("SELECT rowid FROM UsageRecord INDEXED BY ") + index;
        Statement listed = prepare(m_db, list.constData());
        if (!listed)
            return;
        QList<qint64> missing;
        while (sqlite3_step(listed.get()) == SQLITE_ROW) {
            const qint64 rowid = sqlite3_column_int64(listed.get(), 0);
            if (!m_read.contains(rowid))
                missing.append(rowid);
        }
        const QByteArray one = QByteArray("SELECT rowid, ") + kColumns + " FROM UsageRecord WHERE rowid = ?";
        for (qint64 rowid : std::as_const(missing)) {
            Statement q = prepare(m_db, one.constData());
            if (!q)
                return;
            sqlite3_bind_int64(q.get(), 1, rowid);
            if (sqlite3_step(q.get()) == SQLITE_ROW)
                keep(q.get(), 0);
        }
    }

    void keep(sqlite3_stmt* q, int first)
    {
        const qint64 rowid = sqlite3_column_int64(q, first);
        if (m_read.contains(rowid))
            return;
        Row row{rowid, {}};
        for (int c = first + 1; c < sqlite3_column_count(q); ++c) {
            switch (sqlite3_column_type(q, c)) {
            case SQLITE_NULL: row.values << QVariant(); break;
            case SQLITE_INTEGER: row.values << QVariant(qint64(sqlite3_column_int64(q, c))); break;
            default: {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(q, c));
                row.values << QVariant(QString::fromUtf8(text, sqlite3_column_bytes(q, c)));
            }
            }
        }
        m_read.insert(rowid);
        m_rows.append(std::move(row));
    }

    sqlite3* m_db;
    QSet<qint64> m_read;
    QList<Row> m_rows;
};
}  // namespace

bool RecordStore::isDamageCode(int code)
{
    return (code & 0xff) == kCorrupt || (code & 0xff) == kNotADatabase;
}

bool RecordStore::isDamage(const QSqlError& error)
{
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    return ok && isDamageCode(code);
}

std::optional<QString> PersistenceController::quickCheckProblem(const QString& path)
{
    sqlite3* raw = nullptr;
    const QByteArray file = QFile::encodeName(path);
    const int opened = sqlite3_open_v2(file.constData(), &raw, SQLITE_OPEN_READONLY, nullptr);
    const std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, &sqlite3_close);
    if (opened != SQLITE_OK)
        return std::nullopt;  // gone or unreadable: the store's own use tells
    sqlite3_busy_timeout(raw, busyTimeoutMs);
    Statement check = prepare(raw, "PRAGMA quick_check");
    if (!check)
        return isDamageCode(sqlite3_errcode(raw)) ? std::optional<QString>(QString::fromUtf8(sqlite3_errmsg(raw)))
                                                  : std::nullopt;
    QStringList problems;
    int rc;
    while ((rc = sqlite3_step(check.get())) == SQLITE_ROW)
        problems << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(check.get(), 0)));
    if (rc != SQLITE_DONE)
        // A busy or locked file is no damage; a malformed one fails the check itself.
        return isDamageCode(rc) ? std::optional<QString>(QString::fromUtf8(sqlite3_errmsg(raw))) : std::nullopt;
    if (problems.isEmpty() || problems == QStringList{QStringLiteral("ok")})
        return std::nullopt;
    return problems.join(QLatin1Char('\n'));
}

void PersistenceController::startDamageCheck()
{
    const int checked = m_openSerial;
    const QString path = m_path;
    auto* watcher = new QFutureWatcher<std::optional<QString>>(this);
    ++m_damageChecks;
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, checked] {
        watcher->deleteLater();
        --m_damageChecks;
        const std::optional<QString> problem = watcher->result();
        // A store opened since (the damage already found by a write, say) is not the one checked.
        if (!problem || checked != m_openSerial)
            return;
        // Written to as it is, the damage would refuse every save.
        if (replaceDamagedStore(*problem) && hasChanges())
            save();
    });
    watcher->setFuture(QtConcurrent::run([path] { return quickCheckProblem(path); }));
}

bool PersistenceController::replaceDamagedStore(const QString& why)
{
    if (m_replacingDamaged)
        return false;
    m_replacingDamaged = true;
    const auto done = qScopeGuard([this] { m_replacingDamaged = false; });
    qCWarning(lcRecords).noquote() << "[Record] ⚠️ The store is damaged:" << why;
    {
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        if (db.isValid())
            db.close();
    }
    // Removed with the controller: the caller may still hold a query on it.
    m_retiredConnections << m_connection;
    m_loaded = false;
    const QString aside = AtomicFile::moveAside(m_path);
    if (aside.isEmpty()) {
        qCWarning(lcRecords).noquote() << "[Record] ⚠️ Could not move the damaged store aside; using it as it is";
        open(false);
        return false;
    }
    // A journal left beside it belongs to the damaged file, not to the fresh one.
    if (const QString journal = m_path + QStringLiteral("-journal"); QFile::exists(journal))
        QFile::rename(journal, aside + QStringLiteral("-journal"));
    qCWarning(lcRecords).noquote() << "[Record] ⚠️ Kept the damaged store as" << aside;
    open(false);
    if (!m_loaded) {
        tell(Notice::replacedDamagedStore, aside);
        return false;
    }
    QString error;
    const qint64 carried = carryOverReadable(aside, &error);
    if (carried < 0)
        qCWarning(lcRecords).noquote() << "[Record] ⚠️ Could not carry the damaged store's records over:" << error;
    else
        qCInfo(lcRecords).noquote() << "[Record] Carried" << carried << "records over from the damaged store";
    tell(Notice::replacedDamagedStore, aside);
    return true;
}

qint64 PersistenceController::carryOverReadable(const QString& damagedPath, QString* error)
{
    QList<Salvage::Row> rows;
    {
        sqlite3* raw = nullptr;
        const QByteArray path = QFile::encodeName(damagedPath);
        if (sqlite3_open_v2(path.constData(), &raw, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            *error = raw ? QString::fromUtf8(sqlite3_errmsg(raw)) : QStringLiteral("cannot open the damaged store");
            sqlite3_close(raw);
            return -1;
        }
        const std::unique_ptr<sqlite3, int (*)(sqlite3*)> damaged(raw, &sqlite3_close);
        rows = Salvage(raw).readAll();
    }
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (!db.transaction()) {
        *error = db.lastError().text();
        return -1;
    }
    QSqlQuery q(db);
    q.prepare(
        QStringLiteral("INSERT INTO UsageRecord (%1) VALUES (?,?,?,?,?,?,?,?,?,?,?)").arg(QLatin1String(kColumns)));
    qint64 carried = 0;
    for (const Salvage::Row& row : std::as_const(rows)) {
        for (const QVariant& v : row.values)
            q.addBindValue(v);
        // A row the fresh store refuses (a required value lost with the damage) is left behind.
        if (q.exec())
            ++carried;
    }
    if (m_fileSums) {
        QString foldError;
        if (!foldTextLog(&foldError))
            qCWarning(lcRecords).noquote() << "[Record] ⚠️ Could not update the store's sums:" << foldError;
    }
    foldSearchLogInSave();
    if (!db.commit()) {
        *error = db.lastError().text();
        db.rollback();
        return -1;
    }
    m_keptTotals.clear();
    return carried;
}
