#include "PersistenceController.h"
#include "PersistenceInternal.h"

#include "core/Log.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QScopeGuard>

#include <sqlite3.h>

#include <algorithm>

// Writing: the pending changes of the view context, and saving them in one transaction.

using namespace RecordStore;

namespace {
// SQLite's primary result codes for a statement refused because of the row it writes; any other
// failure (busy, full, read-only, I/O) is the store's, and the whole save is retried later.
bool isRefusalOfTheRow(const QSqlError& e)
{
    bool ok = false;
    const int code = e.nativeErrorCode().toInt(&ok) & 0xff;
    constexpr int kTooBig = 18, kConstraint = 19, kMismatch = 20;
    return ok && (code == kTooBig || code == kConstraint || code == kMismatch);
}

QVariant optionalText(const std::optional<QString>& s)
{
    return s ? QVariant(*s) : QVariant(QMetaType(QMetaType::QString));
}
}  // namespace

void PersistenceController::insert(const UsageRecord& record)
{
    m_pendingInserts.append(record);
}

bool PersistenceController::hasChanges() const
{
    return !m_pendingInserts.isEmpty() || !m_pendingUpdates.isEmpty() || !m_pendingDeletes.isEmpty();
}

bool PersistenceController::save()
{
    if (!hasChanges())
        return true;
    bool allSaved = true;
    auto report = [this, &allSaved](const QString& error) {
        m_lastError = error;
        allSaved = false;
        qCWarning(lcRecords).noquote() << "CoreData save error: " + error + QStringLiteral(", {}");
    };
    // A record that can never be saved leaves the pending changes with its error: kept there, it
    // would fail every later save and take every later record with it.
    m_pendingInserts.removeIf([&report](const UsageRecord& r) {
        const QString missing = r.missingRequiredAttribute();
        if (missing.isEmpty())
            return false;
        report(QStringLiteral("The operation couldn't be completed. (validation error: %1 is a required value.)")
                   .arg(missing));
        return true;
    });
    if (!hasChanges())
        return false;
    if (m_salvage) {
        // The damaged store takes no writes while it is repaired; the fresh one takes these.
        keepPendingInserts();
        m_lastError = QStringLiteral("the damaged store is being repaired");
        qCInfo(lcRecords).noquote() << "[Record] Saving after the damaged store is repaired";
        return false;
    }
    QString error;
    // The store itself failing keeps everything pending for the next save.
    if (!m_loaded && !reopenFresh(&error)) {
        report(error);
        return failedSave(error, false);
    }

    setBusyTimeout(m_saveBusyMs);
    const auto waitAsReads = qScopeGuard([this] { setBusyTimeout(busyTimeoutMs); });
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (!db.transaction()) {
        report(db.lastError().text());
        return failedSave(db.lastError().text(), isDamage(db.lastError()));
    }
    QSqlQuery q(db);
    // Runs one statement of the save. A refusal of that row drops just that change; any other
    // failure ends the save with every change still pending.
    bool storeFailed = false;
    bool damaged = false;
    auto run = [&](const char* what) {
        if (q.exec())
            return true;
        if (isRefusalOfTheRow(q.lastError())) {
            report(QStringLiteral("%1 refused by the store: %2").arg(QLatin1String(what), q.lastError().text()));
        } else {
            storeFailed = true;
            damaged = isDamage(q.lastError());
            error = q.lastError().text();
        }
        return false;
    };
    QList<UsageRecord> refusedInserts;
    for (const UsageRecord& r : std::as_const(m_pendingInserts)) {
        if (storeFailed)
            break;
        q.prepare(
            QStringLiteral("INSERT INTO UsageRecord (id, content, category, sourceApp, sourceAppBundleId, timestamp,"
                           " duration, deviceId, originalContent, skillId, skillName) VALUES (?,?,?,?,?,?,?,?,?,?,?)"));
        q.addBindValue(idText(r.id));
        q.addBindValue(r.content);
        q.addBindValue(r.category);
        q.addBindValue(r.sourceApp);
        q.addBindValue(r.sourceAppBundleId);
        q.addBindValue(r.timestamp.toMSecsSinceEpoch());
        q.addBindValue(r.duration);
        q.addBindValue(r.deviceId);
        q.addBindValue(optionalText(r.originalContent));
        q.addBindValue(optionalText(r.skillId));
        q.addBindValue(optionalText(r.skillName));
        if (!run("a new record") && !storeFailed)
            refusedInserts.append(r);
    }
    for (auto it = m_pendingUpdates.constBegin(); !storeFailed && it != m_pendingUpdates.constEnd(); ++it) {
        q.prepare(QStringLiteral("UPDATE UsageRecord SET content = ? WHERE id = ?"));
        q.addBindValue(it.value());
        q.addBindValue(idText(it.key()));
        run("a changed record");
    }
    for (const QUuid& id : std::as_const(m_pendingDeletes)) {
        if (storeFailed)
            break;
        q.prepare(QStringLiteral("DELETE FROM UsageRecord WHERE id = ?"));
        q.addBindValue(idText(id));
        run("a deletion");
    }
    if (!storeFailed && m_fileSums) {
        // The texts this save logged (and any another writer left) go into the file's sums with
        // the records. Should that fail, the log stays and readers add it.
        QString foldError;
        if (!foldTextLog(&foldError))
            qCWarning(lcRecords).noquote() << "[Record] ⚠️ Could not update the store's sums:" << foldError;
    }
    // Should this fail, the logged rows stay and searches compare them directly.
    if (QString searchError; !storeFailed && !m_search.catchUp(&searchError))
        qCWarning(lcRecords).noquote() << "[Record] ⚠️ Could not update the store's search index:" << searchError;
    if (storeFailed || !db.commit()) {
        if (!storeFailed) {
            error = db.lastError().text();
            damaged = isDamage(db.lastError());
        }
        db.rollback();
        report(error);
        return failedSave(error, damaged);
    }
    const bool wroteSomething =
        refusedInserts.size() < m_pendingInserts.size() || !m_pendingUpdates.isEmpty() || !m_pendingDeletes.isEmpty();
    if (refusedInserts.isEmpty()) {
        keepTrackOfSaved(m_pendingInserts, !m_pendingUpdates.isEmpty() || !m_pendingDeletes.isEmpty());
    } else {
        QList<UsageRecord> written = m_pendingInserts;
        written.removeIf([&refusedInserts](const UsageRecord& r) { return refusedInserts.contains(r); });
        keepTrackOfSaved(written, !m_pendingUpdates.isEmpty() || !m_pendingDeletes.isEmpty());
    }
    m_pendingInserts.clear();
    m_pendingUpdates.clear();
    m_pendingDeletes.clear();
    m_failedSaves = 0;
    dropKeptPendingInserts();
    if (allSaved)
        m_lastError.clear();
    if (wroteSomething)
        Q_EMIT didSave();
    return allSaved;
}

