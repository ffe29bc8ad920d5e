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

// One tab of the library: the all tab, a skill's tab or the tab of a category for records
// without a skill.
struct SkillTab {
    QString id;
    QString displayName;
    QString icon;  // the all tab: a symbol name; every other tab: an emoji drawn as text
    QString colorHex;
    bool isDeleted = false;

    static constexpr const char* allTabId = "all";
    static SkillTab allTab();

    bool operator==(const SkillTab&) const = default;
};

// The library page's state: the records of this installation (newest first), the search text,
// the selected tab and the selected record. Filters by tab, then by search text (the store's
// RecordSearch); deletes through the record store. Main thread.
//
// It keeps each record's row in the store and its tab, not the record: the records of the rows
// drawn are read as they are drawn, at most `keptRecords` of them. The rows come a page at once
// and the rest in chunks on later turns of the event loop; a filter or allRecords() finishes
// that reading first. While the store holds unsaved changes (a save failed), which have no row
// in the file, the records are read and held as a whole list instead.
class LibraryViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(QString selectedTabId READ selectedTabId WRITE selectTab NOTIFY selectedTabIdChanged)
public:
    static constexpr int firstPageSize = 100;
    static constexpr int loadChunkSize = 5000;
    static constexpr int keptRecords = 512;  // for the rows on screen and around them

    // Loads the first page at once. Null skills: SkillManager::shared().
    LibraryViewModel(PersistenceController& persistenceController, DeviceIdManager& deviceIdManager,
                     SkillManager* skills = nullptr, QObject* parent = nullptr);
    ~LibraryViewModel() override;

    QString searchText() const { return m_searchText; }
    void setSearchText(const QString& text);
    QString selectedTabId() const { return m_selectedTabId; }
    const std::optional<UsageRecord>& selectedRecord() const { return m_selectedRecord; }
    // Every record (finishes the reading); for tests and tools.
    QList<UsageRecord> allRecords() const;
    // The records of the rows read so far, newest first.
    QList<UsageRecord> loadedRecords() const;
    int loadedCount() const { return int(m_list.rows.size()); }
    bool isFullyLoaded() const { return !m_appending; }
    bool isUnfiltered() const;

    // The record at a position of loadedRecords(), read with the rows after it when not kept;
    // empty for a row another writer took away (the list is then read again).
    UsageRecord recordAt(int position) const;
    bool isKept(int position) const;
    // Reads the records at these positions that are not kept, in one read of the store.
    void prefetch(const QList<int>& positions) const;
    int keptRecordCount() const;

    // The all tab, then one per skill (or legacy category) in the order of its newest record.
    QList<SkillTab> availableTabs() const;
    // The selected tab's records that match the search, newest first; as positions; their count
    // (while the unfiltered reading runs, the store's count).
    QList<UsageRecord> filteredRecords() const;
    const QList<int>& filteredRows() const;
    int filteredCount() const;

    void loadRecords();
    void selectTab(const QString& tabId);
    void clearSearch();
    void selectRecord(const std::optional<UsageRecord>& record);
    // False when the store refused: the record stays listed and selected.
    bool deleteRecord(const UsageRecord& record);

    QList<UsageRecord> filterByTab(const QList<UsageRecord>& records) const;
    QList<UsageRecord> filterBySearchText(const QList<UsageRecord>& records) const;

Q_SIGNALS:
    void searchTextChanged();
    void selectedTabIdChanged();
    void selectedRecordChanged();
    void recordsChanged();  // replaced or shortened
    // The reading appended rows from position `first` (maybe none, when it just finished).
    void recordsAppended(int first);

private:
    // Store rows (or positions in m_held) in the page's order, with their tabs.
    struct Listing {
        QList<qint64> rows;
        // Each record's timestamp folded to 32 bits: a row another writer emptied and filled
        // again holds another record, which must not show in the old one's place.
        QList<quint32> stamps;
        QList<int> tabOf;  // an index into tabIds
        QStringList tabIds;
        QList<int> tabNewest;  // per tab: the position of its newest record
        QHash<QString, int> tabIndex;

        void clear();
        // Taken once: lists grown row by row keep up to half again as much room.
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
        int atTimestamp = 0;  // rows read with exactly that timestamp
    };

    const SkillManager& skills() const;
    // One chunk after the cursor; false after the last one or a failure (logged).
    bool readChunk(int limit, Listing* into);
    void readNextChunk();
    void finishReading() const;
    void replaceListing(Listing listing);
    void holdAllRecords();  // the store has unsaved changes
    void invalidateFilter() const { m_filterValid = false; }
    // The rows (ascending) whose texts hold the query; in the held list, its positions.
    QList<qint64> searchHits(const QString& query) const;
    // Rows gone or holding another record than their stamp says are left out.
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
    SkillManager* m_skills;

    Listing m_list;
    // Whole records, only while the store has unsaved changes.
    bool m_holding = false;
    QList<UsageRecord> m_held;

    // Chunks go into m_list while it was empty (appending), else into m_incoming, which
    // replaces it once complete.
    QTimer* m_chunkTimer;
    bool m_appending = false;
    bool m_reading = false;
    QString m_readingDevice;
    Listing m_incoming;
    Cursor m_cursor;
    qint64 m_storedCount = 0;

    // Records of the rows drawn, by row; oldest read first in m_keptOrder.
    mutable QHash<qint64, UsageRecord> m_kept;
    mutable QList<qint64> m_keptOrder;
    mutable bool m_rereadQueued = false;

    mutable QList<int> m_filtered;
    mutable bool m_filterValid = false;
};
