#pragma once

#include "UsageRecord.h"

#include <QList>
#include <QString>

#include <optional>

class SqliteDatabase;

// Sums and groups answered without reading records out (characters are graphemes). The file
// keeps each device's sums ("UsageRecordSums..."); other requests' sums are kept in memory while
// the file's data version holds.
class RecordSums {
public:
    // Rebuilds the file's sums when they do not hold (unless `mayRebuild` is false: counted
    // from the records then); `db` lives until detach().
    void attach(SqliteDatabase* db, bool mayRebuild = true);
    // Any connection.
    static bool holdIn(SqliteDatabase& db);
    static bool rebuildIn(SqliteDatabase& db, QString* error);
    void detach();
    // Inside the caller's write transaction.
    void catchUp();
    void noteSaved(const QList<UsageRecord>& inserted, bool changedOrDeleted);

    std::optional<UsageTotals> totals(const UsageRecordFetchRequest& request, QString* error);
    // From the file's sums when they cover the request, else nullopt (count the rows then).
    std::optional<qint64> count(const UsageRecordFetchRequest& request);
    std::optional<QList<UsageAppGroup>> appGroups(const UsageRecordFetchRequest& request, QString* error);

private:
    bool keptTotalsValid();
    bool fileSumsHold();
    std::optional<UsageTotals> totalsFromFile(const UsageRecordFetchRequest& request, QString* error);

    struct KeptTotals {
        UsageRecordFetchRequest request;
        UsageTotals totals;
    };
    SqliteDatabase* m_db = nullptr;
    bool m_fileSums = false;
    QList<KeptTotals> m_kept;
    qint64 m_keptDataVersion = -1;
};
