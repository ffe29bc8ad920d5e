#include "TestEnv.h"

#include "records/PersistenceController.h"
#include "records/RecordSalvage.h"
#include "records/RecordSearch.h"
#include "records/Sqlite.h"
#include "core/AtomicFile.h"

#include "core/NotificationCenter.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSemaphore>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

#include <sqlite3.h>

#include <atomic>

namespace {
UsageRecord makeRecord(const QString& device, qint64 secondsAgo, const QString& content = QStringLiteral("hello"))
{
    UsageRecord r;
    r.id = QUuid::createUuid();
    r.content = content;
    r.category = QStringLiteral("polish");
    r.sourceApp = QStringLiteral("Unknown");
    r.sourceAppBundleId = QLatin1String("");
    r.timestamp = QDateTime::currentDateTimeUtc().addSecs(-secondsAgo);
    r.deviceId = device;
    return r;
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The build before's store (its fixture) with `added` more records of device-A; it kept its sums
// itself, and its texts are ASCII, so characters are bytes.
bool makeStoreOfTheBuildBefore(const QString& path, int added, QString* error)
{
    SqliteDatabase db;
    const bool ok =
        db.open(path) && db.exec(readAll(QStringLiteral(RECORDS_FIXTURES "/store-before-the-split.sql"))) &&
        db.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1)"
                               " INSERT INTO UsageRecord SELECT printf('00000000-0000-4000-8000-%012d', i),"
                               " printf('note %d about the %s', i, CASE i % 100 WHEN 7 THEN 'Quarterly plan'"
                               " ELSE 'weather' END), 'polish', 'Text Editor', 'org.gnome.TextEditor',"
                               " 1770000000000 + i, 0, 'device-A', NULL, NULL, NULL FROM n;"
                               "UPDATE UsageRecordSums SET characters = characters + (SELECT SUM(length(content))"
                               " FROM UsageRecord WHERE rowid > 4) WHERE deviceId = 'device-A';"
                               "DELETE FROM UsageRecordTextLog;")
                    .arg(added));
    if (!ok)
        *error = db.lastError().message;
    return ok;
}

// `count` records of device "A", by id.
QHash<QUuid, UsageRecord> seedStore(const QString& path, int count)
{
    QHash<QUuid, UsageRecord> seeded;
    PersistenceController pc(path, nullptr);
    for (int i = 0; i < count; ++i) {
        UsageRecord r = makeRecord("A", count - i, QStringLiteral("record %1 ").arg(i).repeated(12));
        seeded.insert(r.id, r);
        pc.insert(r);
    }
    pc.save();
    return seeded;
}

// Page size and root pages by name.
struct FileLayout {
    int pageSize = 0;
    QHash<QString, int> roots;
};
FileLayout layoutOf(const QString& path)
{
    FileLayout layout;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "layout");
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery q(db);
            q.exec("PRAGMA page_size");
            if (q.next())
                layout.pageSize = q.value(0).toInt();
            q.exec("SELECT name, rootpage FROM sqlite_master WHERE rootpage > 0");
            while (q.next())
                layout.roots.insert(q.value(0).toString(), q.value(1).toInt());
        }
        db.close();
    }
    QSqlDatabase::removeDatabase("layout");
    return layout;
}

// A leaf of the record table from the middle.
int middleRecordLeaf(const QString& path, const FileLayout& layout)
{
    const QByteArray bytes = readAll(path);
    QList<int> leaves;
    const QList<int> roots = layout.roots.values();
    for (int page = 2; qsizetype(page) * layout.pageSize <= bytes.size(); ++page)
        if (bytes.at(qsizetype(page - 1) * layout.pageSize) == char(0x0D) && !roots.contains(page))
            leaves << page;
    return leaves.isEmpty() ? 0 : leaves.at(leaves.size() / 2);
}

// Overwrites one page (1-based) as a failing disk would; `announce` moves the change counter so
// a connection with the page cached reads it again.
bool damagePage(const QString& path, int page, int pageSize, bool announce)
{
    QFile f(path);
    if (page < 2 || !f.open(QIODevice::ReadWrite))
        return false;
    f.seek(qint64(page - 1) * pageSize);
    f.write(QByteArray(pageSize, char(0xA5)));
    if (announce) {
        f.seek(24);
        QByteArray counter = f.read(4);
        counter[3] = char(counter.at(3) + 1);
        f.seek(24);
        f.write(counter);
    }
    return f.flush();
}

// The files kept aside, without SQLite's journal or log kept beside each.
QStringList asideFiles(const QString& storePath)
{
    QStringList kept =
        QDir(QFileInfo(storePath).absolutePath()).entryList({QFileInfo(storePath).fileName() + ".unreadable-*"});
    kept.removeIf([](const QString& name) {
        return name.endsWith("-journal") || name.endsWith("-wal") || name.endsWith("-shm");
    });
    return kept;
}

// Holds the salvage at its "carrying" step until the test lets it go on.
QSemaphore g_salvageReached;
QSemaphore g_salvageResume;
void holdAtCarrying(const char* step)
{
    if (qstrcmp(step, "carrying") == 0) {
        g_salvageReached.release();
        g_salvageResume.tryAcquire(1, 60000);
    }
}

QSet<QUuid> idsIn(const QList<UsageRecord>& records)
{
    QSet<QUuid> ids;
    for (const UsageRecord& r : records)
        ids.insert(r.id);
    return ids;
}

QSet<QUuid> idsKeptIn(const QString& pendingFile)
{
    QSet<QUuid> ids;
    const QJsonArray records = QJsonDocument::fromJson(readAll(pendingFile)).object().value("records").toArray();
    for (const QJsonValue& v : records)
        ids.insert(QUuid::fromString(v.toObject().value("id").toString()));
    return ids;
}

int modeOf(const QString& path)
{
    const QFileDevice::Permissions p = QFileInfo(path).permissions();
    int mode = 0;
    const std::pair<QFileDevice::Permission, int> bits[] = {
        {QFileDevice::ReadOwner, 0400}, {QFileDevice::WriteOwner, 0200}, {QFileDevice::ExeOwner, 0100},
        {QFileDevice::ReadGroup, 040},  {QFileDevice::WriteGroup, 020},  {QFileDevice::ExeGroup, 010},
        {QFileDevice::ReadOther, 04},   {QFileDevice::WriteOther, 02},   {QFileDevice::ExeOther, 01}};
    for (const auto& [bit, value] : bits)
        if (p & bit)
            mode |= value;
    return mode;
}

// The default VFS, wrapped to count the disk syncs made while a connection holds readers out of
// a store file (a pending or exclusive lock, as a switch of journal mode or a commit outside WAL
// mode takes): a reader meeting that lock waits for those syncs.
class SyncsWhileLockedOut {
public:
    SyncsWhileLockedOut()
    {
        s_real = sqlite3_vfs_find(nullptr);
        s_vfs = *s_real;
        s_vfs.zName = "records-test-counting";
        s_vfs.szOsFile = int(sizeof(File)) + s_real->szOsFile;
        s_vfs.xOpen = &open;
        s_held = 0;
        s_syncs = 0;
        s_lockedOutSyncs = 0;
        sqlite3_vfs_register(&s_vfs, 1);
    }
    ~SyncsWhileLockedOut() { sqlite3_vfs_register(s_real, 1); }

    static int syncs() { return s_syncs; }
    static int lockedOutSyncs() { return s_lockedOutSyncs; }

private:
    struct File {
        sqlite3_file base;
        int lock;
        sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
    };
    static File* of(sqlite3_file* f) { return reinterpret_cast<File*>(f); }
    // The lock this file then holds: a refused exclusive lock leaves the pending one held.
    static void noteLock(File* f, int wanted, int rc)
    {
        const int now = rc == SQLITE_OK ? wanted : (wanted == SQLITE_LOCK_EXCLUSIVE ? SQLITE_LOCK_PENDING : f->lock);
        s_held += (now >= SQLITE_LOCK_PENDING) - (f->lock >= SQLITE_LOCK_PENDING);
        f->lock = now;
    }
    static int open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags)
    {
        static const sqlite3_io_methods methods = {
            3,
            [](sqlite3_file* f) {
                noteLock(of(f), SQLITE_LOCK_NONE, SQLITE_OK);
                return of(f)->real()->pMethods->xClose(of(f)->real());
            },
            [](sqlite3_file* f, void* b, int n, sqlite3_int64 o) {
                return of(f)->real()->pMethods->xRead(of(f)->real(), b, n, o);
            },
            [](sqlite3_file* f, const void* b, int n, sqlite3_int64 o) {
                return of(f)->real()->pMethods->xWrite(of(f)->real(), b, n, o);
            },
            [](sqlite3_file* f, sqlite3_int64 size) { return of(f)->real()->pMethods->xTruncate(of(f)->real(), size); },
            [](sqlite3_file* f, int flags) {
                ++s_syncs;
                if (s_held > 0)
                    ++s_lockedOutSyncs;
                return of(f)->real()->pMethods->xSync(of(f)->real(), flags);
            },
            [](sqlite3_file* f, sqlite3_int64* size) {
                return of(f)->real()->pMethods->xFileSize(of(f)->real(), size);
            },
            [](sqlite3_file* f, int level) {
                const int rc = of(f)->real()->pMethods->xLock(of(f)->real(), level);
                noteLock(of(f), level, rc);
                return rc;
            },
            [](sqlite3_file* f, int level) {
                const int rc = of(f)->real()->pMethods->xUnlock(of(f)->real(), level);
                if (rc == SQLITE_OK)
                    noteLock(of(f), level, rc);
                return rc;
            },
            [](sqlite3_file* f, int* out) { return of(f)->real()->pMethods->xCheckReservedLock(of(f)->real(), out); },
            [](sqlite3_file* f, int op, void* arg) {
                return of(f)->real()->pMethods->xFileControl(of(f)->real(), op, arg);
            },
            [](sqlite3_file* f) { return of(f)->real()->pMethods->xSectorSize(of(f)->real()); },
            [](sqlite3_file* f) { return of(f)->real()->pMethods->xDeviceCharacteristics(of(f)->real()); },
            [](sqlite3_file* f, int region, int size, int extend, void volatile** out) {
                return of(f)->real()->pMethods->xShmMap(of(f)->real(), region, size, extend, out);
            },
            [](sqlite3_file* f, int offset, int n, int flags) {
                return of(f)->real()->pMethods->xShmLock(of(f)->real(), offset, n, flags);
            },
            [](sqlite3_file* f) { of(f)->real()->pMethods->xShmBarrier(of(f)->real()); },
            [](sqlite3_file* f, int remove) { return of(f)->real()->pMethods->xShmUnmap(of(f)->real(), remove); },
            [](sqlite3_file* f, sqlite3_int64 o, int n, void** out) {
                return of(f)->real()->pMethods->xFetch(of(f)->real(), o, n, out);
            },
            [](sqlite3_file* f, sqlite3_int64 o, void* p) {
                return of(f)->real()->pMethods->xUnfetch(of(f)->real(), o, p);
            },
        };
        File* f = of(file);
        f->lock = SQLITE_LOCK_NONE;
        const int rc = s_real->xOpen(s_real, name, f->real(), flags, outFlags);
        f->base.pMethods = f->real()->pMethods ? &methods : nullptr;
        return rc;
    }

    static inline sqlite3_vfs* s_real = nullptr;
    static inline sqlite3_vfs s_vfs{};
    static inline std::atomic<int> s_held{0};
    static inline std::atomic<int> s_syncs{0};
    static inline std::atomic<int> s_lockedOutSyncs{0};
};

