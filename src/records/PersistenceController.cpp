#include "PersistenceController.h"
#include "PersistenceInternal.h"

#include "core/AppPaths.h"
#include "core/AtomicFile.h"
#include "core/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>

#include <atomic>

// Opening and closing the store, and starting over when the file cannot serve. The schema and
// its upgrades, the kept sums, reading and writing each have their own file beside this one.

using namespace RecordStore;

namespace {
PersistenceController* g_override = nullptr;
std::atomic<int> g_connectionSerial{0};

const char* const kStoreFileName = "DashboardModel.sqlite";
}  // namespace

PersistenceController& PersistenceController::shared()
{
    if (g_override)
        return *g_override;
    static PersistenceController* instance = new PersistenceController(false);
    return *instance;
}

void PersistenceController::setSharedOverride(PersistenceController* controller)
{
    g_override = controller;
}

QString PersistenceController::storeURL()
{
    const QString dir = AppPaths::quorvinDir();
    QDir().mkpath(dir);  // a failure shows when the store cannot be opened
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
    {
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        if (db.isValid())
            db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
}

void PersistenceController::open()
{
    m_connection = QStringLiteral("orlune-records-%1").arg(++g_connectionSerial);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    const bool existed = !m_inMemory && QFile::exists(m_path);
    if (!m_inMemory)
        QDir().mkpath(QFileInfo(m_path).absolutePath());
    db.setDatabaseName(m_path);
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
}

bool PersistenceController::reopenFresh(QString* error)
{
    {
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        if (db.isValid())
            db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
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
