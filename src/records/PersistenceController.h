#pragma once

#include "UsageRecord.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>

// The record store: the history of inserted and saved results in SQLite at
// $XDG_DATA_HOME/Quorvin/DashboardModel.sqlite, with the two tables "UsageRecord" and
// "QuotaRecord". Used on the main thread only.
//
// In the manner of a main-queue view context, the controller holds unsaved changes: inserted
// records, content updates and deletions stay pending until save() writes them in one
// transaction. A save that fails as a whole keeps them pending, and fetches see them as if
// saved. Record ids are not unique in the store (two rows may share one).
//
// A file that cannot be opened as this store is never deleted or overwritten: the controller
// starts without a loaded store (fetches fail and return empty results), and the first save
// moves the file aside ("<file>.unreadable-<time>") before it creates a fresh store.
class PersistenceController : public QObject {
    Q_OBJECT
public:
    static PersistenceController& shared();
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

    // --- operations of the pages ---
    QList<UsageRecord> fetchUsageRecords(const QString& deviceId);
    // Both write at once. A change that cannot be saved is taken back, so readers keep seeing
    // what the file holds, and the call answers false. Deleting an id that no record has is
    // true (the record is gone); updating one is false (the text went nowhere).
    bool deleteUsageRecord(const QUuid& id);
    bool updateUsageRecord(const QUuid& id, const QString& content);
    // For other readers (statistics): their own request on "UsageRecord".
    QList<UsageRecord> fetch(const UsageRecordFetchRequest& request, QString* error = nullptr);

Q_SIGNALS:
    // After a successful save that wrote something.
    void didSave();

private:
    void open();
    bool createSchema(QString* error);
    bool schemaMatches(QString* error);
    void dropIdUniqueness();
    bool reopenFresh(QString* error);
    std::optional<UsageRecord> findOne(const QUuid& id, QString* error);
    QList<UsageRecord> fetchStored(const UsageRecordFetchRequest& request, QString* error);
    // Saves after one page operation changed the pending lists; on failure restores them.
    bool saveOrRestore(QList<UsageRecord> inserts, QHash<QUuid, QString> updates, QList<QUuid> deletes);

    QString m_path;
    QString m_connection;
    bool m_inMemory = false;
    bool m_loaded = false;
    bool m_unreadableFile = false;
    QString m_lastError;

    QList<UsageRecord> m_pendingInserts;
    QHash<QUuid, QString> m_pendingUpdates;
    QList<QUuid> m_pendingDeletes;
};