// The sqlite3 shell holding the store's write lock until stopped.
class LockHolder {
public:
    bool start(const QString& path)
    {
        m_shell.start(QStringLiteral("sqlite3"), {path});
        if (!m_shell.waitForStarted(10000))
            return false;
        m_shell.write("BEGIN IMMEDIATE;\nINSERT INTO QuotaRecord VALUES ('lock', 0, 0, 0);\nSELECT 'locked';\n");
        while (!m_output.contains("locked")) {
            if (!m_shell.waitForReadyRead(10000))
                return false;
            m_output += m_shell.readAllStandardOutput();
        }
        return true;
    }
    void stop()
    {
        if (m_shell.state() == QProcess::NotRunning)
            return;
        m_shell.write("ROLLBACK;\n.quit\n");
        m_shell.closeWriteChannel();
        if (!m_shell.waitForFinished(10000))
            m_shell.kill();
        m_shell.waitForFinished(10000);
    }
    ~LockHolder() { stop(); }

private:
    QProcess m_shell;
    QByteArray m_output;
};

// A read-only bind mount, read-only for root too.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(const QString& folder) : m_folder(folder)
    {
        m_mounted = QProcess::execute("mount", {"--bind", folder, folder}) == 0;
        if (m_mounted && QProcess::execute("mount", {"-o", "remount,ro,bind", folder}) != 0)
            release();
    }
    ~ReadOnlyFolder() { release(); }
    bool isReadOnly() const { return m_mounted; }
    void release()
    {
        // Detached at once if a file under it is still open, so no mount outlives the case.
        if (m_mounted && QProcess::execute("umount", {m_folder}) != 0)
            QProcess::execute("umount", {"--lazy", m_folder});
        m_mounted = false;
    }

private:
    QString m_folder;
    bool m_mounted = false;
};
}  // namespace

