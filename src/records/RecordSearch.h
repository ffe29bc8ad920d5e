#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <optional>

struct sqlite3;

// A record matches when its content or original holds the query, both case-folded. An FTS5
// trigram index over the folded texts answers. Other writers lack our folding, so triggers only
// log changed rows, compared directly until indexed. A missing index is built in slices.
class RecordSearch : public QObject {
    Q_OBJECT
public:
    // The rows of a slice of the build: most of a 60 Hz frame, the commit aside.
    static constexpr int buildSliceMs = 10;

    explicit RecordSearch(QObject* parent = nullptr);
    ~RecordSearch() override;

    // The caller's connection, until detach(). Without `mayPrepare` a missing index and a
    // backlog of logged rows are left to prepareIn() and buildIn() on another connection;
    // searches read every text meanwhile, or every text still logged.
    void attach(sqlite3* db, bool mayPrepare = true);
    void detach();
    // Inside the caller's write transaction.
    bool catchUp(QString* error);
    bool isBuilding() const { return m_build.isActive(); }

    // Ascending rows of every device; the query as given.
    std::optional<QList<qint64>> matches(const QString& query, QString* error = nullptr);
    // Else matches() reads every text.
    bool usesIndexFor(const QString& query) const;
    // Those of `rows` that match (ascending), costing a lookup each rather than every hit.
    std::optional<QList<qint64>> matchesAmong(const QString& query, const QList<qint64>& rows,
                                              QString* error = nullptr);

    // Any connection: whether the file's index holds, and making it afresh (then built in
    // slices by the next attach(), or by buildIn()).
    static bool holdsIn(sqlite3* db);
    static bool prepareIn(sqlite3* db, QString* error);
    // More rows logged than attach() indexes at once.
    static bool hasBacklogIn(sqlite3* db);
    // A worker's connection: indexes every logged row, a transaction per batch, until none is
    // left; once `cancelled` is set it stops before the next batch.
    static bool buildIn(sqlite3* db, const std::atomic<bool>* cancelled, QString* error);

Q_SIGNALS:
    void built();

private:
    void buildSlice();

    sqlite3* m_db = nullptr;
    bool m_indexed = false;  // complete, logged rows aside
    QTimer m_build;
    int m_rowsPerStep = 16;
    qint64 m_rowNs = 0;  // what a row has cost, on average
};
