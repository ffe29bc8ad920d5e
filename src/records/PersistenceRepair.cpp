#include "PersistenceController.h"
#include "PersistenceInternal.h"
#include "Sqlite.h"

#include "core/Log.h"

#include <QFutureWatcher>
#include <QSqlDatabase>
#include <QSqlError>
#include <QtConcurrent/QtConcurrentRun>

// A store that opens but is damaged, found by the quick check at open or by a write that fails
// because of the damage. The carry-over runs off the main thread (see RecordSalvage.h); saves
// meanwhile go to the pending-records file.

using namespace RecordStore;

bool RecordStore::isDamageCode(int code)
{
    return SqliteError{code, {}}.isDamage();
}

bool RecordStore::isDamage(const QSqlError& error)
{
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    return ok && isDamageCode(code);
}

void PersistenceController::startDamageCheck()
{
    const int checked = m_openSerial;
    auto* watcher = new QFutureWatcher<std::optional<QString>>(this);
    ++m_damageChecks;
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, checked] {
        watcher->deleteLater();
        --m_damageChecks;
        // A store opened since (a write found the damage first, say) is not the one checked.
        if (const std::optional<QString> problem = watcher->result(); problem && checked == m_openSerial)
            startSalvage(*problem);
    });
    watcher->setFuture(
        QtConcurrent::run([path = m_path] { return RecordSalvage::quickCheckProblem(path, busyTimeoutMs); }));
}

void PersistenceController::startSalvage(const QString& why)
{
    if (m_salvage || m_salvageFailed)
        return;
    qCWarning(lcRecords).noquote() << "[Record] ⚠️ The store is damaged:" << why;
    // On the disk before the repair starts, so no crash during it loses them.
    keepPendingInserts();
    m_salvage = new QFutureWatcher<RecordSalvage::CarryOver>(this);
    connect(m_salvage, &QFutureWatcherBase::finished, this, &PersistenceController::finishSalvage);
    m_salvage->setFuture(QtConcurrent::run([path = m_path] { return RecordSalvage::carryOver(path); }));
}

void PersistenceController::finishSalvage()
{
    const RecordSalvage::CarryOver result = m_salvage->result();
    m_salvage->deleteLater();
    m_salvage = nullptr;
    if (result.carried < 0) {
        // Written to as it is, the damaged store refuses saves; the records stay in their file.
        qCWarning(lcRecords).noquote() << "[Record] ⚠️ Could not carry the damaged store's records over:"
                                       << result.error;
        m_salvageFailed = true;
        return;
    }
    qCInfo(lcRecords).noquote() << "[Record] Carried" << result.carried << "records over from the damaged store";
    closeConnection();
    QString error;
    const QString aside = RecordSalvage::swapIn(m_path, &error);
    if (aside.isEmpty()) {
        qCWarning(lcRecords).noquote() << "[Record] ⚠️ Could not replace the damaged store:" << error;
        m_salvageFailed = true;
    } else {
        qCWarning(lcRecords).noquote() << "[Record] ⚠️ Kept the damaged store as" << aside;
    }
    open(false);
    if (aside.isEmpty())
        return;
    tell(Notice::replacedDamagedStore, aside);
    if (m_loaded && hasChanges())
        save();
}