class TestRecords : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The SQLite layer: values round-trip, failures say their kind, uncommitted work rolls back.
    void sqliteValuesRoundTrip_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::newRow("null") << QVariant();
        QTest::newRow("integer") << QVariant(qint64(-1) << 40);
        QTest::newRow("text with a nul") << QVariant(QString::fromUtf8("a\0b 漢字 😀", 13));
        QTest::newRow("empty text") << QVariant(QString(QLatin1String("")));
        QTest::newRow("blob") << QVariant(QByteArray("\x00\xff\x01", 3));
        QTest::newRow("real") << QVariant(2.5);
    }
    void sqliteValuesRoundTrip()
    {
        QFETCH(QVariant, value);
        TestEnv env;
        SqliteDatabase db;
        QVERIFY(db.open(env.root() + "/values.sqlite"));
        QVERIFY(db.exec("CREATE TABLE t (v)"));
        SqliteStatement insert = db.prepare("INSERT INTO t VALUES (?)");
        QVERIFY(insert.bind(1, value).run());
        SqliteStatement read = db.prepare("SELECT v FROM t");
        QVERIFY(read.next());
        QCOMPARE(read.isNull(0), value.isNull());
        if (!value.isNull())
            QCOMPARE(read.value(0), value.typeId() == QMetaType::LongLong ? QVariant(value.toLongLong()) : value);
        QVERIFY(!read.next());
        QVERIFY(!read.failed());
    }

    // Every row's integer in order, appended to what the list held; a failing step says so.
    void sqliteAppendsAWholeColumn()
    {
        TestEnv env;
        SqliteDatabase db;
        QVERIFY(db.open(env.root() + "/ids.sqlite"));
        QVERIFY(
            db.exec("CREATE TABLE t (v INTEGER); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                    "WHERE i < 1000) INSERT INTO t SELECT i * 3 FROM n"));
        QList<qint64> ids{-1};
        SqliteStatement all = db.prepare("SELECT v FROM t ORDER BY v");
        QVERIFY(all.appendInt64s(0, ids));
        QCOMPARE(ids.size(), 1001);
        QCOMPARE(ids.at(0), -1);
        QCOMPARE(ids.at(1), 3);
        QCOMPARE(ids.last(), 3000);
        QVERIFY(all.appendInt64s(0, ids));  // at its end: nothing more
        QCOMPARE(ids.size(), 1001);
        // abs() of the lowest integer fails at that row.
        SqliteStatement failing =
            db.prepare("SELECT abs(CASE WHEN v > 1500 THEN -9223372036854775807 - 1 ELSE v END) FROM t");
        QList<qint64> some;
        QVERIFY(!failing.appendInt64s(0, some));
        QVERIFY(failing.failed());
        QCOMPARE(some.size(), 500);
    }

    void sqliteErrorsSayTheirKind()
    {
        TestEnv env;
        SqliteDatabase db;
        QVERIFY(db.open(env.root() + "/errors.sqlite"));
        QVERIFY(db.exec("CREATE TABLE t (v TEXT NOT NULL)"));
        SqliteStatement refused = db.prepare("INSERT INTO t VALUES (?)");
        QVERIFY(!refused.bindNull(1).run());
        QVERIFY(refused.error().isRowRefusal());
        QVERIFY(!refused.error().isDamage());
        QVERIFY(!db.prepare("SELECT * FROM nowhere").isValid());
        QVERIFY(db.lastError().message.contains("nowhere"));

        const QString notADatabase = env.root() + "/not.sqlite";
        QVERIFY(AtomicFile::write(notADatabase, QByteArray(4096, 'x')));
        SqliteDatabase other;
        QVERIFY(other.open(notADatabase));
        QVERIFY(!other.exec("SELECT * FROM sqlite_master"));
        QVERIFY(other.lastError().isDamage());
    }

    void sqliteTransactionRollsBackUnlessCommitted()
    {
        TestEnv env;
        SqliteDatabase db;
        QVERIFY(db.open(env.root() + "/tx.sqlite"));
        QVERIFY(db.exec("CREATE TABLE t (v)"));
        {
            SqliteTransaction tx(db);
            QVERIFY(tx.isActive());
            QVERIFY(db.exec("INSERT INTO t VALUES (1)"));
        }
        QCOMPARE(db.scalar("SELECT COUNT(*) FROM t"), std::optional<qint64>(0));
        {
            SqliteTransaction tx(db);
            QVERIFY(db.exec("INSERT INTO t VALUES (1)"));
            QVERIFY(tx.commit());
        }
        QVERIFY(!db.inTransaction());
        QCOMPARE(db.scalar("SELECT COUNT(*) FROM t"), std::optional<qint64>(1));
    }

    // A text function sees the text as stored and NULL stays NULL; UTF-8 text binds as it is.
    void sqliteTextFunctionAndUtf8Text_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("null") << QVariant() << QVariant();
        QTest::newRow("empty") << QVariant(QByteArray("")) << QVariant(QStringLiteral("[]"));
        QTest::newRow("ascii") << QVariant(QByteArray("abc")) << QVariant(QStringLiteral("[ABC]"));
        QTest::newRow("non-ascii") << QVariant(QString::fromUtf8("straße 牛奶").toUtf8())
                                   << QVariant(QString::fromUtf8("[STRASSE 牛奶]"));
        QTest::newRow("with a nul") << QVariant(QByteArray("a\0b", 3)) << QVariant(QString::fromUtf8("[A\0B]", 5));
    }
    void sqliteTextFunctionAndUtf8Text()
    {
        QFETCH(QVariant, value);
        QFETCH(QVariant, expected);
        TestEnv env;
        SqliteDatabase db;
        QVERIFY(db.open(env.root() + "/function.sqlite"));
        QVERIFY(db.addFunction("test_mark", [](const QString& text) { return u'[' + text.toUpper() + u']'; }));
        QVERIFY(db.exec("CREATE TABLE t (v TEXT)"));
        SqliteStatement insert = db.prepare("INSERT INTO t VALUES (?)");
        if (value.isNull())
            insert.bindNull(1);
        else
            insert.bindUtf8(1, value.toByteArray());
        QVERIFY(insert.run());
        QCOMPARE(db.changes(), qint64(1));
        SqliteStatement read = db.prepare("SELECT test_mark(v), typeof(v), length(CAST(v AS BLOB)) FROM t");
        QVERIFY(read.next());
        QCOMPARE(read.value(0), expected);
        if (!value.isNull()) {
            QCOMPARE(read.text(1), QStringLiteral("text"));
            QCOMPARE(read.int64(2), qint64(value.toByteArray().size()));
        }
        QVERIFY(db.exec("INSERT INTO t SELECT v FROM t; UPDATE t SET v = NULL"));
        QCOMPARE(db.changes(), qint64(2));
    }

    void newStoreIsCreatedInQuorvin()
    {
        TestEnv env;
        QVERIFY(!QDir(env.dataHome() + "/Quorvin").exists());
        PersistenceController pc(false);
        QVERIFY(pc.isStoreLoaded());
        QCOMPARE(pc.storePath(), env.dataHome() + "/Quorvin/DashboardModel.sqlite");
        QVERIFY(QFile::exists(pc.storePath()));
    }

    void fetchFiltersByDeviceNewestFirst()
    {
        TestEnv env;
        PersistenceController pc(false);
        const UsageRecord older = makeRecord("A", 60, "older");
        const UsageRecord newer = makeRecord("A", 1, "newer");
        pc.insert(older);
        pc.insert(makeRecord("B", 5, "other device"));
        pc.insert(newer);
        QVERIFY(pc.save());
        QVERIFY(!pc.hasChanges());
        const QList<UsageRecord> a = pc.fetchUsageRecords("A");
        QCOMPARE(a.size(), 2);
        QCOMPARE(a.at(0).content, QString("newer"));
        QCOMPARE(a.at(1).content, QString("older"));
        QVERIFY(pc.fetchUsageRecords("C").isEmpty());
        // Survives a reopen with every attribute.
        PersistenceController again(pc.storePath(), nullptr);
        QCOMPARE(again.fetchUsageRecords("A").at(0).id, newer.id);
        QCOMPARE(again.fetchUsageRecords("A").at(1).timestamp.toMSecsSinceEpoch(), older.timestamp.toMSecsSinceEpoch());
    }

    void optionalAttributes_data()
    {
        QTest::addColumn<bool>("withOptionals");
        QTest::newRow("no skill, no original") << false;
        QTest::newRow("skill and original") << true;
    }
    void optionalAttributes()
    {
        QFETCH(bool, withOptionals);
        TestEnv env;
        PersistenceController pc(false);
        UsageRecord r = makeRecord("A", 0);
        if (withOptionals) {
            r.originalContent = QStringLiteral("before");
            r.skillId = QStringLiteral("builtin-translate");
            r.skillName = QString();  // present though empty
            r.skillName = QLatin1String("");
        }
        pc.insert(r);
        QVERIFY(pc.save());
        PersistenceController again(pc.storePath(), nullptr);
        const UsageRecord back = again.fetchUsageRecords("A").value(0);
        QCOMPARE(back.originalContent, r.originalContent);
        QCOMPARE(back.skillId, r.skillId);
        QCOMPARE(back.skillName.has_value(), r.skillName.has_value());
        QCOMPARE(back.duration, 0);
        QCOMPARE(back.sourceAppBundleId, QString(""));
    }

    void missingRequiredAttributeFailsSave_data()
    {
        QTest::addColumn<QString>("attribute");
        QTest::newRow("content") << "content";
        QTest::newRow("timestamp") << "timestamp";
        QTest::newRow("deviceId") << "deviceId";
        QTest::newRow("id") << "id";
    }
    void missingRequiredAttributeFailsSave()
    {
        QFETCH(QString, attribute);
        TestEnv env;
        PersistenceController pc(false);
        UsageRecord r = makeRecord("A", 0);
        if (attribute == "content")
            r.content = QString();
        if (attribute == "timestamp")
            r.timestamp = QDateTime();
        if (attribute == "deviceId")
            r.deviceId = QString();
        if (attribute == "id")
            r.id = QUuid();
        const UsageRecord good = makeRecord("A", 0, "saved beside it");
        pc.insert(r);
        pc.insert(good);
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("^CoreData save error: .*" + attribute + " is a required value"));
        QVERIFY(!pc.save());
        // The record that can never be saved is dropped; it takes no other record with it.
        QVERIFY(!pc.hasChanges());
        PersistenceController other(pc.storePath(), nullptr);
        QCOMPARE(other.fetch({}), QList<UsageRecord>{good});
        pc.insert(makeRecord("A", 0, "later"));
        QVERIFY(pc.save());
    }

    // Ids are not unique in the store: a repeated one is saved like any other record.
    void repeatedIdBlocksNothing()
    {
        TestEnv env;
        PersistenceController pc(false);
        const UsageRecord first = makeRecord("A", 10, "first");
        pc.insert(first);
        QVERIFY(pc.save());
        UsageRecord again = makeRecord("A", 5, "same id");
        again.id = first.id;
        pc.insert(again);
        pc.insert(makeRecord("A", 0, "later"));
        QVERIFY(pc.save());
        QCOMPARE(pc.fetchUsageRecords("A").size(), 3);
    }

    // A row the store refuses (here a rule of the user's store file) is dropped alone.
    void rowTheStoreRefusesBlocksNoOther()
    {
        TestEnv env;
        const QString path = PersistenceController::storeURL();
        {
            PersistenceController make(false);
        }
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "rule");
            db.setDatabaseName(path);
            QVERIFY(db.open());
            QVERIFY(
                QSqlQuery(db).exec("CREATE TRIGGER refuse BEFORE INSERT ON UsageRecord WHEN NEW.content = 'poison'"
                                   " BEGIN SELECT RAISE(ABORT, 'refused'); END"));
            db.close();
        }
        QSqlDatabase::removeDatabase("rule");
        PersistenceController pc(false);
        pc.insert(makeRecord("A", 2, "poison"));
        pc.insert(makeRecord("A", 1, "good"));
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("^CoreData save error: a new record refused by the store: .*refused"));
        QVERIFY(!pc.save());
        QVERIFY(!pc.hasChanges());
        pc.insert(makeRecord("A", 0, "later"));
        QVERIFY(pc.save());
        QStringList contents;
        for (const UsageRecord& r : PersistenceController(path, nullptr).fetchUsageRecords("A"))
            contents << r.content;
        QCOMPARE(contents, (QStringList{"later", "good"}));
    }

    // A store written when ids were unique is updated in place; every record stays readable.
    void storeWithUniqueIdsIsUpdated()
    {
        TestEnv env;
        const QString path = PersistenceController::storeURL();
        const UsageRecord kept = makeRecord("A", 60, "kept");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "old");
            db.setDatabaseName(path);
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(
                q.exec("CREATE TABLE UsageRecord (id TEXT PRIMARY KEY NOT NULL, content TEXT NOT NULL,"
                       " category TEXT NOT NULL, sourceApp TEXT NOT NULL, sourceAppBundleId TEXT NOT NULL,"
                       " timestamp INTEGER NOT NULL, duration INTEGER NOT NULL DEFAULT 0, deviceId TEXT NOT NULL,"
                       " originalContent TEXT, skillId TEXT, skillName TEXT)"));
            q.prepare(
                "INSERT INTO UsageRecord VALUES (?, 'kept', 'polish', 'Unknown', '', ?, 0, 'A', 'before', NULL, 'S')");
            q.addBindValue(kept.id.toString(QUuid::WithoutBraces).toUpper());
            q.addBindValue(kept.timestamp.toMSecsSinceEpoch());
            QVERIFY(q.exec());
            db.close();
        }
        QSqlDatabase::removeDatabase("old");
        PersistenceController pc(false);
        QVERIFY(pc.isStoreLoaded());
        const QList<UsageRecord> before = pc.fetchUsageRecords("A");
        QCOMPARE(before.size(), 1);
        QCOMPARE(before.first().id, kept.id);
        QCOMPARE(before.first().originalContent, std::optional<QString>("before"));
        QCOMPARE(before.first().skillName, std::optional<QString>("S"));
        UsageRecord again = makeRecord("A", 0, "same id");
        again.id = kept.id;
        pc.insert(again);
        QVERIFY(pc.save());
        QCOMPARE(pc.fetchUsageRecords("A").size(), 2);
    }

    void updateChangesOnlyContent()
    {
        TestEnv env;
        PersistenceController pc(false);
        UsageRecord r = makeRecord("A", 30);
        r.originalContent = QStringLiteral("orig");
        pc.insert(r);
        QVERIFY(pc.save());
        QSignalSpy saves(&pc, &PersistenceController::didSave);
        pc.updateUsageRecord(r.id, "edited");
        QCOMPARE(saves.count(), 1);
        PersistenceController again(pc.storePath(), nullptr);
        UsageRecord back = again.fetchUsageRecords("A").value(0);
        QCOMPARE(back.content, QString("edited"));
        back.content = r.content;
        back.timestamp = back.timestamp.toUTC();
        r.timestamp = QDateTime::fromMSecsSinceEpoch(r.timestamp.toMSecsSinceEpoch(), Qt::UTC);
        QCOMPARE(back, r);
    }

    void unknownIdsChangeNothingAndDoNotSave_data()
    {
        QTest::addColumn<bool>("deleting");
        QTest::newRow("delete") << true;
        QTest::newRow("update") << false;
    }
    void unknownIdsChangeNothingAndDoNotSave()
    {
        QFETCH(bool, deleting);
        TestEnv env;
        PersistenceController pc(false);
        pc.insert(makeRecord("A", 0));
        QVERIFY(pc.save());
        QSignalSpy saves(&pc, &PersistenceController::didSave);
        if (deleting)
            pc.deleteUsageRecord(QUuid::createUuid());
        else
            pc.updateUsageRecord(QUuid::createUuid(), "x");
        QCOMPARE(saves.count(), 0);
        QCOMPARE(pc.fetchUsageRecords("A").size(), 1);
        QCOMPARE(pc.fetchUsageRecords("A").first().content, QString("hello"));
    }

    void deleteRemovesTheRecord()
    {
        TestEnv env;
        PersistenceController pc(false);
        const UsageRecord keep = makeRecord("A", 10), drop = makeRecord("A", 5);
        pc.insert(keep);
        pc.insert(drop);
        QVERIFY(pc.save());
        pc.deleteUsageRecord(drop.id);
        PersistenceController again(pc.storePath(), nullptr);
        const auto left = again.fetchUsageRecords("A");
        QCOMPARE(left.size(), 1);
        QCOMPARE(left.first().id, keep.id);
    }

    void saveWithoutChangesDoesNothing()
    {
        TestEnv env;
        PersistenceController pc(false);
        QSignalSpy saves(&pc, &PersistenceController::didSave);
        QVERIFY(pc.save());
        QCOMPARE(saves.count(), 0);
    }

    void inMemoryReachesNoDisk()
    {
        TestEnv env;
        {
            PersistenceController pc(true);
            pc.insert(makeRecord("A", 0));
            QVERIFY(pc.save());
            QCOMPARE(pc.fetchUsageRecords("A").size(), 1);
        }
        QVERIFY(!QFile::exists(env.dataHome() + "/Quorvin/DashboardModel.sqlite"));
        PersistenceController fresh(true);
        QVERIFY(fresh.fetchUsageRecords("A").isEmpty());
    }

    void statisticsReadersFetchTheirOwn()
    {
        TestEnv env;
        PersistenceController pc(true);
        UsageRecord memo = makeRecord("A", 100);
        memo.category = "memo";
        pc.insert(memo);
        pc.insert(makeRecord("A", 50));
        pc.insert(makeRecord("A", 10));
        QVERIFY(pc.save());
        UsageRecordFetchRequest req;
        req.deviceId = "A";
        req.category = "polish";
        req.limit = 1;
        QCOMPARE(pc.fetch(req).size(), 1);
        req.limit = 0;
        req.from = QDateTime::currentDateTimeUtc().addSecs(-60);
        QCOMPARE(pc.fetch(req).size(), 2);
        req.category.reset();
        req.newestFirst = false;
        req.from.reset();
        QCOMPARE(pc.fetch(req).first().category, QString("memo"));
    }

    // The list's rows: newest first, equal times in the order written, whatever their skill
    // and category, from a window at any offset; the index answers without the table.
    void rowsKeepTheirOrder_data()
    {
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("offset");
        QTest::addColumn<bool>("through");
        QTest::newRow("all") << 0 << 0 << false;
        QTest::newRow("a first page") << 5 << 0 << false;
        QTest::newRow("a window inside equal times") << 4 << 3 << true;
    }
    void rowsKeepTheirOrder()
    {
        QFETCH(int, limit);
        QFETCH(int, offset);
        QFETCH(bool, through);
        TestEnv env;
        PersistenceController pc(env.root() + "/DashboardModel.sqlite", nullptr);
        const QDateTime tie = QDateTime::currentDateTimeUtc().addSecs(-100);
        QList<UsageRecord> written;
        for (int i = 0; i < 12; ++i) {
            UsageRecord r = makeRecord(i % 5 ? "A" : "B", 0, QString::number(i));
            r.timestamp = i < 2 ? tie.addSecs(10 + i) : tie;
            r.category = QStringList{"translate", "memo", "polish"}.at(i % 3);
            if (i % 4)
                r.skillId = QStringLiteral("SKILL-%1").arg(9 - i);
            written.append(r);
            pc.insert(r);
        }
        QVERIFY(pc.save());
        UsageRecordFetchRequest req;
        req.deviceId = QStringLiteral("A");
        req.limit = limit;
        req.offset = offset;
        if (through)
            req.through = tie;
        // Newest first; then the written order of the rest.
        QStringList expected;
        for (int i : {1, 2, 3, 4, 6, 7, 8, 9, 11})
            if (!through || i >= 2)
                expected << QString::number(i);
        expected = expected.mid(offset, limit > 0 ? limit : -1);
        const std::optional<QList<UsageRecordRow>> rows = pc.rows(req);
        QVERIFY(rows);
        QStringList got;
        for (const UsageRecordRow& r : *rows) {
            const UsageRecord& w = written.at(int(r.row - 1));
            QCOMPARE(r.timestamp, w.timestamp.toMSecsSinceEpoch());
            QCOMPARE(r.category, w.category);
            QCOMPARE(r.skillId, w.skillId.value_or(QString()));
            got << w.content;
        }
        QCOMPARE(got, expected);
        SqliteDatabase db;
        QVERIFY(db.open(pc.storePath(), SqliteDatabase::Mode::readOnly));
        SqliteStatement plan = db.prepare(
            "EXPLAIN QUERY PLAN SELECT rowid, timestamp, skillId, category FROM UsageRecord WHERE deviceId = ?"
            " ORDER BY timestamp DESC, rowid ASC LIMIT 64");
        plan.bind(1, QStringLiteral("A"));
        QString steps;
        while (plan.next())
            steps += plan.text(3) + u'\n';
        QVERIFY2(steps.contains("COVERING INDEX UsageRecord_deviceTimeTab"), qPrintable(steps));
    }

    // Given rows match exactly as in the whole search, across batches, changes by another
    // writer and rows that do not exist.
    void searchAmongRowsMatchesTheWholeSearch_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("otherWriter");
        for (const bool other : {false, true}) {
            const QString when = other ? QStringLiteral(", another writer's rows") : QString();
            for (const char* q :
                 {"a", "he", "HeLLo", "strasse", "STRASSE", "牛奶", "买牛奶", "spoken", "elsewhere", "7 ", "zzz"})
                QTest::newRow(qPrintable(QString::fromUtf8(q) + when)) << QString::fromUtf8(q) << other;
        }
    }
    void searchAmongRowsMatchesTheWholeSearch()
    {
        QFETCH(QString, query);
        QFETCH(bool, otherWriter);
        TestEnv env;
        const QString path = env.root() + "/DashboardModel.sqlite";
        PersistenceController pc(path, nullptr);
        const QStringList texts{"Hello there", "Straße", "买牛奶 today", "hEllo again", "plain", "A note"};
        for (int i = 0; i < 300; ++i) {
            UsageRecord r = makeRecord(i % 4 ? "A" : "B", i, texts.at(i % texts.size()) + QString::number(i));
            if (i % 5 == 0)
                r.originalContent = QStringLiteral("what was SPOKEN");
            pc.insert(r);
        }
        QVERIFY(pc.save());
        if (otherWriter) {
            SqliteDatabase other;
            QVERIFY(other.open(path));
            QVERIFY(other.exec("UPDATE UsageRecord SET content = 'edited elsewhere, hello' WHERE rowid % 7 = 0"));
            QVERIFY(other.exec("DELETE FROM UsageRecord WHERE rowid % 11 = 0"));
            QVERIFY(
                other.exec("INSERT INTO UsageRecord (id, content, category, sourceApp, sourceAppBundleId, "
                           "timestamp, deviceId) VALUES ('X', 'added elsewhere STRASSE', 'polish', 'Unknown', '', "
                           "0, 'A')"));
            QVERIFY(other.scalar("SELECT COUNT(*) FROM RecordSearchPending").value_or(0) > 0);
        }
        const std::optional<QList<qint64>> whole = pc.search().matches(query);
        QVERIFY(whole);
        // Every row once, newest last, with rows that are not there.
        QList<qint64> rows{999999, -1};
        for (qint64 row = 302; row > 0; --row)
            rows.append(row);
        const std::optional<QList<qint64>> among = pc.search().matchesAmong(query, rows);
        QVERIFY(among);
        QCOMPARE(*among, *whole);
        // A part of them.
        const QList<qint64> part = rows.mid(50, 131);
        QList<qint64> expected;
        for (qint64 row : *whole)
            if (part.contains(row))
                expected.append(row);
        QCOMPARE(pc.search().matchesAmong(query, part), std::optional<QList<qint64>>(expected));
        QCOMPARE(pc.search().matchesAmong(query, {}), std::optional<QList<qint64>>(QList<qint64>()));
    }

    // The store's search and the rule for records outside it agree, through the index, the
    // scan of short queries and rows another writer changed.
    void searchFollowsTheMatchRule_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("otherWriter");
        for (const bool other : {false, true}) {
            const QString when = other ? QStringLiteral(", another writer's rows") : QString();
            const QList<std::pair<const char*, QString>> queries{
                {"empty", QString()},
                {"one letter", QStringLiteral("H")},
                {"mixed case", QStringLiteral("HeLLo")},
                {"sharp s", QString::fromUtf8("STRAßE")},
                {"spelled out", QStringLiteral("strasse")},
                {"greek final sigma", QString::fromUtf8("ΟΔΟΣ")},
                {"han", QString::fromUtf8("买牛奶")},
                {"a quote", QStringLiteral("say \"hi")},
                {"original only", QStringLiteral("SPOKEN")},
                {"lone surrogate", QString(QChar(0xD83D))},
                {"nowhere", QStringLiteral("zzz")},
            };
            for (const auto& [name, query] : queries)
                QTest::newRow(qPrintable(QString::fromLatin1(name) + when)) << query << other;
        }
    }
    void searchFollowsTheMatchRule()
    {
        QFETCH(QString, query);
        QFETCH(bool, otherWriter);
        TestEnv env;
        const QString path = env.root() + "/DashboardModel.sqlite";
        PersistenceController pc(path, nullptr);
        const QStringList texts{QStringLiteral("Hello there"),     QString::fromUtf8("Straße"),
                                QString::fromUtf8("οδος"),         QString::fromUtf8("买牛奶 today"),
                                QStringLiteral("they say \"hi\""), QStringLiteral("plain")};
        for (int i = 0; i < 60; ++i) {
            UsageRecord r = makeRecord(QStringLiteral("A"), i, texts.at(i % texts.size()) + QString::number(i));
            if (i % 5 == 0)
                r.originalContent = QStringLiteral("what was spoken");
            pc.insert(r);
        }
        QVERIFY(pc.save());
        SqliteDatabase file;
        QVERIFY(file.open(path));
        if (otherWriter) {
            QVERIFY(file.exec("UPDATE UsageRecord SET content = 'HELLO from elsewhere' WHERE rowid % 7 = 0"));
            QVERIFY(
                file.exec("INSERT INTO UsageRecord (id, content, category, sourceApp, sourceAppBundleId, "
                          "timestamp, deviceId) VALUES ('X', 'STRASSE elsewhere', 'polish', 'Unknown', '', 0, 'A')"));
        }
        QList<qint64> expected;
        const RecordMatch matches(query);
        SqliteStatement rows = file.prepare("SELECT rowid, content, originalContent FROM UsageRecord ORDER BY rowid");
        while (rows.next()) {
            UsageRecord r;
            r.content = rows.text(1);
            if (!rows.isNull(2))
                r.originalContent = rows.text(2);
            if (matches(r))
                expected.append(rows.int64(0));
        }
        QVERIFY(!rows.failed());
        QCOMPARE(pc.search().matches(query), std::optional<QList<qint64>>(expected));
    }

    // Counts kept in the file answer as counting the rows does, also after another writer's
    // changes, and the rows are counted when those sums no longer hold.
    void countsAgreeWithTheRows_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("as saved") << "none";
        QTest::newRow("another writer adds and deletes") << "rows";
        QTest::newRow("another writer drops a sums trigger") << "trigger";
    }
    void countsAgreeWithTheRows()
    {
        QFETCH(QString, change);
        TestEnv env;
        const QString path = env.root() + "/DashboardModel.sqlite";
        PersistenceController pc(path, nullptr);
        for (int i = 0; i < 40; ++i) {
            UsageRecord r = makeRecord(i % 3 ? "A" : "B", i * 60);
            if (i % 4 == 0)
                r.category = QStringLiteral("memo");
            pc.insert(r);
        }
        QVERIFY(pc.save());
        SqliteDatabase other;
        QVERIFY(other.open(path));
        if (change == "rows") {
            QVERIFY(other.exec("DELETE FROM UsageRecord WHERE rowid % 5 = 0"));
            QVERIFY(
                other.exec("INSERT INTO UsageRecord (id, content, category, sourceApp, sourceAppBundleId, "
                           "timestamp, deviceId) VALUES ('X', 'x', 'polish', 'Unknown', '', 0, 'C')"));
        } else if (change == "trigger") {
            QVERIFY(other.exec("DROP TRIGGER UsageRecordSums_insert"));
            QVERIFY(
                other.exec("INSERT INTO UsageRecord (id, content, category, sourceApp, sourceAppBundleId, "
                           "timestamp, deviceId) VALUES ('X', 'x', 'polish', 'Unknown', '', 0, 'A')"));
        }
        const auto request = [](const char* device, const char* category, int fromSecondsAgo) {
            UsageRecordFetchRequest r;
            if (device)
                r.deviceId = QString::fromLatin1(device);
            if (category)
                r.category = QString::fromLatin1(category);
            if (fromSecondsAgo > 0)
                r.from = QDateTime::currentDateTimeUtc().addSecs(-fromSecondsAgo);
            return r;
        };
        const QList<std::pair<UsageRecordFetchRequest, QByteArray>> checks{
            {request("A", nullptr, 0), "deviceId = 'A'"},
            {request("B", nullptr, 0), "deviceId = 'B'"},
            {request("C", nullptr, 0), "deviceId = 'C'"},
            {request("none", nullptr, 0), "deviceId = 'none'"},
            {request("A", "memo", 0), "deviceId = 'A' AND category = 'memo'"},
            {request(nullptr, nullptr, 0), "1"},
        };
        for (const auto& [req, where] : checks)
            QCOMPARE(pc.count(req), other.scalar("SELECT COUNT(*) FROM UsageRecord WHERE " + where));
    }

    // A store that cannot be opened is kept: moved aside at the first save, never overwritten.
    void unreadableStoreIsKept_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("foreignSchema");
        QTest::newRow("not a database") << QByteArray("this is no sqlite file, but someone's data\n") << false;
        QTest::newRow("table of another shape") << QByteArray() << true;
    }
    void unreadableStoreIsKept()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, foreignSchema);
        TestEnv env;
        const QString path = PersistenceController::storeURL();
        if (foreignSchema) {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "seed");
            db.setDatabaseName(path);
            QVERIFY(db.open());
            QSqlQuery(db).exec("CREATE TABLE UsageRecord (id TEXT, words TEXT)");
            QSqlQuery(db).exec("INSERT INTO UsageRecord VALUES ('1', 'precious')");
            db.close();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase("seed");
            content = readAll(path);
        } else {
            QVERIFY(AtomicFile::write(path, content));
        }
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^CoreData error: "));
        PersistenceController pc(false);
        QVERIFY(!pc.isStoreLoaded());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Fetch error: "));
        QVERIFY(pc.fetchUsageRecords("A").isEmpty());
        QCOMPARE(readAll(path), content);  // opening and reading leave it alone

        pc.insert(makeRecord("A", 0));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Kept the unreadable store as"));
        QVERIFY(pc.save());
        QVERIFY(pc.isStoreLoaded());
        const QStringList aside =
            QDir(QFileInfo(path).absolutePath()).entryList({"DashboardModel.sqlite.unreadable-*"});
        QCOMPARE(aside.size(), 1);
        QCOMPARE(readAll(QFileInfo(path).absolutePath() + "/" + aside.first()), content);
        QCOMPARE(pc.fetchUsageRecords("A").size(), 1);
    }
    // A store a newer version wrote (one attribute more) is whole, only not this build's: it stays
    // where it is, byte for byte, even after a save; the records wait beside it and the user is
    // told, once. A store of another shape is still kept aside (above).
    void newerStoreIsLeftAsItIs()
    {
        TestEnv env;
        const QString path = PersistenceController::storeURL();
        {
            PersistenceController older(false);
            older.insert(makeRecord("A", 10, "kept by the newer version"));
            QVERIFY(older.save());
        }
        {
            SqliteDatabase db;
            QVERIFY(db.open(path));
            QVERIFY(db.exec("ALTER TABLE UsageRecord ADD COLUMN mood TEXT"));
            QVERIFY(db.exec("PRAGMA wal_checkpoint(TRUNCATE)"));
        }
        const QByteArray content = readAll(path);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("newer version of the application"));
        PersistenceController pc(false);
        QVERIFY(!pc.isStoreLoaded());
        QVERIFY(pc.isNewerStore());
        QSignalSpy told(&pc, &PersistenceController::userNotice);
        QTRY_COMPARE(told.count(), 1);
        QCOMPARE(told.first().at(0).value<PersistenceController::Notice>(), PersistenceController::Notice::newerStore);
        QCOMPARE(told.first().at(1).toString(), path);

        pc.insert(makeRecord("A", 0, "said while the newer store was there"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Not saved: the store is of a newer version"));
        QVERIFY(!pc.save());
        QCOMPARE(readAll(path), content);
        QVERIFY(asideFiles(path).isEmpty());
        QVERIFY(!pc.pendingRecordFiles().isEmpty());
        QVERIFY(QFile::exists(pc.pendingRecordFiles().first()));
    }

    // The history is the user's alone: the folder 0700, the store and its journal 0600, and a
    // store an older build left readable by others is narrowed at open.
    void storeIsTheOwnersAlone_data()
    {
        QTest::addColumn<bool>("olderStore");
        QTest::newRow("new store") << false;
        QTest::newRow("store left open to others") << true;
    }
    void storeIsTheOwnersAlone()
    {
        QFETCH(bool, olderStore);
        TestEnv env;
        const QString folder = env.dataHome() + "/Quorvin";
        const QString path = folder + "/DashboardModel.sqlite";
        if (olderStore) {
            QVERIFY(QDir().mkpath(folder));
            QVERIFY(QFile::setPermissions(folder, QFileDevice::Permissions(0x7555)));
            seedStore(path, 3);
            QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions(0x6644)));
            QCOMPARE(modeOf(path), 0644);
            QCOMPARE(modeOf(folder), 0755);
        }
        PersistenceController pc(false);
        QVERIFY(pc.isStoreLoaded());
        QCOMPARE(modeOf(folder), 0700);
        QCOMPARE(modeOf(path), 0600);
        pc.insert(makeRecord("A", 0));
        QVERIFY(pc.save());
        QCOMPARE(modeOf(path), 0600);
        // A write in progress: SQLite's write-ahead log and its index beside the store.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "writer");
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec("BEGIN IMMEDIATE"));
        QVERIFY(q.exec("DELETE FROM UsageRecord"));
        for (const char* companion : {"-wal", "-shm"}) {
            QVERIFY(QFile::exists(path + companion));
            QCOMPARE(modeOf(path + companion), 0600);
        }
        QVERIFY(q.exec("ROLLBACK"));
        q = QSqlQuery();
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase("writer");
    }

    // A damaged store (found at open or by a write) is replaced by one holding what can be read
    // and the pending record; the user hears of it once.
    void damagedStoreIsReplaced_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<bool>("afterOpen");
        QTest::addColumn<bool>("everyRecordReadable");
        QTest::newRow("an index page, found at open") << "UsageRecord_id" << false << true;
        QTest::newRow("a page of records, found at open") << "records" << false << false;
        QTest::newRow("an index page, found by the failing save") << "UsageRecord_id" << true << true;
    }
    void damagedStoreIsReplaced()
    {
        QFETCH(QString, page);
        QFETCH(bool, afterOpen);
        QFETCH(bool, everyRecordReadable);
        TestEnv env;
        const QString path = env.root() + "/DashboardModel.sqlite";
        const QHash<QUuid, UsageRecord> seeded = seedStore(path, 600);
        const FileLayout layout = layoutOf(path);
        QVERIFY(layout.pageSize > 0);
        const int damaged = page == "records" ? middleRecordLeaf(path, layout) : layout.roots.value(page);
        QVERIFY(damaged > 1);

        std::unique_ptr<PersistenceController> pc;
        QSignalSpy* notices = nullptr;
        QSignalSpy posted(&NotificationCenter::defaultCenter(), &NotificationCenter::posted);
        QByteArray damagedBytes;
        if (afterOpen) {
            pc = std::make_unique<PersistenceController>(path, nullptr);
            QVERIFY(pc->isStoreLoaded());
            QTRY_VERIFY(!pc->isCheckingForDamage());
            QCOMPARE(pc->fetchUsageRecords("A").size(), 600);
            notices = new QSignalSpy(pc.get(), &PersistenceController::userNotice);
            QVERIFY(damagePage(path, damaged, layout.pageSize, true));
            damagedBytes = readAll(path);
        } else {
            QVERIFY(damagePage(path, damaged, layout.pageSize, false));
            damagedBytes = readAll(path);
            pc = std::make_unique<PersistenceController>(path, nullptr);
            QVERIFY(pc->isStoreLoaded());
            notices = new QSignalSpy(pc.get(), &PersistenceController::userNotice);
            // The check at open finds the damage before anything is written.
            QTRY_COMPARE(asideFiles(path).size(), 1);
            QVERIFY(!pc->isCheckingForDamage());
        }
        const auto noticeSpy = std::unique_ptr<QSignalSpy>(notices);

        const UsageRecord fresh = makeRecord("A", 0, "said after the damage");
        pc->insert(fresh);
        if (afterOpen) {
            // The save that finds the damage returns at once; the repair saves the record.
            QVERIFY(!pc->save());
            QTRY_VERIFY_WITH_TIMEOUT(!pc->isRepairingDamage(), 30000);
            QVERIFY2(!pc->hasChanges(), qPrintable(pc->lastError()));
        } else {
            QVERIFY(!pc->isRepairingDamage());
            QVERIFY2(pc->save(), qPrintable(pc->lastError()));
        }

        // The damaged file is kept as it was; the store is a whole one.
        const QStringList aside = asideFiles(path);
        QCOMPARE(aside.size(), 1);
        QCOMPARE(readAll(QFileInfo(path).absolutePath() + "/" + aside.first()), damagedBytes);
        QCOMPARE(layoutOf(path).roots.contains("UsageRecord"), true);
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "check");
            db.setDatabaseName(path);
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec("PRAGMA integrity_check") && q.next());
            QCOMPARE(q.value(0).toString(), QString("ok"));
            q = QSqlQuery();
            db.close();
        }
        QSqlDatabase::removeDatabase("check");

        PersistenceController reader(path, nullptr);
        const QList<UsageRecord> stored = reader.fetchUsageRecords("A");
        QVERIFY(idsIn(stored).contains(fresh.id));
        for (const UsageRecord& r : stored)
            if (r.id != fresh.id)
                QCOMPARE(r, seeded.value(r.id));
        if (everyRecordReadable) {
            QCOMPARE(stored.size(), 601);
        } else {
            // One page of rows is lost with the damage, and no more.
            QVERIFY2(stored.size() < 601 && stored.size() > 601 - 40, qPrintable(QString::number(stored.size())));
        }
        // Newest first, as before.
        for (qsizetype i = 1; i < stored.size(); ++i)
            QVERIFY(stored.at(i - 1).timestamp >= stored.at(i).timestamp);
        UsageRecordFetchRequest deviceA;
        deviceA.deviceId = QStringLiteral("A");
        QCOMPARE(reader.totals(deviceA)->records, stored.size());

        int told = 0;
        for (const QList<QVariant>& post : posted)
            if (post.at(0).toString() == PersistenceController::noticeName()) {
                ++told;
                QCOMPARE(post.at(1).toMap().value("notice").toInt(),
                         int(PersistenceController::Notice::replacedDamagedStore));
            }
        QCOMPARE(told, 1);
        QCOMPARE(noticeSpy->size(), 1);
    }

    // A store written by the build before opens with its records, sums and groups as they were.
    void storeWrittenByTheBuildBeforeOpens()
    {
        TestEnv env;
        const QString path = env.root() + "/DashboardModel.sqlite";
        {
            SqliteDatabase db;
            QVERIFY(db.open(path));
            QVERIFY2(db.exec(readAll(QStringLiteral(RECORDS_FIXTURES "/store-before-the-split.sql"))),
                     qPrintable(db.lastError().message));
        }
        PersistenceController pc(path, nullptr);
        QVERIFY(pc.isStoreLoaded());
        QTRY_VERIFY(!pc.isCheckingForDamage());
        QVERIFY(!pc.isRepairingDamage());
        const QList<UsageRecord> a = pc.fetchUsageRecords("device-A");
        QCOMPARE(a.size(), 3);
        QCOMPARE(a.at(0).id, QUuid::fromString(QLatin1String("6f1c2a4e-0d1b-4c55-9a0e-3f2b1c0d9e03")));
        QCOMPARE(a.at(0).content, QString::fromUtf8("Bonjour à toutes et à tous"));
        QCOMPARE(a.at(0).originalContent, std::optional<QString>("Hello everyone"));
        QCOMPARE(a.at(0).skillId, std::nullopt);
        QCOMPARE(a.at(1).content, QString::fromUtf8("買牛奶 🥛 and eggs"));
        QCOMPARE(a.at(1).category, QString("memo"));
        QCOMPARE(a.at(1).sourceAppBundleId, QString(""));
        QCOMPARE(a.at(1).skillId, std::optional<QString>("memo"));
        QCOMPARE(a.at(1).skillName, std::nullopt);
        const UsageRecord& first = a.at(2);
        QCOMPARE(first.sourceApp, QString("Text Editor"));
        QCOMPARE(first.sourceAppBundleId, QString("org.gnome.TextEditor"));
        QCOMPARE(first.timestamp.toMSecsSinceEpoch(), 1765000000000);
        QCOMPARE(first.duration, 0);
        QCOMPARE(first.originalContent, std::optional<QString>("hello there world"));
        QCOMPARE(first.skillName, std::optional<QString>("Polish"));
        QCOMPARE(pc.fetchUsageRecords("device-B").size(), 1);

        UsageRecordFetchRequest deviceA;
        deviceA.deviceId = QStringLiteral("device-A");
        QCOMPARE(pc.totals(deviceA), std::optional<UsageTotals>(UsageTotals{3, 59, 0}));
        const std::optional<QList<UsageAppGroup>> groups = pc.appGroups(deviceA);
        QVERIFY(groups);
        QCOMPARE(groups->size(), 3);
        QCOMPARE(groups->at(0), (UsageAppGroup{"org.mozilla.firefox", "Firefox", 1}));
        QCOMPARE(groups->at(1), (UsageAppGroup{"", "Unknown", 1}));
        // Searched through an index of its own; the earlier build's search tables are gone.
        QCOMPARE(pc.search().matches(QStringLiteral("HELLO")), std::optional<QList<qint64>>(QList<qint64>{1, 3}));
        QCOMPARE(pc.search().matches(QString::fromUtf8("牛奶")), std::optional<QList<qint64>>(QList<qint64>{2}));
        {
            SqliteDatabase db;
            QVERIFY(db.open(path, SqliteDatabase::Mode::readOnly));
            QCOMPARE(db.scalar("SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'UsageRecordFold%'"), 0);
            // The list's rows read from one index that covers them.
            QCOMPARE(db.scalar("SELECT COUNT(*) FROM sqlite_master WHERE name = 'UsageRecord_deviceTimeTab'"), 1);
            QCOMPARE(db.scalar("SELECT COUNT(*) FROM sqlite_master WHERE name = 'UsageRecord_deviceTime'"), 0);
        }

        pc.insert(makeRecord("device-A", 0, "said today"));
        QVERIFY(pc.save());
        PersistenceController again(path, nullptr);
        QCOMPARE(again.fetchUsageRecords("device-A").size(), 4);
        QCOMPARE(again.totals(deviceA)->characters, 59 + 10);
    }

    // A large store written by the build before is brought up to date on a worker thread: the
    // store opens at once and is read meanwhile, a save waits for the end, and the covering index,
    // the dropped search tables and the new search index, built there too, follow without
    // another start. Another process's write lock is held while it opens, so the worker waits
    // until it lets go.
    void largeStoreOfTheBuildBeforeIsUpgradedOffTheMainThread()
    {
        TestEnv env;
        const QString path = env.root() + "/DashboardModel.sqlite";
        constexpr int kAdded = 2 * int(RecordFile::backgroundUpgradeRows);
        QString error;
        QVERIFY2(makeStoreOfTheBuildBefore(path, kAdded, &error), qPrintable(error));
        const auto fileHas = [&path](const char* sql) {
            SqliteDatabase db;
            return db.open(path, SqliteDatabase::Mode::readOnly) ? db.scalar(sql).value_or(-1) : -1;
        };
        SqliteDatabase writer;
        QVERIFY(writer.open(path));
        QVERIFY(writer.exec("BEGIN IMMEDIATE"));

        PersistenceController pc(path, nullptr);
        QVERIFY(pc.isStoreLoaded());
        QVERIFY(pc.isUpgrading());
        // Read as it is meanwhile: counts, the newest rows, sums, and searches over every text.
        UsageRecordFetchRequest deviceA;
        deviceA.deviceId = QStringLiteral("device-A");
        QCOMPARE(pc.count(deviceA), std::optional<qint64>(kAdded + 3));
        UsageRecordFetchRequest newest = deviceA;
        newest.limit = 3;
        const std::optional<QList<UsageRecordRow>> rows = pc.rows(newest);
        QVERIFY(rows);
        QCOMPARE(rows->size(), 3);
        QCOMPARE(rows->first().row, kAdded + 4);
        QCOMPARE(pc.totals(deviceA)->records, kAdded + 3);
        const std::optional<QList<qint64>> quarterly = pc.search().matches(QStringLiteral("quarterly"));
        QVERIFY(quarterly);
        QCOMPARE(quarterly->size(), kAdded / 100);
        // A save waits for the end, its record on the disk until then.
        pc.insert(makeRecord("device-A", 0, "said while it was upgraded"));
        QVERIFY(!pc.save());
        QVERIFY(pc.isUpgrading());
        QCOMPARE(fileHas("SELECT COUNT(*) FROM sqlite_master WHERE name = 'UsageRecord_deviceTimeTab'"), 0);

        QVERIFY2(writer.exec("ROLLBACK"), qPrintable(writer.lastError().message));
        QTRY_VERIFY_WITH_TIMEOUT(!pc.isUpgrading(), 30000);
        QVERIFY(!pc.hasChanges());
        QCOMPARE(fileHas("SELECT COUNT(*) FROM UsageRecord"), kAdded + 5);
        QCOMPARE(fileHas("SELECT COUNT(*) FROM sqlite_master WHERE name = 'UsageRecord_deviceTimeTab'"), 1);
        QCOMPARE(fileHas("SELECT COUNT(*) FROM sqlite_master WHERE name = 'UsageRecord_deviceTime'"), 0);
        QCOMPARE(fileHas("SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'UsageRecordFold%'"), 0);
        QCOMPARE(fileHas("SELECT COUNT(*) FROM sqlite_master WHERE name = 'RecordSearchIndex'"), 1);
        // Built by the worker too: nothing is left to index in slices on the main thread.
        QVERIFY(!pc.search().isBuilding());
        QCOMPARE(fileHas("SELECT COUNT(*) FROM RecordSearchPending"), 0);
        QVERIFY(pc.search().usesIndexFor(QStringLiteral("quarterly")));
        QCOMPARE(pc.search().matches(QStringLiteral("quarterly")), quarterly);
        QCOMPARE(pc.totals(deviceA)->records, kAdded + 4);
        QCOMPARE(
            pc.totals(deviceA)->characters,
            59 + fileHas("SELECT SUM(length(content)) FROM UsageRecord WHERE rowid > 4 AND deviceId = 'device-A'"));
    }

    // Bringing a store of the build before up to date never holds its readers out (the file
    // locked against them) across a disk sync: a read meeting that step would wait for the
    // disk, frames long on a slow one. Counted on every sync made through SQLite.
    void upgradeHoldsNoReaderOutAcrossASync_data()
    {
        QTest::addColumn<int>("added");
        QTest::newRow("a large store, on the worker") << 2 * int(RecordFile::backgroundUpgradeRows);
        QTest::newRow("a small store, at open") << 10;
    }
    void upgradeHoldsNoReaderOutAcrossASync()
    {
        QFETCH(int, added);
        TestEnv env;
        const QString path = env.root() + "/DashboardModel.sqlite";
        QString error;
        QVERIFY2(makeStoreOfTheBuildBefore(path, added, &error), qPrintable(error));
        SyncsWhileLockedOut counting;
        PersistenceController pc(path, nullptr);
        QVERIFY(pc.isStoreLoaded());
        QCOMPARE(pc.isUpgrading(), added >= RecordFile::backgroundUpgradeRows);
        QTRY_VERIFY_WITH_TIMEOUT(!pc.isUpgrading() && !pc.isCheckingForDamage(), 30000);
        QVERIFY(SyncsWhileLockedOut::syncs() > 0);
        QCOMPARE(SyncsWhileLockedOut::lockedOutSyncs(), 0);
        SqliteDatabase db;
        QVERIFY(db.open(path, SqliteDatabase::Mode::readOnly));
        SqliteStatement mode = db.prepare("PRAGMA journal_mode");
        QVERIFY(mode.next());
        QCOMPARE(mode.text(0), QStringLiteral("wal"));
        UsageRecordFetchRequest deviceA;
        deviceA.deviceId = QStringLiteral("device-A");
        QCOMPARE(pc.count(deviceA), std::optional<qint64>(added + 3));
    }

    // Another connection (the worker bringing a store up to date, another process) is in the
    // middle of a large write, its changed pages already going to the disk: the store's records
    // are read on meanwhile, as they were before that write, rather than waiting for its commit.
    void storeIsReadWhileAnotherConnectionWrites_data()
    {
        QTest::addColumn<QString>("read");
        QTest::newRow("the newest rows") << "rows";
        QTest::newRow("every record") << "records";
        QTest::newRow("a search") << "search";
    }
    void storeIsReadWhileAnotherConnectionWrites()
    {
        QFETCH(QString, read);
        TestEnv env;
        const QString path = env.root() + "/DashboardModel.sqlite";
        constexpr int kRecords = 600;
        seedStore(path, kRecords);
        PersistenceController pc(path, nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(!pc.isCheckingForDamage(), 30000);
        SqliteDatabase writer;
        QVERIFY(writer.open(path));
        writer.setBusyTimeout(5000);
        // A cache far smaller than the change, so SQLite writes pages out before the commit.
        QVERIFY(writer.exec("PRAGMA cache_size = 10"));
        QVERIFY(writer.exec("BEGIN IMMEDIATE"));
        QVERIFY2(writer.exec("UPDATE UsageRecord SET content = 'rewritten ' || content"),
                 qPrintable(writer.lastError().message));
        const auto rollBack = qScopeGuard([&writer] { writer.exec("ROLLBACK"); });

        UsageRecordFetchRequest deviceA;
        deviceA.deviceId = QStringLiteral("A");
        QString error;
        if (read == "rows") {
            UsageRecordFetchRequest newest = deviceA;
            newest.limit = 5;
            const std::optional<QList<UsageRecordRow>> rows = pc.rows(newest, &error);
            QVERIFY2(rows, qPrintable(error));
            QCOMPARE(rows->size(), 5);
        } else if (read == "records") {
            const QList<UsageRecord> all = pc.fetch(deviceA, &error);
            QVERIFY2(error.isEmpty(), qPrintable(error));
            QCOMPARE(all.size(), kRecords);
            QVERIFY(!all.first().content.startsWith("rewritten"));
        } else {
            const std::optional<QList<qint64>> hits = pc.search().matches(QStringLiteral("record 17 "), &error);
            QVERIFY2(hits, qPrintable(error));
            QCOMPARE(hits->size(), 1);
        }
    }

    // The damaged store still has its write-ahead log (its process ended before copying it
    // back): the repaired store put in its place does not take it, which would replay the
    // damaged file's pages into the new one; the log stays with the file kept aside.
    void swapKeepsTheDamagedStoresLogWithIt()
    {
        TestEnv env;
        const QString path = env.root() + "/DashboardModel.sqlite";
        {
            SqliteDatabase live;
            QVERIFY(live.open(env.root() + "/live.sqlite"));
            QVERIFY(live.exec("PRAGMA journal_mode = WAL"));
            QVERIFY(live.exec("PRAGMA wal_autocheckpoint = 0"));
            QVERIFY(live.exec("CREATE TABLE t (x TEXT); INSERT INTO t VALUES ('in the damaged store')"));
            // As a killed process leaves it: the change only in the log.
            for (const char* companion : {"", "-wal"})
                QVERIFY(QFile::copy(env.root() + "/live.sqlite" + companion, path + companion));
        }
        {
            SqliteDatabase salvaged;
            QVERIFY(salvaged.open(path + ".salvaged"));
            QVERIFY(salvaged.exec("CREATE TABLE t (x TEXT); INSERT INTO t VALUES ('carried over')"));
        }
        QString error;
        const QString aside = RecordSalvage::swapIn(path, &error);
        QVERIFY2(!aside.isEmpty(), qPrintable(error));
        const auto textIn = [](const QString& file) {
            SqliteDatabase db;
            if (!db.open(file))
                return QString("cannot open");
            SqliteStatement q = db.prepare("SELECT group_concat(x, '; ') FROM t");
            return q.next() ? q.text(0) : QString("cannot read: ") + q.error().message;
        };
        QCOMPARE(textIn(path), QString("carried over"));
        QCOMPARE(textIn(aside), QString("in the damaged store"));
        QVERIFY(!QFile::exists(path + "-wal"));
    }

    // SIGKILL at any step of the repair loses nothing: the next start shows every record and the
    // one whose save found the damage.
    void salvageSurvivesAKillAtAnyStep_data()
    {
        QTest::addColumn<QString>("step");
        for (const char* step : {"carrying", "committed", "completed", "keptAside", "swapped"})
            QTest::newRow(step) << QString::fromLatin1(step);
    }
    void salvageSurvivesAKillAtAnyStep()
    {
        QFETCH(QString, step);
        TestEnv env;
        const QString path = env.root() + "/DashboardModel.sqlite";
        const QHash<QUuid, UsageRecord> seeded = seedStore(path, 600);
        const FileLayout layout = layoutOf(path);
        QVERIFY(damagePage(path, layout.roots.value("UsageRecord_id"), layout.pageSize, false));
        const QByteArray damagedBytes = readAll(path);

        const QUuid said = QUuid::createUuid();
        QProcess child;
        child.start(QStringLiteral(SALVAGE_CHILD), {path, step, said.toString(), "said as the damage was found"});
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        QVERIFY2(child.readAllStandardOutput().contains("killed at " + step.toLatin1()),
                 qPrintable(child.readAllStandardError()));

        PersistenceController pc(path, nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(!pc.isCheckingForDamage() && !pc.isRepairingDamage(), 30000);
        QVERIFY2(!pc.hasChanges(), qPrintable(pc.lastError()));
        const QList<UsageRecord> stored = pc.fetchUsageRecords("A");
        QCOMPARE(stored.size(), 601);
        for (const UsageRecord& r : stored)
            if (r.id != said)
                QCOMPARE(r, seeded.value(r.id));
        QVERIFY(idsIn(stored).contains(said));
        // The damaged file is kept once, as it was, and nothing of the repair is left behind.
        const QStringList aside = asideFiles(path);
        QCOMPARE(aside.size(), 1);
        QCOMPARE(readAll(QFileInfo(path).absolutePath() + "/" + aside.first()), damagedBytes);
        QVERIFY(!QFile::exists(path + ".salvaged"));
        QVERIFY(!QFile::exists(path + ".salvage-partial"));
        QVERIFY(!QFile::exists(path + ".pending.json"));
    }

    // The carry-over runs beside the main thread: saves return with their records kept in the
    // pending-records file, and reads go on.
    void saveReturnsWhileTheDamagedStoreIsRepaired()
    {
        TestEnv env;
        const QString path = env.root() + "/DashboardModel.sqlite";
        seedStore(path, 600);
        const FileLayout layout = layoutOf(path);
        PersistenceController pc(path, nullptr);
        QTRY_VERIFY(!pc.isCheckingForDamage());
        QVERIFY(damagePage(path, layout.roots.value("UsageRecord_id"), layout.pageSize, true));
        RecordSalvage::setStepHook(&holdAtCarrying);
        const auto unhook = qScopeGuard([] {
            g_salvageResume.release();
            RecordSalvage::setStepHook(nullptr);
        });

        const UsageRecord first = makeRecord("A", 2, "said as the damage was found");
        pc.insert(first);
        QVERIFY(!pc.save());
        QVERIFY(g_salvageReached.tryAcquire(1, 30000));
        QVERIFY(pc.isRepairingDamage());
        const QString pending = path + ".pending.json";
        QCOMPARE(idsKeptIn(pending), QSet<QUuid>{first.id});
        const UsageRecord second = makeRecord("A", 1, "said during the repair");
        pc.insert(second);
        QVERIFY(!pc.save());
        QCOMPARE(idsKeptIn(pending), (QSet<QUuid>{first.id, second.id}));
        QCOMPARE(pc.fetchUsageRecords("A").first().id, second.id);

        g_salvageResume.release();
        QTRY_VERIFY_WITH_TIMEOUT(!pc.isRepairingDamage(), 30000);
        QVERIFY2(!pc.hasChanges(), qPrintable(pc.lastError()));
        QVERIFY(!QFile::exists(pending));
        PersistenceController reader(path, nullptr);
        const QSet<QUuid> ids = idsIn(reader.fetchUsageRecords("A"));
        QCOMPARE(ids.size(), 602);
        QVERIFY(ids.contains(first.id) && ids.contains(second.id));
    }

    // Another process holds the lock: records are kept in their file, the user is told once, and
    // the next start saves them.
    void recordsKeptWhileAnotherProcessHoldsTheLock()
    {
        if (QStandardPaths::findExecutable("sqlite3").isEmpty())
            QSKIP("needs the sqlite3 shell as the second process");
        TestEnv env;
        const UsageRecord first = makeRecord("A", 30, "saved before the lock");
        const UsageRecord second = makeRecord("A", 20, "said while locked");
        const UsageRecord third = makeRecord("A", 10, "said while still locked");
        QString path;
        QStringList pendingFiles;
        {
            PersistenceController pc(false);
            path = pc.storePath();
            pendingFiles = pc.pendingRecordFiles();
            QCOMPARE(pendingFiles.size(), 2);
            pc.insert(first);
            QVERIFY(pc.save());
            LockHolder other;
            QVERIFY(other.start(path));
            QSignalSpy notices(&pc, &PersistenceController::userNotice);

            pc.insert(second);
            QVERIFY(!pc.save());
            QCOMPARE(idsKeptIn(pendingFiles.first()), (QSet<QUuid>{second.id}));
            QCOMPARE(notices.size(), 0);
            pc.insert(third);
            QVERIFY(!pc.save());
            QCOMPARE(notices.size(), 1);
            QCOMPARE(notices.first().at(0).value<PersistenceController::Notice>(),
                     PersistenceController::Notice::savingKeepsFailing);
            QVERIFY(!pc.save());
            QCOMPARE(notices.size(), 1);  // once
            pc.saveBeforeQuit();
            QCOMPARE(idsKeptIn(pendingFiles.first()), (QSet<QUuid>{second.id, third.id}));
            QCOMPARE(modeOf(pendingFiles.first()), 0600);
        }
        // The other process is gone; the next start saves what was kept, once.
        PersistenceController next(false);
        QCOMPARE(idsIn(next.fetchUsageRecords("A")), (QSet<QUuid>{first.id, second.id, third.id}));
        QVERIFY(!next.hasChanges());
        QVERIFY(!QFile::exists(pendingFiles.first()));
        PersistenceController again(false);
        QCOMPARE(again.fetchUsageRecords("A").size(), 3);
    }

    // The store's folder turns read-only: the store is still read, the new records go to the
    // Application Support folder at quit and are saved at the next start. (A store opened
    // before the mount writes on through its open log, which a bind mount leaves writable.)
    void recordsKeptWhenTheFolderIsReadOnly()
    {
        TestEnv env;
        const UsageRecord first = makeRecord("A", 30, "saved before");
        const UsageRecord later = makeRecord("A", 10, "said on a read-only disk");
        QStringList pendingFiles;
        QString folder;
        {
            PersistenceController pc(false);
            pendingFiles = pc.pendingRecordFiles();
            folder = QFileInfo(pc.storePath()).absolutePath();
            pc.insert(first);
            QVERIFY(pc.save());
            // The check's own connection holds the files open: no mount may change under it, and
            // the folder could not be unmounted while it is open.
            QTRY_VERIFY_WITH_TIMEOUT(!pc.isCheckingForDamage(), 30000);
        }
        {
            ReadOnlyFolder readOnly(folder);
            if (!readOnly.isReadOnly())
                QSKIP("needs root to mount the folder read-only");
            PersistenceController pc(false);
            QCOMPARE(idsIn(pc.fetchUsageRecords("A")), QSet<QUuid>{first.id});
            pc.insert(later);
            QVERIFY(!pc.save());
            pc.saveBeforeQuit();
            QVERIFY(!QFile::exists(pendingFiles.first()));
            QCOMPARE(idsKeptIn(pendingFiles.last()), (QSet<QUuid>{later.id}));
            QCOMPARE(modeOf(pendingFiles.last()), 0600);
            QTRY_VERIFY_WITH_TIMEOUT(!pc.isCheckingForDamage(), 30000);
        }
        PersistenceController next(false);
        QCOMPARE(idsIn(next.fetchUsageRecords("A")), (QSet<QUuid>{first.id, later.id}));
        QVERIFY(!QFile::exists(pendingFiles.last()));
    }

    // A search log whose count fails on a damaged page (while its first rows still read) is
    // indexed in bounded slices, as a large one is, not all at once on the main thread.
    void searchLogThatCannotBeCountedIsIndexedInSlices()
    {
        TestEnv env;
        const QString path = env.root() + "/DashboardModel.sqlite";
        {
            PersistenceController pc(path, nullptr);
            for (int i = 0; i < 4000; ++i)
                pc.insert(makeRecord("A", i, QStringLiteral("logged record %1").arg(i)));
            QVERIFY(pc.save());
        }
        int leaf = 0, pageSize = 0;
        {
            SqliteDatabase db;
            QVERIFY(db.open(path));
            // Logged again, as another writer's changes are.
            QVERIFY(db.exec("INSERT OR IGNORE INTO RecordSearchPending SELECT rowid FROM UsageRecord"));
            QVERIFY(db.exec("PRAGMA wal_checkpoint(TRUNCATE)"));
            pageSize = int(db.scalar("PRAGMA page_size").value_or(0));
            // The second leaf in key order: the count reaches it, a look at the first row does not.
            leaf = int(db.scalar("SELECT pageno FROM dbstat WHERE name = 'RecordSearchPending' AND pagetype = 'leaf'"
                                 " ORDER BY path LIMIT 1 OFFSET 1")
                           .value_or(0));
        }
        QVERIFY(leaf > 1);
        QVERIFY(damagePage(path, leaf, pageSize, true));

        SqliteDatabase db;
        QVERIFY(db.open(path));
        RecordSearch search;
        search.attach(&db);
        QVERIFY(search.isBuilding());
    }

    // A save that found the store locked by another process is tried again by itself: the
    // records are in the store soon after the lock goes, with no further save asked for.
    void failedSaveIsRetriedOnceTheLockGoes()
    {
        if (QStandardPaths::findExecutable("sqlite3").isEmpty())
            QSKIP("needs the sqlite3 shell as the second process");
        TestEnv env;
        const QString path = env.root() + "/DashboardModel.sqlite";
        PersistenceController pc(path, nullptr);
        LockHolder other;
        QVERIFY(other.start(path));
        const UsageRecord r = makeRecord("A", 10, "said while locked");
        pc.insert(r);
        QVERIFY(!pc.save());
        QVERIFY(pc.isRetryingSave());
        // Tries meanwhile find the lock still taken, without waiting for it.
        QTest::qWait(2 * PersistenceController::firstRetryMs);
        QVERIFY(pc.hasChanges());
        other.stop();
        QTRY_VERIFY_WITH_TIMEOUT(!pc.hasChanges(), 4 * PersistenceController::longestRetryMs);
        QVERIFY(!pc.isRetryingSave());
        QCOMPARE(idsIn(PersistenceController(path, nullptr).fetchUsageRecords("A")), QSet<QUuid>{r.id});
        QVERIFY(pc.pendingRecordFiles().isEmpty() || !QFile::exists(pc.pendingRecordFiles().first()));
    }

    // The store deleted (with its log) or replaced by another file while open: the next save
    // goes into the file now at the path, not into the one only this process still holds.
    void storeGoneWhileOpenTakesTheNextSave_data()
    {
        QTest::addColumn<bool>("replaced");
        QTest::newRow("deleted") << false;
        QTest::newRow("replaced") << true;
    }
    void storeGoneWhileOpenTakesTheNextSave()
    {
        QFETCH(bool, replaced);
        TestEnv env;
        const QString path = env.root() + "/DashboardModel.sqlite";
        PersistenceController pc(path, nullptr);
        const UsageRecord before = makeRecord("A", 20, "saved before");
        pc.insert(before);
        QVERIFY(pc.save());
        for (const char* suffix : {"", "-wal", "-shm"})
            QFile::remove(path + suffix);
        if (replaced) {
            const QString other = env.root() + "/other.sqlite";
            {
                PersistenceController store(other, nullptr);
                store.insert(makeRecord("A", 30, "in the other store"));
                QVERIFY(store.save());
            }
            QVERIFY(QFile::rename(other, path));
        }
        const UsageRecord after = makeRecord("A", 10, "saved after");
        pc.insert(after);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("deleted or replaced while open"));
        QVERIFY(pc.save());
        const QList<UsageRecord> stored = PersistenceController(path, nullptr).fetchUsageRecords("A");
        QVERIFY(idsIn(stored).contains(after.id));
        QVERIFY(!idsIn(stored).contains(before.id));
        QCOMPARE(stored.size(), replaced ? 2 : 1);
        // A store still at its path is not reopened.
        pc.insert(makeRecord("A", 5, "one more"));
        QVERIFY(pc.save());
        QCOMPARE(PersistenceController(path, nullptr).fetchUsageRecords("A").size(), replaced ? 3 : 2);
    }

    // A pending-records file that is not ours is kept aside and changes nothing.
    void unreadablePendingFileIsKeptAside()
    {
        TestEnv env;
        const QString pending = PersistenceController::storeURL() + ".pending.json";
        QVERIFY(AtomicFile::write(pending, "{ not json"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cannot be read; kept as"));
        PersistenceController pc(false);
        QVERIFY(pc.isStoreLoaded());
        QVERIFY(!pc.hasChanges());
        QVERIFY(!QFile::exists(pending));
        QCOMPARE(asideFiles(pending).size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestRecords)
#include "tst_records.moc"
