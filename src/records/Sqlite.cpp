#include "Sqlite.h"

#include <QFile>
#include <QThread>

#include <sqlite3.h>

#include <utility>

namespace {
SqliteError errorOf(sqlite3* db, int rc)
{
    // Connections report extended codes (see open()).
    return {rc, QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc))};
}
}  // namespace

bool SqliteError::isDamage() const
{
    const int primary = code & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

bool SqliteError::isRowRefusal() const
{
    const int primary = code & 0xff;
    return primary == SQLITE_TOOBIG || primary == SQLITE_CONSTRAINT || primary == SQLITE_MISMATCH;
}

// --- SqliteStatement ---

SqliteStatement::~SqliteStatement()
{
    sqlite3_finalize(m_stmt);
}

SqliteStatement::SqliteStatement(SqliteStatement&& other) noexcept
    : m_stmt(std::exchange(other.m_stmt, nullptr)),
      m_db(other.m_db),
      m_error(std::move(other.m_error)),
      m_done(other.m_done)
{}

SqliteStatement& SqliteStatement::operator=(SqliteStatement&& other) noexcept
{
    if (this != &other) {
        sqlite3_finalize(m_stmt);
        m_stmt = std::exchange(other.m_stmt, nullptr);
        m_db = other.m_db;
        m_error = std::move(other.m_error);
        m_done = other.m_done;
    }
    return *this;
}

void SqliteStatement::noteError(int rc)
{
    if (rc != SQLITE_OK && !m_error.isError())
        m_error = errorOf(m_db, rc);
}

SqliteStatement& SqliteStatement::bind(int index, qint64 value)
{
    noteError(sqlite3_bind_int64(m_stmt, index, value));
    return *this;
}

SqliteStatement& SqliteStatement::bind(int index, const QString& value)
{
    if (value.isNull())
        return bindNull(index);
    noteError(
        sqlite3_bind_text16(m_stmt, index, value.utf16(), int(value.size() * sizeof(char16_t)), SQLITE_TRANSIENT));
    return *this;
}

SqliteStatement& SqliteStatement::bind(int index, const std::optional<QString>& value)
{
    return value ? bind(index, value->isNull() ? QString(QLatin1String("")) : *value) : bindNull(index);
}

SqliteStatement& SqliteStatement::bind(int index, const QVariant& value)
{
    if (value.isNull())
        return bindNull(index);
    switch (value.typeId()) {
    case QMetaType::QString: return bind(index, value.toString());
    case QMetaType::QByteArray: return bindBlob(index, value.toByteArray());
    case QMetaType::Double:
    case QMetaType::Float: noteError(sqlite3_bind_double(m_stmt, index, value.toDouble())); return *this;
    default: return bind(index, value.toLongLong());
    }
}

SqliteStatement& SqliteStatement::bindUtf8(int index, QByteArrayView utf8)
{
    noteError(sqlite3_bind_text64(m_stmt, index, utf8.data() ? utf8.data() : "", sqlite3_uint64(utf8.size()),
                                  SQLITE_TRANSIENT, SQLITE_UTF8));
    return *this;
}

SqliteStatement& SqliteStatement::bindBlob(int index, QByteArrayView value)
{
    noteError(sqlite3_bind_blob64(m_stmt, index, value.data(), sqlite3_uint64(value.size()), SQLITE_TRANSIENT));
    return *this;
}

SqliteStatement& SqliteStatement::bindNull(int index)
{
    noteError(sqlite3_bind_null(m_stmt, index));
    return *this;
}

SqliteStatement& SqliteStatement::bindAll(const QVariantList& values, int first)
{
    for (qsizetype i = 0; i < values.size(); ++i)
        bind(first + int(i), values.at(i));
    return *this;
}

bool SqliteStatement::next()
{
    if (!m_stmt || m_error.isError() || m_done)
        return false;
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    m_done = true;
    if (rc != SQLITE_DONE)
        noteError(rc);
    return false;
}

bool SqliteStatement::appendInt64s(int column, QList<qint64>& out)
{
    if (!m_stmt || m_error.isError() || m_done)
        return !m_error.isError();
    int rc;
    while ((rc = sqlite3_step(m_stmt)) == SQLITE_ROW)
        out.append(sqlite3_column_int64(m_stmt, column));
    m_done = true;
    if (rc != SQLITE_DONE)
        noteError(rc);
    return !m_error.isError();
}

bool SqliteStatement::run()
{
    while (next()) {}
    return !failed();
}

void SqliteStatement::reset()
{
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
    m_error = {};
    m_done = false;
}

int SqliteStatement::columnCount() const
{
    return sqlite3_column_count(m_stmt);
}

bool SqliteStatement::isNull(int column) const
{
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

int SqliteStatement::columnType(int column) const
{
    return sqlite3_column_type(m_stmt, column);
}

qint64 SqliteStatement::int64(int column) const
{
    return sqlite3_column_int64(m_stmt, column);
}

QUtf8StringView SqliteStatement::utf8(int column) const
{
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
    return bytes ? QUtf8StringView(bytes, sqlite3_column_bytes(m_stmt, column)) : QUtf8StringView();
}

QString SqliteStatement::text(int column) const
{
    const QUtf8StringView v = utf8(column);
    return v.isEmpty() ? QString(QLatin1String("")) : QString::fromUtf8(v.data(), v.size());
}

QByteArrayView SqliteStatement::blob(int column) const
{
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(m_stmt, column));
    return QByteArrayView(bytes, bytes ? sqlite3_column_bytes(m_stmt, column) : 0);
}

QVariant SqliteStatement::value(int column) const
{
    switch (sqlite3_column_type(m_stmt, column)) {
    case SQLITE_NULL: return QVariant();
    case SQLITE_INTEGER: return QVariant(int64(column));
    case SQLITE_FLOAT: return QVariant(sqlite3_column_double(m_stmt, column));
    case SQLITE_BLOB: return QVariant(blob(column).toByteArray());
    default: return QVariant(text(column));
    }
}

// --- SqliteDatabase ---

SqliteDatabase::~SqliteDatabase()
{
    close();
}

SqliteDatabase::SqliteDatabase(SqliteDatabase&& other) noexcept
    : m_db(std::exchange(other.m_db, nullptr)), m_error(std::move(other.m_error)), m_busy(std::move(other.m_busy))
{}

SqliteDatabase& SqliteDatabase::operator=(SqliteDatabase&& other) noexcept
{
    if (this != &other) {
        close();
        m_db = std::exchange(other.m_db, nullptr);
        m_error = std::move(other.m_error);
        m_busy = std::move(other.m_busy);
    }
    return *this;
}

bool SqliteDatabase::open(const QString& path, Mode mode)
{
    close();
    m_error = {};
    const QByteArray file = path == QLatin1String(":memory:") ? path.toUtf8() : QFile::encodeName(path);
    const int flags = mode == Mode::readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    const int rc = sqlite3_open_v2(file.constData(), &m_db, flags | SQLITE_OPEN_EXRESCODE, nullptr);
    if (rc != SQLITE_OK) {
        m_error = errorOf(m_db, rc);
        close();
        return false;
    }
    return true;
}

void SqliteDatabase::close()
{
    // Statements still alive keep the connection until they go (sqlite3_close_v2); the busy
    // handler's state goes with this object.
    if (m_db)
        sqlite3_busy_handler(m_db, nullptr, nullptr);
    sqlite3_close_v2(std::exchange(m_db, nullptr));
}

void SqliteDatabase::noteError(int rc)
{
    m_error = rc == SQLITE_OK ? SqliteError{} : errorOf(m_db, rc);
}

void SqliteDatabase::setBusyTimeout(int ms)
{
    if (!m_db)
        return;
    if (ms <= 0) {
        sqlite3_busy_handler(m_db, nullptr, nullptr);
        return;
    }
    // SQLite's own timeout sleeps 1, 2, 5, 10, 15, 20, 25... ms: a lock held for 20 ms would
    // keep the caller 33 ms. Steps of 1 ms end the wait about when the lock does; the limit is
    // time, not tries, as a loaded machine may oversleep each step.
    if (!m_busy)
        m_busy = std::make_unique<BusyWait>();
    m_busy->limitMs = ms;
    sqlite3_busy_handler(
        m_db,
        [](void* context, int tries) {
            auto* wait = static_cast<BusyWait*>(context);
            if (tries == 0)
                wait->since.start();
            else if (wait->since.elapsed() >= wait->limitMs)
                return 0;
            QThread::usleep(1000);
            return 1;
        },
        m_busy.get());
}

bool SqliteDatabase::addFunction(const char* name, TextFunction function)
{
    if (!m_db) {
        m_error = {SQLITE_MISUSE, QStringLiteral("the database is not open")};
        return false;
    }
    const auto call = [](sqlite3_context* context, int, sqlite3_value** args) {
        if (sqlite3_value_type(args[0]) == SQLITE_NULL) {
            sqlite3_result_null(context);
            return;
        }
        const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(args[0]));
        const TextFunction f = *static_cast<TextFunction*>(sqlite3_user_data(context));
        const QByteArray out = f(QString::fromUtf8(text, sqlite3_value_bytes(args[0]))).toUtf8();
        sqlite3_result_text(context, out.constData(), int(out.size()), SQLITE_TRANSIENT);
    };
    // SQLite frees the copy with the function, or at once when it refuses it.
    noteError(sqlite3_create_function_v2(m_db, name, 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, new TextFunction(function),
                                         call, nullptr, nullptr,
                                         [](void* held) { delete static_cast<TextFunction*>(held); }));
    return !m_error.isError();
}

