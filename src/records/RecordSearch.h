#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <optional>

struct sqlite3;

// The library's search over the store's records: a record matches when its content, or its
// original when it has one, contains the query under case folding (QString::toCaseFolded).
// SQLite keeps the index itself: an FTS5 table with the trigram tokenizer over the folded texts
// ("RecordSearchIndex"). Queries of fewer than three characters, which trigrams cannot answer,
// scan the folded texts instead.
//
// Folding is our code, which other connections (the sqlite3 shell, older builds) lack, so plain
// triggers only log the rows that change ("RecordSearchPending"); the store folds the log into
// the index within its saves. Logged rows are compared directly until then. A store without the
// index gets it built a slice per turn of the event loop, so opening never waits for it.
class RecordSearch : public QObject {
    Q_OBJECT
public:
    // Work per slice of a build, so the event loop keeps turning.
    static constexpr int buildSliceMs = 15;

    explicit RecordSearch(QObject* parent = nullptr);
    ~RecordSearch() override;

    // Takes a store connection (the caller's; it outlives attach() until detach()): makes the
    // index when it is missing or untrustworthy and drops what older builds kept for searching.
    void attach(sqlite3* db);
    void detach();
    // Folds the logged rows into the index, inside the caller's write transaction. During a
    // build the rows wait for their slice.
    bool catchUp(QString* error);
    // While rows are still being indexed after attach().
    bool isBuilding() const { return m_build.isActive(); }

    // The rows (ascending, every device) whose folded texts hold the folded query, which is
    // taken as it is given (not trimmed). nullopt when the store cannot answer.
    std::optional<QList<qint64>> matches(const QString& query, QString* error = nullptr);

Q_SIGNALS:
    void built();

private:
    bool prepareIndex(QString* error);
    bool indexHolds();
    // Indexes up to `limit` logged rows (all with -1); the count done, -1 on failure.
    int indexLogged(int limit, QString* error);
    void buildSlice();

    sqlite3* m_db = nullptr;
    bool m_indexed = false;  // the index exists; logged rows aside, it is complete
    QTimer m_build;
};
