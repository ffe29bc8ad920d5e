#pragma once

#include "RecordSums.h"
#include "Sqlite.h"
#include "UsageRecord.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

#include <atomic>
#include <functional>
#include <optional>

struct sqlite3;

// The store file on one connection: open (schema checked, created or brought up to date), read
// by request, write a batch of changes in one transaction.
class RecordFile {
public:
    static constexpr int busyTimeoutMs = 5000;
    // From this many records the one-time work for a store of an earlier build (indexes, sums,
    // search tables and their index) is left to upgrade() on a worker thread; below it takes a
    // few frames.
    static constexpr qint64 backgroundUpgradeRows = 10000;
    // The worker waits this long for readers to let its commit through.
    static constexpr int upgradeBusyTimeoutMs = 60000;

    // False when the file is not this store. With `upgradeLater`, a large store of an earlier
    // build opens as it is, readable, and *upgradeLater says that upgrade() is due.
    // `newer`: set when the file is a store of a later version of the application (not opened).
    bool open(const QString& path, QString* error, bool* upgradeLater = nullptr, bool* newer = nullptr);
    void close();
    bool isOpen() const { return m_db.isOpen(); }
    // False once the file at the path is not the one open here (deleted, or replaced by another
    // file): what is written then would be lost with the last handle.
    bool isStillAtPath() const;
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

    // Any thread, on a connection of its own that `opened` is handed (to interrupt it; nullptr
    // when it closes); once `cancelled` is set it waits for no lock either. It ends with the
    // search index built. The store is in WAL mode, so other connections read on meanwhile.
    static bool upgrade(const QString& path, QString* error, const std::atomic<bool>* cancelled = nullptr,
                        const std::function<void(sqlite3*)>& opened = {});

private:
    struct Identity {
        quint64 device = 0;
        quint64 inode = 0;
        bool operator==(const Identity&) const = default;
    };
    static std::optional<Identity> identityOf(const QString& path);

    SqliteDatabase m_db;
    RecordSums m_sums;
    QString m_path;
    std::optional<Identity> m_identity;  // of a file on the disk
};
