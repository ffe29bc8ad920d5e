#pragma once

#include "PendingRecordsFile.h"
#include "RecordFile.h"
#include "RecordSalvage.h"
#include "RecordSearch.h"
#include "UsageRecord.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

template <typename T>
class QFutureWatcher;

// The history store the application uses (main thread only). Like a view context it holds
// unsaved changes until save(); fetches see them as if saved. A file that is not this store is
// moved aside at the first save, a damaged one is repaired off the main thread, and records a
// save could not write wait in the pending-records file.
class PersistenceController : public QObject {
    Q_OBJECT
public:
    // A save while the application runs waits briefly for another process's lock.
    static constexpr int busyTimeoutMs = RecordFile::busyTimeoutMs;
    static constexpr int saveBusyTimeoutMs = 250;
    // A failed save is tried again by itself, without waiting for a lock, after these delays
    // (doubling up to the longest), so records taken while another process held the store are
    // saved soon after it lets go. Past the last try the next save or start takes them.
    static constexpr int firstRetryMs = 250;
    static constexpr int longestRetryMs = 2000;
    static constexpr int retriesAfterFailure = 150;

    static PersistenceController& shared();
    static PersistenceController* sharedIfCreated();
    static QString storeURL();

    explicit PersistenceController(bool inMemory = false, QObject* parent = nullptr);
    PersistenceController(const QString& storePath, QObject* parent);
    ~PersistenceController() override;

    bool isStoreLoaded() const { return m_file.isOpen(); }
    bool isRetryingSave() const { return m_retry.isActive(); }
    bool isCheckingForDamage() const { return m_damageChecks > 0; }
    bool isRepairingDamage() const { return m_salvage != nullptr; }
    // A large store of an earlier build is brought up to date off the main thread; it is read
    // meanwhile, and saves wait for the end.
    bool isUpgrading() const { return m_upgrade != nullptr; }
    QString storePath() const { return m_path; }
    QString lastError() const { return m_lastError; }

    void insert(const UsageRecord& record);
    bool hasChanges() const;
    // False when a save failed. A change the store refuses is dropped; on a store failure all
    // stay pending.
    bool save();
    void saveBeforeQuit();
    QStringList pendingRecordFiles() const { return m_pendingFile.paths(); }
    // The file at the path is a store of a later version: it is left as it is, never written, and
    // new records wait in the pending file beside it.
    bool isNewerStore() const { return m_newerFile; }
    static bool hasKeptPendingRecords() { return PendingRecordsFile::anyKeptForDefaultStore(); }

    enum class Notice { replacedDamagedStore, savingKeepsFailing, newerStore };
    Q_ENUM(Notice)
    static constexpr int failedSavesBeforeNotice = 2;
    // NotificationCenter name; user info "notice" and "detail".
    static QString noticeName();

    QList<UsageRecord> fetchUsageRecords(const QString& deviceId);
    // Both write at once; a change that cannot be saved is taken back. Deleting an unknown id
    // is true, updating one false.
    bool deleteUsageRecord(const QUuid& id);
    bool updateUsageRecord(const QUuid& id, const QString& content);
    QList<UsageRecord> fetch(const UsageRecordFetchRequest& request, QString* error = nullptr);

    // nullopt while there are unsaved changes (read the records then) or on a failure.
    std::optional<UsageTotals> totals(const UsageRecordFetchRequest& request, QString* error = nullptr);
    std::optional<qint64> count(const UsageRecordFetchRequest& request, QString* error = nullptr);
    std::optional<QList<UsageAppGroup>> appGroups(const UsageRecordFetchRequest& request, QString* error = nullptr);
    std::optional<QList<UsageRecordRow>> rows(const UsageRecordFetchRequest& request, QString* error = nullptr);
    QHash<qint64, UsageRecord> recordsAtRows(const QList<qint64>& rows, QString* error = nullptr);
    RecordSearch& search() { return m_search; }

Q_SIGNALS:
    void didSave();
    void upgraded();
    void userNotice(PersistenceController::Notice notice, const QString& detail);

private:
    void open(bool checkForDamage = true);
    void close();
    bool reopenFresh(QString* error);
    void reopenIfMoved();
    void scheduleRetry();
    void retrySave();
    QString notLoadedError() const;
    // The readers' one guard: no answer while unsaved changes would be left out or no store
    // is loaded.
    template <typename T, typename Read>
    std::optional<T> readFile(QString* error, Read read);
    void tell(Notice notice, const QString& detail);

    void startUpgrade();
    void finishUpgrade();
    void startDamageCheck();
    void startSalvage(const QString& why);
    void finishSalvage();

    void keepPendingInserts();
    void takeKeptPendingInserts();
    bool failedSave(const QString& error, bool damaged);
    std::optional<UsageRecord> findOne(const QUuid& id, QString* error);
    // `change` edits the pending lists, which a failed save puts back.
    bool changeRecord(const QUuid& id, const QString& failure, bool whenMissing,
                      const std::function<void(QList<UsageRecord>::iterator pendingInsert)>& change);

    QString m_path;
    bool m_inMemory = false;
    RecordFile m_file;
    RecordSearch m_search;
    PendingRecordsFile m_pendingFile;
    bool m_unreadableFile = false;
    bool m_newerFile = false;
    QString m_lastError;
    int m_saveBusyMs = saveBusyTimeoutMs;
    int m_openSerial = 0;
    int m_damageChecks = 0;
    QFutureWatcher<RecordSalvage::CarryOver>* m_salvage = nullptr;  // while it runs
    struct Upgrade;
    std::shared_ptr<Upgrade> m_upgradeState;
    QFutureWatcher<QString>* m_upgrade = nullptr;  // while it runs; the result is an error
    std::optional<QString> m_damageAfterUpgrade;
    bool m_damageCheckAfterUpgrade = false;
    bool m_salvageFailed = false;  // until the next start
    int m_failedSaves = 0;  // in a row
    QTimer m_retry;
    int m_retries = 0;  // since the last successful save
    QList<Notice> m_told;

    QList<UsageRecord> m_pendingInserts;
    QList<UsageRecord> m_kept;  // what the pending-records file holds, while it is current
    QHash<QUuid, QString> m_pendingUpdates;
    QList<QUuid> m_pendingDeletes;
};
