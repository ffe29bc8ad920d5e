#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <optional>

class SqliteDatabase;
struct UsageRecord;

// The match rule: a record matches when its content or original holds the query, both
// case-folded. The store's search folds its texts with the same fold(); records outside the
// store are matched by calling this.
class RecordMatch {
public:
    explicit RecordMatch(const QString& query);

    static QString fold(const QString& text) { return text.toCaseFolded(); }

    const QString& folded() const { return m_folded; }
    // Stored texts are UTF-8, which has no lone surrogates: such a query matches no record.
    bool matchesNothing() const { return !m_valid; }
    bool operator()(const UsageRecord& record) const;

private:
    QString m_folded;
    bool m_valid;
};

// The store's search under RecordMatch. An FTS5 trigram index over the folded texts answers.
// Other writers lack our folding, so triggers only log changed rows, compared directly until
// indexed. A missing index is built in slices.
class RecordSearch : public QObject {
    Q_OBJECT
public:
    // The rows of a slice of the build: most of a 60 Hz frame, the commit aside.
    static constexpr int buildSliceMs = 10;

    explicit RecordSearch(QObject* parent = nullptr);
    ~RecordSearch() override;

    // The caller's connection, until detach(). Without `mayPrepare` a missing index is left to
    // prepareIn() on another connection; searches read every text meanwhile.
    void attach(SqliteDatabase* database, bool mayPrepare = true);
    void detach();
    // Inside the caller's write transaction.
    bool catchUp(QString* error);
    bool isBuilding() const { return m_build.isActive(); }

    // Ascending rows of every device; the query as given.
    std::optional<QList<qint64>> matches(const QString& query, QString* error = nullptr);
    // Whether matches() answers from a complete index; else it folds every record not yet
    // indexed, which for a large store is seconds of work.
    bool answersFromIndex();
    // The same answer as matches(), from a connection of its own to the file at `path`, for a
    // worker thread. Gives up, with "cancelled", soon after `current` no longer holds `mine`.
    static std::optional<QList<qint64>> matchesInFile(const QString& path, const QString& query,
                                                      const std::atomic<int>* current, int mine,
                                                      QString* error = nullptr);
    // Else matches() reads every text.
    bool usesIndexFor(const QString& query) const;
    // Those of `rows` that match (ascending), costing a lookup each rather than every hit.
    std::optional<QList<qint64>> matchesAmong(const QString& query, const QList<qint64>& rows,
                                              QString* error = nullptr);

    // Any connection: whether the file's index holds, and making it afresh (then built in
    // slices by the next attach(), or by buildIn()).
    static bool holdsIn(SqliteDatabase& db);
    static bool prepareIn(SqliteDatabase& db, QString* error);
    // More rows logged than attach() indexes at once.
    static bool hasBacklogIn(SqliteDatabase& db);
    // A worker's connection: indexes every logged row, a transaction per batch, until none is
    // left; once `cancelled` is set it stops before the next batch.
    static bool buildIn(SqliteDatabase& db, const std::atomic<bool>* cancelled, QString* error);

Q_SIGNALS:
    void built();

private:
    void buildSlice();
    static std::optional<QList<qint64>> matchesIn(SqliteDatabase& db, bool indexed, const QString& query,
                                                  QString* error);

    SqliteDatabase* m_db = nullptr;
    bool m_indexed = false;  // complete, logged rows aside
    QTimer m_build;
    int m_rowsPerStep = 16;
    qint64 m_rowNs = 0;  // what a row has cost, on average
};
