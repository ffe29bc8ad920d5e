#include "TestEnv.h"

#include "records/PersistenceController.h"
#include "core/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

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
}  // namespace

class TestRecords : public QObject {
    Q_OBJECT
private Q_SLOTS:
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
};

QTEST_GUILESS_MAIN(TestRecords)
#include "tst_records.moc"
