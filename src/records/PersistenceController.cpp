#include "PersistenceController.h"

#include "core/AppPaths.h"
#include "core/AtomicFile.h"
#include "core/Log.h"
#include "core/NotificationCenter.h"
#include "core/SharedInstance.h"

#include <QFileInfo>
#include <QFutureWatcher>
#include <QScopeGuard>
#include <QtConcurrent/QtConcurrentRun>

#include <sqlite3.h>

#include <algorithm>
#include <mutex>

// The worker's connection, so a quit can interrupt it.
struct PersistenceController::Upgrade {
    std::mutex lock;
    sqlite3* db = nullptr;
    std::atomic<bool> cancelled{false};
};

namespace {
const char* const kInMemory = ":memory:";
}  // namespace

PersistenceController& PersistenceController::shared()
{
    return SharedInstance<PersistenceController>::instance([] { return new PersistenceController(false); });
}

PersistenceController* PersistenceController::sharedIfCreated()
{
    return SharedInstance<PersistenceController>::current();
}

QString PersistenceController::storeURL()
{
    const QString dir = AppPaths::quorvinDir();
    // A failure shows when the store cannot be opened.
    AtomicFile::ensureDir(dir, 0700);
    return dir + QStringLiteral("/DashboardModel.sqlite");
}

QString PersistenceController::noticeName()
{
    return QStringLiteral("recordStoreNotice");
}

PersistenceController::PersistenceController(bool inMemory, QObject* parent)
    : QObject(parent),
      m_path(inMemory ? QString::fromLatin1(kInMemory) : storeURL()),
      m_inMemory(inMemory),
      m_pendingFile(inMemory ? QString() : m_path)
{
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &PersistenceController::retrySave);
    open();
}

PersistenceController::PersistenceController(const QString& storePath, QObject* parent)
    : QObject(parent), m_path(storePath), m_pendingFile(storePath)
{
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &PersistenceController::retrySave);
    open();
}

PersistenceController::~PersistenceController()
{
    // The carried-over file is then complete, and the next open puts it in place.
    if (m_salvage)
        m_salvage->waitForFinished();
    if (m_upgrade) {
        // Its open transaction rolls back; the next start does the work again.
        {
            const std::lock_guard<std::mutex> hold(m_upgradeState->lock);
            m_upgradeState->cancelled = true;
            if (m_upgradeState->db)
                sqlite3_interrupt(m_upgradeState->db);
        }
        m_upgrade->waitForFinished();
    }
    close();
}

void PersistenceController::tell(Notice notice, const QString& detail)
{
    if (m_told.contains(notice))
        return;
    m_told.append(notice);
    Q_EMIT userNotice(notice, detail);
    NotificationCenter::defaultCenter().post(
        noticeName(), {{QStringLiteral("notice"), int(notice)}, {QStringLiteral("detail"), detail}});
}

void PersistenceController::open(bool checkForDamage)
{
    if (!m_inMemory && checkForDamage && !RecordSalvage::finishInterrupted(m_path).isEmpty())
        tell(Notice::replacedDamagedStore, m_path);
    ++m_openSerial;
    const bool existed = !m_inMemory && QFileInfo(m_path).size() > 0;
    QString error;
    bool upgradeLater = false;
    bool newer = false;
    if (!m_file.open(m_path, &error, m_inMemory || m_upgrade ? nullptr : &upgradeLater, &newer)) {
        m_lastError = error;
        m_newerFile = existed && newer;
        if (m_newerFile) {
            qCWarning(lcRecords).noquote()
                << "[Record] ⚠️ The store was written by a newer version of the application (" + error +
                       "); it is left as it is and not written: " + m_path;
            m_unreadableFile = false;
            // Once the application's services listen.
            QTimer::singleShot(0, this, [this] { tell(Notice::newerStore, m_path); });
            return;
        }
        m_unreadableFile = existed;
        qCWarning(lcRecords).noquote()
            << "CoreData error: " + error + QStringLiteral(", {path: %1}").arg(m_path) +
                   (existed ? QStringLiteral(" - the file is kept and moved aside before the first save") : QString());
        return;
    }
    m_search.attach(&m_file.database(), !upgradeLater);
    if (upgradeLater)
        startUpgrade();
    // Its long read would hold the upgrade's switch to WAL mode, which meanwhile keeps every
    // other reader out.
    if (existed && checkForDamage && upgradeLater)
        m_damageCheckAfterUpgrade = true;
    else if (existed && checkForDamage)
        startDamageCheck();
    if (!m_inMemory && checkForDamage)
        takeKeptPendingInserts();
}

