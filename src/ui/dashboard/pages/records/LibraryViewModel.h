#pragma once

#include "records/UsageRecord.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

class PersistenceController;
class DeviceIdManager;
class SkillManager;
class QTimer;

// The all tab, a skill's tab, or a category's for records without a skill.
struct SkillTab {
    QString id;
    QString displayName;
    QString icon;  // the all tab: a symbol name; others: an emoji
    QString colorHex;
    bool isDeleted = false;

    static constexpr const char* allTabId = "all";
    static SkillTab allTab();

    bool operator==(const SkillTab&) const = default;
};

// The library page's state (main thread). It keeps each record's row and tab, not the record:
// records are read as drawn, at most `keptRecords`. Rows come a page at once, the rest in chunks
// on later turns. Unsaved changes have no rows, so the records are then held whole.
class LibraryViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(QString selectedTabId READ selectedTabId WRITE selectTab NOTIFY selectedTabIdChanged)
public:
    static constexpr int firstPageSize = 100;
    static constexpr int loadChunkSize = 5000;
    static constexpr int keptRecords = 512;

    LibraryViewModel(PersistenceController& persistenceController, DeviceIdManager& deviceIdManager,
                     const SkillManager& skills, QObject* parent = nullptr);
    ~LibraryViewModel() override;

    QString searchText() const { return m_searchText; }
    void setSearchText(const QString& text);
    QString selectedTabId() const { return m_selectedTabId; }
    const std::optional<UsageRecord>& selectedRecord() const { return m_selectedRecord; }
    // Finishes the reading; for tests and tools.
    QList<UsageRecord> allRecords() const;
    QList<UsageRecord> loadedRecords() const;
    int loadedCount() const { return int(m_list.rows.size()); }
    bool isFullyLoaded() const { return !m_appending; }
    // The store is of a later version of the application and shows nothing here.
    bool isStoreNewer() const;
    QString storePath() const;
    bool isUnfiltered() const;

    // Empty for a row another writer took away (the list is then read again).
    UsageRecord recordAt(int position) const;
    bool isKept(int position) const;
    // One read of the store for those not kept.
    void prefetch(const QList<int>& positions) const;
    int keptRecordCount() const;

    // The all tab, then the others in the order of their newest records.
    QList<SkillTab> availableTabs() const;
    // The tab's records matching the search; as positions; their count.
    QList<UsageRecord> filteredRecords() const;
    const QList<int>& filteredRows() const;
    int filteredCount() const;
    // A search's first rows, found by looking rows up in order, before the rest (filterCompleted).
    static constexpr int leadingRows = 64;
    const QList<int>& leadingFilteredRows() const;
    bool isFilterComplete() const { return m_filterValid; }

    void loadRecords();
    void selectTab(const QString& tabId);
    void clearSearch();
    void selectRecord(const std::optional<UsageRecord>& record);
    // False when the store refused.
    bool deleteRecord(const UsageRecord& record);

    QList<UsageRecord> filterByTab(const QList<UsageRecord>& records) const;
    QList<UsageRecord> filterBySearchText(const QList<UsageRecord>& records) const;

Q_SIGNALS:
    void searchTextChanged();
    void selectedTabIdChanged();
    void selectedRecordChanged();
    void recordsChanged();  // replaced or shortened
    // From position `first` (maybe none, when the reading just finished).
    void recordsAppended(int first);
    void filterCompleted();

private:
    // Store rows (or positions in m_held) in the page's order.
    struct Listing {
        QList<qint64> rows;
        // Timestamps folded to 32 bits: a row another writer filled again shows no other record.
        QList<quint32> stamps;
        QList<int> tabOf;  // into tabIds
        QStringList tabIds;
        QList<int> tabNewest;  // position of each tab's newest record
        QHash<QString, int> tabIndex;

        void clear();
        // Once: growing row by row leaves up to half again as much room.
        void reserve(qsizetype count);
        void append(qint64 row, quint32 stamp, const QString& tabId);
        bool operator==(const Listing& other) const
        {
            return rows == other.rows && stamps == other.stamps && tabOf == other.tabOf;
        }
    };
    struct Cursor {
        bool valid = false;
        qint64 timestamp = 0;  // of the last row read
        int atTimestamp = 0;  // rows read with it
    };

    // False after the last chunk or a failure (logged).
    bool readChunk(int limit, Listing* into);
    void readNextChunk();
    void finishReading() const;
    void replaceListing(Listing listing);
    void holdAllRecords();
    void invalidateFilter() const;
    void completeFilter();
    // From m_probeNext into m_filtered; false at the end or on a failure (answered whole then).
    bool probeFiltered(const QString& query, int rowsToProbe) const;
    // The selected tab's index in the list; a tab no record has any more matches nothing.
    static constexpr int kAllTabIndex = -1;
    static constexpr int kGoneTabIndex = -2;
    int selectedTabIndex() const;
    // Ascending; positions when holding.
    QList<qint64> searchHits(const QString& query) const;
    // Without rows gone or holding another record.
    QList<UsageRecord> recordsOfRows(const QList<qint64>& rows, const QList<quint32>& stamps) const;
    static quint32 stampOf(qint64 timestampMs) { return quint32(timestampMs) ^ quint32(quint64(timestampMs) >> 32); }
    static quint32 stampOf(const UsageRecord& r) { return stampOf(r.timestamp.toMSecsSinceEpoch()); }
    void queueReread() const;
    void dropKeptRecords() const;

    QString m_searchText;
    QString m_selectedTabId = QString::fromLatin1(SkillTab::allTabId);
    std::optional<UsageRecord> m_selectedRecord;
    PersistenceController& m_store;
    DeviceIdManager& m_deviceIds;
    const SkillManager& m_skills;

    Listing m_list;
    bool m_holding = false;
    QList<UsageRecord> m_held;

    // Chunks go into m_list while it was empty (appending), else into m_incoming.
    QTimer* m_chunkTimer;
    bool m_appending = false;
    bool m_reading = false;
    QString m_readingDevice;
    Listing m_incoming;
    Cursor m_cursor;
    qint64 m_storedCount = 0;

    // By row; oldest read first in m_keptOrder.
    mutable QHash<qint64, UsageRecord> m_kept;
    mutable QList<qint64> m_keptOrder;
    mutable bool m_rereadQueued = false;

    mutable QList<int> m_filtered;
    mutable bool m_filterValid = false;
    mutable bool m_filterLeading = false;  // only the first rows so far
    mutable int m_probeNext = 0;
    QTimer* m_completeTimer;
};