void PersistenceController::setBusyTimeout(int ms)
{
    if (sqlite3* handle = nativeHandle(QSqlDatabase::database(m_connection, false)))
        sqlite3_busy_timeout(handle, ms);
}

bool PersistenceController::failedSave(const QString& error, bool damaged)
{
    if (damaged && !m_salvageFailed) {
        startSalvage(error);
        return false;
    }
    ++m_failedSaves;
    if (m_failedSaves >= failedSavesBeforeNotice)
        tell(Notice::savingKeepsFailing, error);
    keepPendingInserts();
    return false;
}

bool PersistenceController::changeRecord(const QUuid& id, const QString& failure, bool whenMissing,
                                         const std::function<void(QList<UsageRecord>::iterator)>& change)
{
    QString error;
    const auto found = findOne(id, &error);
    if (!error.isEmpty()) {
        qCWarning(lcRecords).noquote() << failure + error;
        return false;
    }
    if (!found)
        return whenMissing;
    auto inserts = m_pendingInserts;
    auto updates = m_pendingUpdates;
    auto deletes = m_pendingDeletes;
    change(std::find_if(m_pendingInserts.begin(), m_pendingInserts.end(),
                        [&id](const UsageRecord& r) { return r.id == id; }));
    if (save())
        return true;
    m_pendingInserts = std::move(inserts);
    m_pendingUpdates = std::move(updates);
    m_pendingDeletes = std::move(deletes);
    qCWarning(lcRecords).noquote() << failure + m_lastError;
    return false;
}

bool PersistenceController::deleteUsageRecord(const QUuid& id)
{
    return changeRecord(id, QStringLiteral("Delete error: "), true, [this, &id](QList<UsageRecord>::iterator pending) {
        if (pending != m_pendingInserts.end())
            m_pendingInserts.erase(pending);
        else
            m_pendingDeletes.append(id);
        m_pendingUpdates.remove(id);
    });
}

bool PersistenceController::updateUsageRecord(const QUuid& id, const QString& content)
{
    return changeRecord(id, QStringLiteral("Update error: "), false,
                        [this, &id, &content](QList<UsageRecord>::iterator pending) {
                            if (pending != m_pendingInserts.end())
                                pending->content = content;
                            else
                                m_pendingUpdates.insert(id, content);
                        });
}