void PersistenceController::close()
{
    m_search.detach();
    m_file.close();
}

bool PersistenceController::reopenFresh(QString* error)
{
    close();
    if (m_unreadableFile) {
        const QString aside = AtomicFile::moveAside(m_path);
        if (aside.isEmpty()) {
            *error = QStringLiteral("cannot move the unreadable store %1 aside").arg(m_path);
            return false;
        }
        qCWarning(lcRecords).noquote() << "[Record] ⚠️ Kept the unreadable store as" << aside;
        m_unreadableFile = false;
    }
    open();
    if (!isStoreLoaded())
        *error = m_lastError;
    return isStoreLoaded();
}

QString PersistenceController::notLoadedError() const
{
    return m_lastError.isEmpty() ? QStringLiteral("no store is loaded")
                                 : QStringLiteral("no store is loaded: ") + m_lastError;
}

// --- reading ---

template <typename T, typename Read>
std::optional<T> PersistenceController::readFile(QString* error, Read read)
{
    if (hasChanges())
        return std::nullopt;
    QString why;
    std::optional<T> out;
    if (!isStoreLoaded())
        why = notLoadedError();
    else
        out = read(&why);
    if (!out && error)
        *error = why;
    return out;
}

QList<UsageRecord> PersistenceController::fetch(const UsageRecordFetchRequest& req, QString* error)
{
    QString why = isStoreLoaded() ? QString() : notLoadedError();
    // Pending changes could move rows across a limit or an offset.
    std::optional<QList<UsageRecord>> stored;
    if (why.isEmpty())
        stored = m_file.fetch(req, !hasChanges(), &why);
    if (!stored) {
        if (error)
            *error = why;
        return {};
    }
    if (!hasChanges())
        return *stored;
    QList<UsageRecord> out;
    out.reserve(stored->size() + m_pendingInserts.size());
    const auto withUpdate = [this](UsageRecord& r) {
        if (const auto it = m_pendingUpdates.constFind(r.id); it != m_pendingUpdates.constEnd())
            r.content = it.value();
    };
    for (UsageRecord& r : *stored) {
        if (m_pendingDeletes.contains(r.id))
            continue;
        withUpdate(r);
        out.append(std::move(r));
    }
    for (UsageRecord r : std::as_const(m_pendingInserts)) {
        if (m_pendingDeletes.contains(r.id))
            continue;
        withUpdate(r);
        if (req.selects(r))
            out.append(std::move(r));
    }
    std::stable_sort(out.begin(), out.end(), [&req](const UsageRecord& a, const UsageRecord& b) {
        return req.newestFirst ? b.timestamp < a.timestamp : a.timestamp < b.timestamp;
    });
    if (req.offset > 0)
        out.remove(0, qMin<qsizetype>(req.offset, out.size()));
    if (req.limit > 0 && out.size() > req.limit)
        out.resize(req.limit);
    return out;
}

QList<UsageRecord> PersistenceController::fetchUsageRecords(const QString& deviceId)
{
    UsageRecordFetchRequest req;
    req.deviceId = deviceId;
    QString error;
    QList<UsageRecord> out = fetch(req, &error);
    if (!error.isEmpty())
        qCWarning(lcRecords).noquote() << "Fetch error: " + error;
    return out;
}