bool SqliteDatabase::exec(const QByteArray& sql)
{
    if (!m_db) {
        m_error = {SQLITE_MISUSE, QStringLiteral("the database is not open")};
        return false;
    }
    noteError(sqlite3_exec(m_db, sql.constData(), nullptr, nullptr, nullptr));
    return !m_error.isError();
}

SqliteStatement SqliteDatabase::prepare(const QByteArray& sql)
{
    if (!m_db) {
        m_error = {SQLITE_MISUSE, QStringLiteral("the database is not open")};
        return {};
    }
    sqlite3_stmt* stmt = nullptr;
    noteError(sqlite3_prepare_v2(m_db, sql.constData(), int(sql.size()), &stmt, nullptr));
    SqliteStatement out(m_error.isError() ? nullptr : stmt, m_db);
    out.m_error = m_error;
    return out;
}

std::optional<qint64> SqliteDatabase::scalar(const QByteArray& sql)
{
    SqliteStatement q = prepare(sql);
    if (!q.next()) {
        if (q.failed())
            m_error = q.error();
        return std::nullopt;
    }
    return q.int64(0);
}

void SqliteDatabase::rollback()
{
    if (m_db && !sqlite3_get_autocommit(m_db))
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

bool SqliteDatabase::inTransaction() const
{
    return m_db && !sqlite3_get_autocommit(m_db);
}

qint64 SqliteDatabase::lastInsertRowId() const
{
    return m_db ? sqlite3_last_insert_rowid(m_db) : 0;
}

qint64 SqliteDatabase::changes() const
{
    return m_db ? sqlite3_changes64(m_db) : 0;
}

qint64 SqliteDatabase::totalChanges() const
{
    return m_db ? sqlite3_total_changes64(m_db) : 0;
}
