#pragma once

#include "RecordSums.h"
#include "Sqlite.h"
#include "UsageRecord.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

// The store file on one connection: open (schema checked, created or brought up to date), read
// by request, write a batch of changes in one transaction.
class RecordFile {
public:
    static constexpr int busyTimeoutMs = 5000;

    // False when the file is not this store.
    bool open(const QString& path, QString* error);
    void close();
    bool isOpen() const { return m_db.isOpen(); }
    SqliteDatabase& database() { return m_db; }
    RecordSums& sums() { return m_sums; }
    void setBusyTimeout(int ms) { m_db.setBusyTimeout(ms); }

    // `limited`: the request's limit and offset apply.
    std::optional<QList<UsageRecord>> fetch(const UsageRecordFetchRequest& request, bool limited, QString* error);
    std::optional<qint64> count(const UsageRecordFetchRequest& request, QString* error);
    std::optional<QList<UsageRecordRow>> rows(const UsageRecordFetchRequest& request, QString* error);
    std::optional<QHash<qint64, UsageRecord>> recordsAtRows(const QList<qint64>& rows, QString* error);

    struct Changes {
        const QList<UsageRecord>& inserts;
        const QHash<QUuid, QString>& updates;
        const QList<QUuid>& deletes;
    };
    struct Written {
        bool failed = false;  // nothing written
        SqliteError error;
        // Inserts refused for their own row; the others are written.
        QList<qsizetype> refusedInserts;
        QStringList refusals;
    };
    // `inTransaction` runs just before the commit.
    Written write(const Changes& changes, const std::function<void()>& inTransaction = {});

private:
    SqliteDatabase m_db;
    RecordSums m_sums;
};