std::optional<UsageRecord> PersistenceController::findOne(const QUuid& id, QString* error)
{
    UsageRecordFetchRequest req;
    req.id = id;
    req.limit = 1;
    const QList<UsageRecord> found = fetch(req, error);
    return found.isEmpty() ? std::nullopt : std::optional<UsageRecord>(found.first());
}

std::optional<qint64> PersistenceController::count(const UsageRecordFetchRequest& req, QString* error)
{
    return readFile<qint64>(error, [&](QString* why) { return m_file.count(req, why); });
}

std::optional<UsageTotals> PersistenceController::totals(const UsageRecordFetchRequest& req, QString* error)
{
    return readFile<UsageTotals>(error, [&](QString* why) { return m_file.sums().totals(req, why); });
}

std::optional<QList<UsageAppGroup>> PersistenceController::appGroups(const UsageRecordFetchRequest& req, QString* error)
{
    return readFile<QList<UsageAppGroup>>(error, [&](QString* why) { return m_file.sums().appGroups(req, why); });
}

std::optional<QList<UsageRecordRow>> PersistenceController::rows(const UsageRecordFetchRequest& req, QString* error)
{
    return readFile<QList<UsageRecordRow>>(error, [&](QString* why) { return m_file.rows(req, why); });
}

QHash<qint64, UsageRecord> PersistenceController::recordsAtRows(const QList<qint64>& rows, QString* error)
{
    if (rows.isEmpty())
        return {};
    QString why = isStoreLoaded() ? QString() : notLoadedError();
    std::optional<QHash<qint64, UsageRecord>> out;
    if (why.isEmpty())
        out = m_file.recordsAtRows(rows, &why);
    if (!out && error)
        *error = why;
    return out.value_or(QHash<qint64, UsageRecord>());
}

// --- writing ---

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
    const auto report = [this, &allSaved](const QString& error) {
        m_lastError = error;
        allSaved = false;
        qCWarning(lcRecords).noquote() << "CoreData save error: " + error + QStringLiteral(", {}");
    };
    // Kept, a record that can never be saved would fail every later save.
    m_pendingInserts.removeIf([&report](const UsageRecord& r) {
        const QString missing = r.missingRequiredAttribute();
        if (!missing.isEmpty())
            report(QStringLiteral("The operation couldn't be completed. (validation error: %1 is a required value.)")
                       .arg(missing));
        return !missing.isEmpty();
    });
    if (!hasChanges())
        return false;
    if (m_salvage) {
        keepPendingInserts();
        m_lastError = QStringLiteral("the damaged store is being repaired");
        qCInfo(lcRecords).noquote() << "[Record] Saving after the damaged store is repaired";
        return false;
    }
    if (m_upgrade) {
        // Its worker holds the write lock; the records are on the disk until then.
        keepPendingInserts();
        m_lastError = QStringLiteral("the store is being brought up to date");
        qCInfo(lcRecords).noquote() << "[Record] Saving once the store is up to date";
        return false;
    }
    if (m_newerFile) {
        // Writing would replace what the newer version keeps; the records wait beside it.
        keepPendingInserts();
        qCWarning(lcRecords).noquote() << "[Record] ⚠️ Not saved: the store is of a newer version; the records are "
                                          "kept beside it";
        return false;
    }
    reopenIfMoved();
    QString error;
    if (!isStoreLoaded() && !reopenFresh(&error)) {
        report(error);
        return failedSave(error, false);
    }
    m_file.setBusyTimeout(m_saveBusyMs);
    const auto waitAsReads = qScopeGuard([this] { m_file.setBusyTimeout(busyTimeoutMs); });
    const RecordFile::Written written = m_file.write({m_pendingInserts, m_pendingUpdates, m_pendingDeletes}, [this] {
        // Searches compare rows still logged directly.
        if (QString error; !m_search.catchUp(&error))
            qCWarning(lcRecords).noquote() << "[Record] ⚠️ Could not update the store's search index:" << error;
    });
    for (const QString& refusal : written.refusals)
        report(refusal);
    if (written.failed) {
        report(written.error.message);
        return failedSave(written.error.message, written.error.isDamage());
    }
    QList<UsageRecord> inserted = m_pendingInserts;
    for (auto it = written.refusedInserts.crbegin(); it != written.refusedInserts.crend(); ++it)
        inserted.removeAt(*it);
    const bool changed = !m_pendingUpdates.isEmpty() || !m_pendingDeletes.isEmpty();
    m_file.sums().noteSaved(inserted, changed);
    m_pendingInserts.clear();
    m_pendingUpdates.clear();
    m_pendingDeletes.clear();
    m_failedSaves = 0;
    if (std::exchange(m_retries, 0) > 0)
        qCInfo(lcRecords).noquote() << "[Record] Saved the records a failed save had left pending";
    m_retry.stop();
    m_pendingFile.drop();
    if (allSaved)
        m_lastError.clear();
    if (!inserted.isEmpty() || changed)
        Q_EMIT didSave();
    return allSaved;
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
    scheduleRetry();
    return false;
}

