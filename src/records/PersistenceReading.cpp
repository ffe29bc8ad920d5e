#include "PersistenceController.h"
#include "PersistenceInternal.h"

#include "core/Log.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

#include <sqlite3.h>

#include <algorithm>
#include <memory>

// Reading records: a request as SQL, the rows as records, and the unsaved changes laid over them.

namespace RecordStore {

QString idText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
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
    if (req.through && *req.through < r.timestamp)
        return false;
    return true;
}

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

sqlite3* nativeHandle(const QSqlDatabase& db)
{
    const QVariant v = db.driver() ? db.driver()->handle() : QVariant();
    if (!v.isValid() || qstrcmp(v.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3* const*>(v.constData());
}

}  // namespace RecordStore

using namespace RecordStore;

namespace {
// Reads records straight from SQLite's rows: the texts as UTF-8, and the attributes that repeat
// from record to record (category, application, device, skill) shared between the records
// instead of one copy each.
void bindAll(sqlite3_stmt* statement, const QVariantList& binds)
{
    for (int i = 0; i < int(binds.size()); ++i) {
        const QVariant& b = binds.at(i);
        if (b.typeId() == QMetaType::QString) {
            const QString text = b.toString();
            sqlite3_bind_text16(statement, i + 1, text.utf16(), int(text.size() * sizeof(char16_t)), SQLITE_TRANSIENT);
        } else {
            sqlite3_bind_int64(statement, i + 1, b.toLongLong());
        }
    }
}

class RowReader {
public:
    // The attributes that repeat from record to record, shared (see above).
    QString sharedText(sqlite3_stmt* row, int column) { return shared(row, column); }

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
}  // namespace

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
    bindAll(raw, binds);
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

std::optional<QList<UsageRecordRow>> PersistenceController::rows(const UsageRecordFetchRequest& req, QString* error)
{
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return std::nullopt;
    };
    if (hasChanges())
        return std::nullopt;
    if (!m_loaded)
        return fail(notLoadedError());
    sqlite3* handle = nativeHandle(QSqlDatabase::database(m_connection, false));
    if (!handle)
        return fail(QStringLiteral("the store's driver offers no SQLite connection"));
    QVariantList binds;
    QString sql = QStringLiteral("SELECT rowid, timestamp, skillId, category FROM UsageRecord") + whereOf(req, &binds);
    sql += req.newestFirst ? QStringLiteral(" ORDER BY timestamp DESC, rowid ASC")
                           : QStringLiteral(" ORDER BY timestamp ASC, rowid ASC");
    if (req.limit > 0 || req.offset > 0)
        sql += QStringLiteral(" LIMIT %1 OFFSET %2").arg(req.limit > 0 ? req.limit : -1).arg(qMax(0, req.offset));
    const QByteArray statement = sql.toUtf8();
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(handle, statement.constData(), int(statement.size()), &raw, nullptr) != SQLITE_OK)
        return fail(QString::fromUtf8(sqlite3_errmsg(handle)));
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> query(raw, &sqlite3_finalize);
    bindAll(raw, binds);
    QList<UsageRecordRow> out;
    RowReader reader;
    int rc;
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
        UsageRecordRow r;
        r.row = sqlite3_column_int64(raw, 0);
        r.timestamp = sqlite3_column_int64(raw, 1);
        if (sqlite3_column_type(raw, 2) != SQLITE_NULL)
            r.skillId = reader.sharedText(raw, 2);
        r.category = reader.sharedText(raw, 3);
        out.append(std::move(r));
    }
    if (rc != SQLITE_DONE)
        return fail(QString::fromUtf8(sqlite3_errmsg(handle)));
    return out;
}

QHash<qint64, UsageRecord> PersistenceController::recordsAtRows(const QList<qint64>& rows, QString* error)
{
    QHash<qint64, UsageRecord> out;
    if (rows.isEmpty())
        return out;
    if (!m_loaded) {
        if (error)
            *error = notLoadedError();
        return out;
    }
    sqlite3* handle = nativeHandle(QSqlDatabase::database(m_connection, false));
    if (!handle) {
        if (error)
            *error = QStringLiteral("the store's driver offers no SQLite connection");
        return out;
    }
    // Row ids are numbers, so they stand in the statement itself.
    QString sql = QStringLiteral(
        "SELECT id, content, category, sourceApp, sourceAppBundleId, timestamp, duration, deviceId,"
        " originalContent, skillId, skillName, rowid FROM UsageRecord WHERE rowid IN (");
    sql.reserve(sql.size() + rows.size() * 8);
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (i > 0)
            sql += u',';
        sql += QString::number(rows.at(i));
    }
    sql += u')';
    const QByteArray statement = sql.toUtf8();
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(handle, statement.constData(), int(statement.size()), &raw, nullptr) != SQLITE_OK) {
        if (error)
            *error = QString::fromUtf8(sqlite3_errmsg(handle));
        return out;
    }
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> query(raw, &sqlite3_finalize);
    out.reserve(rows.size());
    RowReader reader;
    int rc;
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW)
        out.insert(sqlite3_column_int64(raw, 11), reader.read(raw));
    if (rc != SQLITE_DONE) {
        if (error)
            *error = QString::fromUtf8(sqlite3_errmsg(handle));
        return {};
    }
    return out;
}
