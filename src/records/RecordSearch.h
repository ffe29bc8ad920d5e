#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <optional>

struct sqlite3;

// A record matches when its content or original holds the query, both case-folded. An FTS5
// trigram index over the folded texts answers. Other writers lack our folding, so triggers only
// log changed rows, compared directly until indexed. A missing index is built in slices.
class RecordSearch : public QObject {
    Q_OBJECT
public:
    static constexpr int buildSliceMs = 15;

    explicit RecordSearch(QObject* parent = nullptr);
    ~RecordSearch() override;

    // The caller's connection, until detach().
    void attach(sqlite3* db);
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

Q_SIGNALS:
    void built();

private:
    bool prepareIndex(QString* error);
    bool indexHolds();
    // Up to `limit` logged rows (-1: all); how many, or -1.
    int indexLogged(int limit, QString* error);
    void buildSlice();

    sqlite3* m_db = nullptr;
    bool m_indexed = false;  // complete, logged rows aside
    QTimer m_build;
};