void PersistenceController::scheduleRetry()
{
    if (m_inMemory || m_retry.isActive() || m_retries >= retriesAfterFailure)
        return;
    const int delay = m_retries >= 4 ? longestRetryMs : std::min(longestRetryMs, firstRetryMs << m_retries);
    ++m_retries;
    m_retry.start(delay);
}

void PersistenceController::retrySave()
{
    if (!hasChanges() || m_salvage || m_upgrade)
        return;
    // A try that finds the lock taken fails at once rather than holding the main thread.
    const int busy = std::exchange(m_saveBusyMs, 0);
    save();
    m_saveBusyMs = busy;
}

void PersistenceController::reopenIfMoved()
{
    if (m_inMemory || !isStoreLoaded() || m_file.isStillAtPath())
        return;
    qCWarning(lcRecords).noquote() << "[Record] ⚠️ The store was deleted or replaced while open; saving into"
                                   << m_path << "from now on";
    close();
    open(false);
}

void PersistenceController::saveBeforeQuit()
{
    if (!hasChanges())
        return;
    m_saveBusyMs = busyTimeoutMs;
    const bool saved = save();
    m_saveBusyMs = saveBusyTimeoutMs;
    if (!saved && !m_pendingInserts.isEmpty())
        qCWarning(lcRecords).noquote() << "[Record] ⚠️" << m_pendingInserts.size()
                                       << "records could not be saved before quitting; kept in"
                                       << (m_pendingFile.current().isEmpty() ? QStringLiteral("no file")
                                                                             : m_pendingFile.current());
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

// --- the pending-records file ---

void PersistenceController::keepPendingInserts()
{
    // A retry that failed again has nothing new to write.
    if (m_pendingInserts.isEmpty() || (m_pendingInserts == m_kept && !m_pendingFile.current().isEmpty()))
        return;
    if (m_pendingFile.keep(m_pendingInserts))
        m_kept = m_pendingInserts;
}

void PersistenceController::takeKeptPendingInserts()
{
    bool anyFile = false;
    const QList<UsageRecord> kept = m_pendingFile.read(&anyFile);
    if (!anyFile)
        return;
    int taken = 0;
    for (const UsageRecord& r : kept) {
        // The file may have outlived its save.
        const bool pending = std::any_of(m_pendingInserts.cbegin(), m_pendingInserts.cend(),
                                         [&r](const UsageRecord& p) { return p.id == r.id; });
        if (pending)
            continue;
        if (!r.id.isNull()) {
            UsageRecordFetchRequest byId;
            byId.id = r.id;
            QString error;
            if (!m_file.fetch(byId, true, &error).value_or(QList<UsageRecord>()).isEmpty())
                continue;
        }
        m_pendingInserts.append(r);
        ++taken;
    }
    if (taken == 0) {
        if (!hasChanges())
            m_pendingFile.drop();
        return;
    }
    qCInfo(lcRecords).noquote() << "[Record] Saving" << taken << "records kept from an earlier run";
    save();
}

// --- a store of an earlier build ---

void PersistenceController::startUpgrade()
{
    qCInfo(lcRecords).noquote() << "[Record] Bringing the store up to date in the background";
    m_upgradeState = std::make_shared<Upgrade>();
    m_upgrade = new QFutureWatcher<QString>(this);
    connect(m_upgrade, &QFutureWatcherBase::finished, this, &PersistenceController::finishUpgrade);
    m_upgrade->setFuture(QtConcurrent::run([path = m_path, state = m_upgradeState] {
        QString error;
        const bool ok = RecordFile::upgrade(path, &error, &state->cancelled, [state](sqlite3* db) {
            const std::lock_guard<std::mutex> hold(state->lock);
            state->db = db;
            if (db && state->cancelled)
                sqlite3_interrupt(db);
        });
        return ok ? QString() : (error.isEmpty() ? QStringLiteral("unknown error") : error);
    }));
}

void PersistenceController::finishUpgrade()
{
    const QString error = m_upgrade->result();
    m_upgrade->deleteLater();
    m_upgrade = nullptr;
    m_upgradeState.reset();
    if (!error.isEmpty()) {
        // Read as it is, only slower; the next start tries again.
        qCWarning(lcRecords).noquote() << "[Record] ⚠️ Could not bring the store up to date:" << error;
    } else if (isStoreLoaded()) {
        qCInfo(lcRecords).noquote() << "[Record] Store brought up to date";
        // They hold now, the search index built too: attaching reads them.
        m_file.sums().attach(&m_file.database());
        m_search.attach(&m_file.database());
    }
    if (const std::optional<QString> problem = std::exchange(m_damageAfterUpgrade, std::nullopt)) {
        startSalvage(*problem);
        return;
    }
    if (std::exchange(m_damageCheckAfterUpgrade, false))
        startDamageCheck();
    Q_EMIT upgraded();
    if (isStoreLoaded() && hasChanges())
        save();
}

// --- damage ---

void PersistenceController::startDamageCheck()
{
    const int checked = m_openSerial;
    auto* watcher = new QFutureWatcher<std::optional<QString>>(this);
    ++m_damageChecks;
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, checked] {
        watcher->deleteLater();
        --m_damageChecks;
        // A store opened since is not the one checked.
        if (const std::optional<QString> problem = watcher->result(); problem && checked == m_openSerial) {
            if (m_upgrade)
                m_damageAfterUpgrade = *problem;  // the repair reads a file nothing writes
            else
                startSalvage(*problem);
        }
    });
    watcher->setFuture(
        QtConcurrent::run([path = m_path] { return RecordSalvage::quickCheckProblem(path, busyTimeoutMs); }));
}

void PersistenceController::startSalvage(const QString& why)
{
    if (m_salvage || m_salvageFailed)
        return;
    qCWarning(lcRecords).noquote() << "[Record] ⚠️ The store is damaged:" << why;
    // On the disk before the repair starts.
    keepPendingInserts();
    // Nothing writes the damaged file while it is read.
    m_search.detach();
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
        // Saves into the damaged store fail; their records stay in their file.
        qCWarning(lcRecords).noquote() << "[Record] ⚠️ Could not carry the damaged store's records over:"
                                       << result.error;
        m_salvageFailed = true;
        return;
    }
    qCInfo(lcRecords).noquote() << "[Record] Carried" << result.carried << "records over from the damaged store";
    close();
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
    if (isStoreLoaded() && hasChanges())
        save();
}
