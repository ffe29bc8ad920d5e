#pragma once

#include "RecordSalvage.h"
#include "RecordSearch.h"
#include "UsageRecord.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

struct sqlite3;
template <typename T>
class QFutureWatcher;

// The record store: the history of inserted and saved results in SQLite at
// $XDG_DATA_HOME/Quorvin/DashboardModel.sqlite, with the two tables "UsageRecord" and
// "QuotaRecord", and beside them the sums of each device's records (tables and triggers named
// "UsageRecordSums...") and the search index (RecordSearch), which a build without them
// ignores. Used on the main thread only.
//
// In the manner of a main-queue view context, the controller holds unsaved changes: inserted
// records, content updates and deletions stay pending until save() writes them in one
// transaction. A save that fails as a whole keeps them pending, and fetches see them as if
// saved. Record ids are not unique in the store (two rows may share one).
//
// A file that cannot be opened as this store is never deleted or overwritten: the controller
// starts without a loaded store (fetches fail and return empty results), and the first save
// moves the file aside ("<file>.unreadable-<time>") before it creates a fresh store.
//
// A store that opens but is damaged (its quick check at open fails, or a write fails because
// of the damage) is repaired off the main thread: what can be read is carried over into a new
// file that then takes the store's place (RecordSalvage.h). Saves meanwhile keep their records
// in the pending-records file and return at once.
//
// The store and its folder are the user's alone (0600 and 0700; SQLite gives its journal the
// store's mode). New records that a failed save left pending are also kept in a file of their
// own ("<file>.pending.json" beside the store, or "DashboardModel.pending.json" in the
// Application Support folder when the store's folder refuses it), which the next controller
// reads back into the store; saveBeforeQuit() makes the last attempt.
class PersistenceController : public QObject {
    Q_OBJECT
public:
    // How long a statement waits for another process's lock before it fails: reads and the
    // save at quit wait the store's busy time-out; a save while the application runs waits
    // briefly, so a lock held elsewhere never stalls the interface (a paste it serves, say): its
    // records stay pending and kept, for the next save.
    static constexpr int busyTimeoutMs = 5000;
    static constexpr int saveBusyTimeoutMs = 250;

    static PersistenceController& shared();
    // The shared controller when it was made (or overridden), else null; never makes it.
    static PersistenceController* sharedIfCreated();
    // Points shared() at another instance (tests); nullptr restores the default.
    static void setSharedOverride(PersistenceController* controller);

    // The default store file (folder "Quorvin" is created when missing).
    static QString storeURL();

    // inMemory: nothing reaches the disk.
    explicit PersistenceController(bool inMemory = false, QObject* parent = nullptr);
    // A store at an explicit path (tests, tools).
    PersistenceController(const QString& storePath, QObject* parent);
    ~PersistenceController() override;

    bool isStoreLoaded() const { return m_loaded; }
    // While the check for damage started at open still runs.
    bool isCheckingForDamage() const { return m_damageChecks > 0; }
    // While a damaged store's records are carried over into a fresh one.
    bool isRepairingDamage() const { return m_salvage != nullptr; }
    QString storePath() const { return m_path; }
    // The description of the last load or save failure, empty when none.
    QString lastError() const { return m_lastError; }

    // --- view context ---
    // Adds a record to the pending changes (the writer then calls save()).
    void insert(const UsageRecord& record);
    bool hasChanges() const;
    // Writes pending changes when, and only when, there are some. False when a save failed.
    // A change that fails for itself (a required attribute missing, a row the store refuses) is
    // dropped with its error and the others are written; when the store fails as a whole,
    // every change stays pending for the next save.
    bool save();
    // A last save at quit; new records it cannot write stay in the pending-records file.
    void saveBeforeQuit();
    // Where unsaved new records are kept between runs, the first that takes them first.
    QStringList pendingRecordFiles() const;
    // Whether the default store has records kept from an earlier run (without opening it).
    static bool hasKeptPendingRecords();

    // What the user is told of (once each per controller): the store was damaged and replaced,
    // or saving keeps failing.
    enum class Notice { replacedDamagedStore, savingKeepsFailing };
    Q_ENUM(Notice)
    // Failed saves in a row before savingKeepsFailing is told.
    static constexpr int failedSavesBeforeNotice = 2;
    // The name under which the notices are posted to the NotificationCenter (user info
    // "notice": the Notice as an integer, "detail": the path or the error).
    static QString noticeName();

    // --- operations of the pages ---
    QList<UsageRecord> fetchUsageRecords(const QString& deviceId);
    // Both write at once. A change that cannot be saved is taken back, so readers keep seeing
    // what the file holds, and the call answers false. Deleting an id that no record has is
    // true (the record is gone); updating one is false (the text went nowhere).
    bool deleteUsageRecord(const QUuid& id);
    bool updateUsageRecord(const QUuid& id, const QString& content);
    // For other readers (statistics): their own request on "UsageRecord".
    QList<UsageRecord> fetch(const UsageRecordFetchRequest& request, QString* error = nullptr);

