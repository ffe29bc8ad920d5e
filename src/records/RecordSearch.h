#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <optional>

struct sqlite3;

// The library's search: a record matches when its content or original contains the query under
// QString::toCaseFolded(). An FTS5 trigram index over the folded texts answers; queries under
// three characters scan those texts. Other connections lack our folding, so plain triggers only
// log changed rows, which saves index and searches compare directly meanwhile. A store without
// the index gets it built a slice per event-loop turn.
class RecordSearch : public QObject {
    Q_OBJECT
public:
    static constexpr int buildSliceMs = 15;

    explicit RecordSearch(QObject* parent = nullptr);
    ~RecordSearch() override;

    // The caller's connection, until detach(). Makes a missing or stale index and drops the
    // tables older builds searched.
    void attach(sqlite3* db);
    void detach();
    // Indexes the logged rows, inside the caller's write transaction (not during a build).
    bool catchUp(QString* error);
    bool isBuilding() const { return m_build.isActive(); }

    // The rows (ascending, every device) that match the query as given (not trimmed).
    std::optional<QList<qint64>> matches(const QString& query, QString* error = nullptr);

Q_SIGNALS:
    void built();

private:
    bool prepareIndex(QString* error);
    bool indexHolds();
    // Up to `limit` logged rows (-1: all); how many, or -1 on failure.
    int indexLogged(int limit, QString* error);
    void buildSlice();

    sqlite3* m_db = nullptr;
    bool m_indexed = false;  // complete, logged rows aside
    QTimer m_build;
};
