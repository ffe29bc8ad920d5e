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
    // Records kept for the rows on screen and around them.
    static constexpr int keptRecords = 512;

    // Loads the records at once (their first page). Null skills: SkillManager::shared() at
    // each read.
    LibraryViewModel(PersistenceController& persistenceController, DeviceIdManager& deviceIdManager,
                     SkillManager* skills = nullptr, QObject* parent = nullptr);
    ~LibraryViewModel() override;

    QString searchText() const { return m_searchText; }
    void setSearchText(const QString& text);
    QString selectedTabId() const { return m_selectedTabId; }
    const std::optional<UsageRecord>& selectedRecord() const { return m_selectedRecord; }
    // Every record, read from the store (the reading is finished first). For tests and tools:
    // the page itself never holds them all.
    QList<UsageRecord> allRecords() const;
    // The records of the rows read so far, newest first: all of them once isFullyLoaded().
    QList<UsageRecord> loadedRecords() const;
    // How many rows are read so far; positions run from 0 to this.
    int loadedCount() const { return int(m_list.rows.size()); }
    bool isFullyLoaded() const { return !m_appending; }
    // True while no tab and no search text filter the list.
    bool isUnfiltered() const;

    // The record at a position of loadedRecords(): kept, or read from the store with the rows
    // after it. An empty record for a row another writer took away (the list is then read
    // again on the next turn of the event loop).
    UsageRecord recordAt(int position) const;
    bool isKept(int position) const;
    // Reads the records at these positions that are not kept, in one go: the rows about to be
    // drawn come from one read of the store.
    void prefetch(const QList<int>& positions) const;
    // How many records are held in memory now.
    int keptRecordCount() const;

    // The all tab, then one tab per skill (or legacy category) in the order of its newest record
    // (of the records read so far).
    QList<SkillTab> availableTabs() const;
    // The records of the selected tab that match the search, newest first (read from the store).
    QList<UsageRecord> filteredRecords() const;
    // The same as positions in loadedRecords().
    const QList<int>& filteredRows() const;
    // How many records filteredRecords() has; while the first records are still being read
    // unfiltered, the number the store holds.
    int filteredCount() const;

    void loadRecords();
    void selectTab(const QString& tabId);
    void clearSearch();
    void selectRecord(const std::optional<UsageRecord>& record);
    // False when the store could not delete it: the record then stays listed and selected.
    bool deleteRecord(const UsageRecord& record);

    QList<UsageRecord> filterByTab(const QList<UsageRecord>& records) const;
    QList<UsageRecord> filterBySearchText(const QList<UsageRecord>& records) const;

Q_SIGNALS:
    void searchTextChanged();
    void selectedTabIdChanged();
    void selectedRecordChanged();
    // The rows were replaced or shortened; the tabs and the filtered list follow them.
    void recordsChanged();
    // The reading after the first page appended rows, from position `first` on (`first` is the
    // old count; nothing may have been added when the reading just finished).
    void recordsAppended(int first);

private:
    // The rows in the page's order with their tabs: store rows, or positions in m_held.
    struct Listing {
        QList<qint64> rows;
        // Per row, what its record's timestamp was when the row was read (folded to 32 bits): a
        // row another writer emptied and filled again holds another record, which must not show
        // where the old one stood.
        QList<quint32> stamps;
        QList<int> tabOf;  // an index into tabIds
        QStringList tabIds;
        QList<int> tabNewest;  // per tab: the position of its newest record
        QHash<QString, int> tabIndex;

        void clear();
        // Room for `count` rows, taken once: lists grown row by row keep up to half again as
        // much room as they use.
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
    // One chunk after the cursor; false when it was the last one or the store failed (logged).
    bool readChunk(int limit, Listing* into);
    void readNextChunk();
    void finishReading() const;
    void replaceListing(Listing listing);
    // Reads the records as a whole list (the store has unsaved changes).
    void holdAllRecords();
    void invalidateFilter() const { m_filterValid = false; }
    // The rows (ascending) whose texts hold the query; in the held list, its positions.
    QList<qint64> searchHits(const QString& query) const;
    // `stamps`: what each row's record was when it was read; rows holding another record now
    // are left out, as rows that are gone are.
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
    // Whole records, only while the store has unsaved changes (see above); empty otherwise.
    bool m_holding = false;
    QList<UsageRecord> m_held;

    // The reading in chunks: into m_list itself while it was empty (appending), else into
    // m_incoming, which replaces it once complete.
    QTimer* m_chunkTimer;
    bool m_appending = false;
    bool m_reading = false;
    QString m_readingDevice;
    Listing m_incoming;
    Cursor m_cursor;
    qint64 m_storedCount = 0;

    // Records read for the rows drawn, by row, oldest read first in m_keptOrder.
    mutable QHash<qint64, UsageRecord> m_kept;
    mutable QList<qint64> m_keptOrder;
    mutable bool m_rereadQueued = false;

    mutable QList<int> m_filtered;
    mutable bool m_filterValid = false;
};