    // Sums and groups computed inside the store, without reading the records out; characters
    // are user-perceived characters. nullopt when the store cannot answer on its own: there are
    // unsaved changes, which it would leave out (read the records then), or it failed (*error
    // says why).
    // A device's sums over all its records come from the sums the file keeps; those of a time
    // range or a category are counted, and kept between calls while nothing else writes the file.
    std::optional<UsageTotals> totals(const UsageRecordFetchRequest& request, QString* error = nullptr);
    // How many records the request selects (its order, limit and offset aside); nullopt as above.
    std::optional<qint64> count(const UsageRecordFetchRequest& request, QString* error = nullptr);
    // Groups in the order a newest-first read meets each group's newest record.
    std::optional<QList<UsageAppGroup>> appGroups(const UsageRecordFetchRequest& request, QString* error = nullptr);

    // The library's reading of the file in windows, without holding every record. These see what
    // the file holds; the view context's unsaved changes are not part of it.
    // The rows a request selects, in its order (limit and offset apply); nullopt when there are
    // unsaved changes, which would be left out (read the records then), or on a failure.
    std::optional<QList<UsageRecordRow>> rows(const UsageRecordFetchRequest& request, QString* error = nullptr);
    // The records at these rows; a row that is gone is absent from the answer.
    QHash<qint64, UsageRecord> recordsAtRows(const QList<qint64>& rows, QString* error = nullptr);
    // The library's search over the file's records (every device).
    RecordSearch& search() { return m_search; }

Q_SIGNALS:
    // After a successful save that wrote something.
    void didSave();
    // Also posted to the NotificationCenter (see noticeName()).
    void userNotice(PersistenceController::Notice notice, const QString& detail);

private:
    void open(bool checkForDamage = true);
    // The folder (created 0700) and the file (created 0600; a store more open than that is
    // narrowed to it, with its journal files).
    void prepareStoreFile();
    // The quick check off the main thread; damage it finds starts the salvage, if the store is
    // still the one checked.
    void startDamageCheck();
    void startSalvage(const QString& why);
    void finishSalvage();
    void closeConnection();
    void tell(Notice notice, const QString& detail);
    // The pending new records into, and back from, the pending-records file.
    void keepPendingInserts();
    void takeKeptPendingInserts();
    void dropKeptPendingInserts();
    // After a save that failed as a whole: starts the repair of a damaged store, or counts the
    // failure; the new records stay in the pending-records file. Always false.
    bool failedSave(const QString& error, bool damaged);
    bool createSchema(QString* error);
    void createIndexes();
    bool schemaMatches(QString* error);
    void dropIdUniqueness();
    bool reopenFresh(QString* error);
    std::optional<UsageRecord> findOne(const QUuid& id, QString* error);
    QList<UsageRecord> fetchStored(const UsageRecordFetchRequest& request, QString* error);
    // One page operation on a stored record: `change` edits the pending lists (handed the
    // record's unsaved insert, or the end of that list), then they are saved; a failed save puts
    // them back. A record that is not there answers `whenMissing` and changes nothing. Errors are
    // logged after `failure`.
    bool changeRecord(const QUuid& id, const QString& failure, bool whenMissing,
                      const std::function<void(QList<UsageRecord>::iterator pendingInsert)>& change);

    QString m_path;
    QString m_connection;
    bool m_inMemory = false;
    bool m_loaded = false;
    bool m_unreadableFile = false;
    QString m_lastError;
    QFutureWatcher<RecordSalvage::CarryOver>* m_salvage = nullptr;  // while it runs
    bool m_salvageFailed = false;  // not tried again until the next start
    int m_saveBusyMs = saveBusyTimeoutMs;
    void setBusyTimeout(int ms);
    int m_openSerial = 0;  // counts the connections opened
    int m_damageChecks = 0;  // running
    QStringList m_retiredConnections;  // closed; removed with the controller
    int m_failedSaves = 0;  // in a row
    QList<Notice> m_told;
    QString m_keptPendingFile;  // the file holding the pending records now, empty when none

    QList<UsageRecord> m_pendingInserts;
    QHash<QUuid, QString> m_pendingUpdates;
    QList<QUuid> m_pendingDeletes;

    // Sums computed before, for the requests they were computed for.
    struct KeptTotals {
        UsageRecordFetchRequest request;
        UsageTotals totals;
    };
    // Valid while the file's data version (other connections' commits) stays the same.
    bool keptTotalsValid();
    QString notLoadedError() const;
    void keepTrackOfSaved(const QList<UsageRecord>& inserted, bool changedOrDeleted);
    QList<KeptTotals> m_keptTotals;
    qint64 m_keptDataVersion = -1;

    // The sums the file keeps of each device's records (see the .cpp): usable while this is set.
    bool m_fileSums = false;
    bool registerCharacterFunction(QString* error);
    void prepareFileSums();
    bool rebuildFileSums(QString* error);
    bool foldTextLog(QString* error);
    // Whether the file's sums are complete right now; false (and m_fileSums cleared) when not.
    bool fileSumsHold();
    RecordSearch m_search;
    std::optional<UsageTotals> totalsFromFileSums(const UsageRecordFetchRequest& request, QString* error);
};
