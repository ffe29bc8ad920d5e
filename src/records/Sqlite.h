#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QUtf8StringView>
#include <QVariant>

#include <memory>
#include <optional>

struct sqlite3;
struct sqlite3_stmt;

// A thin RAII layer over SQLite's C API. A connection and its statements belong to one thread
// at a time.

struct SqliteError {
    int code = 0;  // extended result code
    QString message;

    bool isError() const { return code != 0; }
    bool isDamage() const;  // corrupt, or no database
    bool isRowRefusal() const;  // too big, a constraint, a type mismatch
};

class SqliteStatement {
public:
    SqliteStatement() = default;
    ~SqliteStatement();
    SqliteStatement(SqliteStatement&& other) noexcept;
    SqliteStatement& operator=(SqliteStatement&& other) noexcept;
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    bool isValid() const { return m_stmt != nullptr; }
    sqlite3_stmt* handle() const { return m_stmt; }

    // From 1. A null QString or QVariant binds NULL.
    SqliteStatement& bind(int index, qint64 value);
    SqliteStatement& bind(int index, int value) { return bind(index, qint64(value)); }
    SqliteStatement& bind(int index, const QString& value);
    SqliteStatement& bind(int index, const std::optional<QString>& value);
    SqliteStatement& bind(int index, const QVariant& value);
    // Text already in UTF-8, the file's encoding: compared as it is, row after row.
    SqliteStatement& bindUtf8(int index, QByteArrayView utf8);
    SqliteStatement& bindBlob(int index, QByteArrayView value);
    SqliteStatement& bindNull(int index);
    SqliteStatement& bindAll(const QVariantList& values, int first = 1);

    // False at the end or on an error.
    bool next();
    bool run();  // to the end; false on an error
    // To the end, appending `column` of every row: one call for a whole result of ids, without
    // a call per row. False on an error.
    bool appendInt64s(int column, QList<qint64>& out);
    void reset();  // clears the values too

    bool failed() const { return m_error.isError(); }
    const SqliteError& error() const { return m_error; }

    int columnCount() const;
    bool isNull(int column) const;
    int columnType(int column) const;
    qint64 int64(int column) const;
    // Empty, never null, so a stored "" stays a set value.
    QString text(int column) const;
    // Valid until the next step.
    QUtf8StringView utf8(int column) const;
    QByteArrayView blob(int column) const;
    QVariant value(int column) const;

private:
    friend class SqliteDatabase;
    SqliteStatement(sqlite3_stmt* stmt, sqlite3* db) : m_stmt(stmt), m_db(db) {}
    void noteError(int rc);

    sqlite3_stmt* m_stmt = nullptr;
    sqlite3* m_db = nullptr;
    SqliteError m_error;
    bool m_done = false;
};

class SqliteDatabase {
public:
    enum class Mode { readWriteCreate, readOnly };

    SqliteDatabase() = default;
    ~SqliteDatabase();
    SqliteDatabase(SqliteDatabase&& other) noexcept;
    SqliteDatabase& operator=(SqliteDatabase&& other) noexcept;
    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;

    bool open(const QString& path, Mode mode = Mode::readWriteCreate);
    void close();
    bool isOpen() const { return m_db != nullptr; }
    // For custom functions and the like.
    sqlite3* handle() const { return m_db; }

    // Waits for another connection's lock in 1 ms steps, about `ms` in all.
    void setBusyTimeout(int ms);
    // `name(text)` in this connection's SQL: deterministic, NULL gives NULL.
    using TextFunction = QString (*)(const QString&);
    bool addFunction(const char* name, TextFunction function);
    // Statements without values or rows.
    bool exec(const QByteArray& sql);
    bool exec(const QString& sql) { return exec(sql.toUtf8()); }
    bool exec(const char* sql) { return exec(QByteArray(sql)); }
    // Invalid on failure; the statement's error() says why.
    SqliteStatement prepare(const QByteArray& sql);
    SqliteStatement prepare(const QString& sql) { return prepare(sql.toUtf8()); }
    SqliteStatement prepare(const char* sql) { return prepare(QByteArray(sql)); }
    std::optional<qint64> scalar(const QByteArray& sql);

    bool begin(bool immediate = false) { return exec(immediate ? "BEGIN IMMEDIATE" : "BEGIN"); }
    bool commit() { return exec("COMMIT"); }
    void rollback();
    bool inTransaction() const;

    qint64 lastInsertRowId() const;
    // Rows the last INSERT, UPDATE or DELETE changed.
    qint64 changes() const;
    qint64 totalChanges() const;
    const SqliteError& lastError() const { return m_error; }

private:
    void noteError(int rc);

    struct BusyWait {
        int limitMs = 0;
        QElapsedTimer since;  // from the first try of the present wait
    };
    sqlite3* m_db = nullptr;
    SqliteError m_error;
    std::unique_ptr<BusyWait> m_busy;  // at a fixed address, for SQLite's busy handler
};

// Rolls back unless committed.
class SqliteTransaction {
public:
    explicit SqliteTransaction(SqliteDatabase& db, bool immediate = false) : m_db(db), m_active(db.begin(immediate)) {}
    ~SqliteTransaction()
    {
        if (m_active)
            m_db.rollback();
    }
    SqliteTransaction(const SqliteTransaction&) = delete;
    SqliteTransaction& operator=(const SqliteTransaction&) = delete;

    bool isActive() const { return m_active; }
    bool commit()
    {
        if (!m_active)
            return false;
        if (!m_db.commit())
            return false;  // still active: the destructor rolls back
        m_active = false;
        return true;
    }

private:
    SqliteDatabase& m_db;
    bool m_active;
};
