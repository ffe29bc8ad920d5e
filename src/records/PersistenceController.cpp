#include "PersistenceController.h"
#include "PersistenceInternal.h"

#include "core/AppPaths.h"
#include "core/AtomicFile.h"
#include "core/Log.h"
#include "core/NotificationCenter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QSqlDatabase>
#include <QSqlError>

#include <atomic>

// Opening and closing the store, and starting over when the file cannot serve. The schema and
// its upgrades, the kept sums, reading and writing each have their own file beside this one.

using namespace RecordStore;

namespace {
PersistenceController* g_override = nullptr;
PersistenceController* g_shared = nullptr;
std::atomic<int> g_connectionSerial{0};

const char* const kStoreFileName = "DashboardModel.sqlite";
constexpr int kFolderMode = 0700;
constexpr QFileDevice::Permissions kFileMode = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
// The files SQLite keeps beside the store while it writes.
const char* const kCompanionSuffixes[] = {"-journal", "-wal", "-shm"};
}  // namespace

PersistenceController& PersistenceController::shared()
{
    if (g_override)
        return *g_override;
    if (!g_shared)
        g_shared = new PersistenceController(false);
    return *g_shared;
}

PersistenceController* PersistenceController::sharedIfCreated()
{
    return g_override ? g_override : g_shared;
}

QString PersistenceController::noticeName()
{
    return QStringLiteral("recordStoreNotice");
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

void PersistenceController::setSharedOverride(PersistenceController* controller)
{
    g_override = controller;
}

QString PersistenceController::storeURL()
{
    const QString dir = AppPaths::quorvinDir();
    // The history is the user's alone. A failure shows when the store cannot be opened.
    AtomicFile::ensureDir(dir, kFolderMode);
    return dir + QLatin1Char('/') + QLatin1String(kStoreFileName);
}

PersistenceController::PersistenceController(bool inMemory, QObject* parent)
    : QObject(parent), m_path(inMemory ? QStringLiteral(":memory:") : storeURL()), m_inMemory(inMemory)
{
    open();
}

PersistenceController::PersistenceController(const QString& storePath, QObject* parent)
    : QObject(parent), m_path(storePath)
{
    open();
}

PersistenceController::~PersistenceController()
{
    if (g_override == this)
        g_override = nullptr;
    // The carried-over file is then complete, and the next open puts it in place.
    if (m_salvage)
        m_salvage->waitForFinished();
    closeConnection();
    for (const QString& name : std::as_const(m_retiredConnections))
        QSqlDatabase::removeDatabase(name);
}

void PersistenceController::prepareStoreFile()
{
    const QString folder = QFileInfo(m_path).absolutePath();
    if (!QFileInfo::exists(folder))
        AtomicFile::ensureDir(folder, kFolderMode);
    QFile file(m_path);
    if (!file.exists()) {
        // An empty file is an empty store; SQLite keeps the mode it finds (and gives it to its
        // journal files), where it would create one readable by everyone.
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly, kFileMode))
            file.close();
        return;
    }
    // A store made by an older build may be readable by others: narrowed to its owner, with
    // the journal files SQLite left beside it.
    constexpr QFileDevice::Permissions kOthers = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                                 QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                 QFileDevice::WriteOther | QFileDevice::ExeOther;
    QStringList paths{m_path};
    for (const char* suffix : kCompanionSuffixes)
        paths << m_path + QLatin1String(suffix);
    for (const QString& path : std::as_const(paths)) {
        QFile f(path);
        if (f.exists() && (f.permissions() & kOthers))
            f.setPermissions(f.permissions() & ~kOthers);
    }
}

void PersistenceController::closeConnection()
{
    m_search.detach();
    {
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        if (db.isValid())
            db.close();
    }
    // Removed with the controller: a caller may still hold a query on it.
    m_retiredConnections << m_connection;
    m_loaded = false;
    // Sums kept for the old file say nothing of the next one.
    m_keptTotals.clear();
    m_keptDataVersion = -1;
}

void PersistenceController::open(bool checkForDamage)
{
    if (!m_inMemory && checkForDamage && !RecordSalvage::finishInterrupted(m_path).isEmpty())
        tell(Notice::replacedDamagedStore, m_path);
    m_connection = QStringLiteral("orlune-records-%1").arg(++g_connectionSerial);
    ++m_openSerial;
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    const bool existed = !m_inMemory && QFileInfo(m_path).size() > 0;
    if (!m_inMemory)
        prepareStoreFile();
    db.setDatabaseName(m_path);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeoutMs));
    QString error;
    bool ok = db.open();
    if (!ok)
        error = db.lastError().text();
    if (ok && existed && !schemaMatches(&error))
        ok = false;
    if (ok && existed)
        dropIdUniqueness();
    if (ok && !createSchema(&error))
        ok = false;
    if (ok)
        createIndexes();
    if (ok)
        prepareFileSums();
    if (ok)
        m_search.attach(nativeHandle(db));
    if (!ok) {
        db.close();
        m_loaded = false;
        m_unreadableFile = existed;
        m_lastError = error;
        qCWarning(lcRecords).noquote()
            << "CoreData error: " + error + QStringLiteral(", {path: %1}").arg(m_path) +
                   (existed ? QStringLiteral(" - the file is kept and moved aside before the first save") : QString());
        return;
    }
    m_loaded = true;
    if (existed && checkForDamage)
        startDamageCheck();
    if (!m_inMemory && checkForDamage)
        takeKeptPendingInserts();
}

bool PersistenceController::reopenFresh(QString* error)
{
    closeConnection();
    if (m_unreadableFile) {
        const QString aside = AtomicFile::moveAside(m_path);
        if (aside.isEmpty()) {
            *error = QStringLiteral("cannot move the unreadable store %1 aside").arg(m_path);
            m_connection = QStringLiteral("orlune-records-%1").arg(++g_connectionSerial);
            return false;
        }
        qCWarning(lcRecords).noquote() << "[Record] ⚠️ Kept the unreadable store as" << aside;
        m_unreadableFile = false;
    }
    open();
    if (!m_loaded)
        *error = m_lastError;
    return m_loaded;
}

QString PersistenceController::notLoadedError() const
{
    return m_lastError.isEmpty() ? QStringLiteral("no store is loaded")
                                 : QStringLiteral("no store is loaded: ") + m_lastError;
}
