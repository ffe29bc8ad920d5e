#pragma once

#include "RecordSearchIndex.h"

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

// The library page's state: every record of this installation (newest first), the search text,
// the selected tab and the selected record. Filters by tab, then by search text; deletes through
// the record store. Main thread.
//
// The records are read in pages: the first page at once, so the library shows without waiting,
// and the rest in chunks on later turns of the event loop. Whatever needs every record (a tab
// or search filter, allRecords()) finishes the reading first, so its answer is always complete.
class LibraryViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(QString selectedTabId READ selectedTabId WRITE selectTab NOTIFY selectedTabIdChanged)
public:
    static constexpr int firstPageSize = 100;
    static constexpr int loadChunkSize = 5000;

    // Loads the records at once (their first page). Null skills: SkillManager::shared() at
    // each read.
    LibraryViewModel(PersistenceController& persistenceController, DeviceIdManager& deviceIdManager,
                     SkillManager* skills = nullptr, QObject* parent = nullptr);

    QString searchText() const { return m_searchText; }
    void setSearchText(const QString& text);
    QString selectedTabId() const { return m_selectedTabId; }
    const std::optional<UsageRecord>& selectedRecord() const { return m_selectedRecord; }
    // Every record (the reading is finished first).
    const QList<UsageRecord>& allRecords() const;
    // The records read so far, newest first: all of them once isFullyLoaded().
    const QList<UsageRecord>& loadedRecords() const { return m_allRecords; }
    bool isFullyLoaded() const { return !m_appending; }
    // True while no tab and no search text filter the list.
    bool isUnfiltered() const;

    // The all tab, then one tab per skill (or legacy category) in the order of its newest record
    // (of the records read so far).
    QList<SkillTab> availableTabs() const;
    // The records of the selected tab that match the search, newest first.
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
    // allRecords was replaced or shortened; the tabs and the filtered list follow it.
    void recordsChanged();
    // The reading after the first page appended records to loadedRecords(), from `first` on
    // (`first` is the old size; nothing may have been added when the reading just finished).
    void recordsAppended(int first);

private:
    struct Cursor {
        QDateTime timestamp;  // of the last record read
        int atTimestamp = 0;  // records read with exactly that timestamp
    };

    const SkillManager& skills() const;
    // One chunk after the cursor; false when the store failed (logged).
    bool readChunk(int limit, QList<UsageRecord>* into);
    void readNextChunk();
    void finishReading() const;
    void replaceRecords(QList<UsageRecord> records);
    void appendIndexes(qsizetype from);
    // Room for every stored record in the list and its indexes, once the first page is read.
    void reserveForStored();
    void rebuildIndexes();
    void invalidateFilter() const { m_filterValid = false; }
    static Cursor cursorAfter(const QList<UsageRecord>& records);

    QString m_searchText;
    QString m_selectedTabId = QString::fromLatin1(SkillTab::allTabId);
    std::optional<UsageRecord> m_selectedRecord;
    QList<UsageRecord> m_allRecords;
    PersistenceController& m_store;
    DeviceIdManager& m_deviceIds;
    SkillManager* m_skills;

    // The reading in chunks: into m_allRecords itself while it was empty (appending), else into
    // m_incoming, which replaces it once complete.
    QTimer* m_chunkTimer;
    bool m_appending = false;
    bool m_reading = false;
    QString m_readingDevice;
    QList<UsageRecord> m_incoming;
    Cursor m_cursor;
    qint64 m_storedCount = 0;

    // Per record: its tab (an index into m_tabIds); per tab: its id and its newest record.
    QList<int> m_tabOf;
    QStringList m_tabIds;
    QList<int> m_tabNewest;
    QHash<QString, int> m_tabIndex;
    RecordSearchIndex m_search;

    mutable QList<int> m_filtered;
    mutable bool m_filterValid = false;
};
