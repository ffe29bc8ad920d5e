// The record store's faults through the real `orlune` binary: a damaged store (and a kill -9
// while it is repaired), and another process holding the store's lock across a quit.
#include "AppProcess.h"
#include "E2eTestCase.h"
#include "GtkTextWindow.h"

#include "records/PersistenceController.h"
#include "strings/L.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>


namespace {
constexpr int kResultTimeoutMs = E2eSession::kResultTimeoutMs;
// Qt's own balloon stays this long when no time is given.
constexpr int kBalloonMs = 10000;
// The save at quit waits this long for the other process's lock.
constexpr int kLockedSaveTimeoutMs = 3 * PersistenceController::busyTimeoutMs + kResultTimeoutMs;

QString storePathIn(TestEnv& env)
{
    return env.dataHome() + "/Quorvin/DashboardModel.sqlite";
}

// Records of an earlier run, then the id index's root page overwritten as a failing disk would.
bool seedDamagedStore(const QString& path, int records)
{
    {
        PersistenceController store(path, nullptr);
        for (int i = 0; i < records; ++i) {
            UsageRecord r;
            r.id = QUuid::createUuid();
            r.content = QStringLiteral("earlier dictation %1 ").arg(i).repeated(10);
            r.category = QStringLiteral("polish");
            r.sourceApp = QStringLiteral("Unknown");
            r.sourceAppBundleId = QLatin1String("");
            r.timestamp = QDateTime::currentDateTimeUtc().addSecs(-3600 - i);
            r.deviceId = QStringLiteral("E2E-DEVICE");
            store.insert(r);
        }
        if (!store.save())
            return false;
    }
    int pageSize = 0, page = 0;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "seed");
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec("PRAGMA page_size") && q.next())
                pageSize = q.value(0).toInt();
            if (q.exec("SELECT rootpage FROM sqlite_master WHERE name = 'UsageRecord_id'") && q.next())
                page = q.value(0).toInt();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase("seed");
    QFile f(path);
    if (pageSize <= 0 || page < 2 || !f.open(QIODevice::ReadWrite))
        return false;
    f.seek(qint64(page - 1) * pageSize);
    f.write(QByteArray(pageSize, char(0xA5)));
    return f.flush();
}
// The stores kept aside, without SQLite's journal or log kept beside each.
QStringList keptAside(const QDir& folder)
{
    QStringList kept = folder.entryList({"DashboardModel.sqlite.unreadable-*"});
    kept.removeIf([](const QString& name) {
        return name.endsWith("-journal") || name.endsWith("-wal") || name.endsWith("-shm");
    });
    return kept;
}
}  // namespace

class TestE2ERecords : public E2eTestCase {
    Q_OBJECT

    // The store as a newer version leaves it: a column this version does not know.
    void seedNewerStore()
    {
        const QString path = storePathIn(session->env());
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        {
            PersistenceController store(path, nullptr);
            UsageRecord r;
            r.id = QUuid::createUuid();
            r.content = QStringLiteral("kept by the newer version");
            r.category = QStringLiteral("polish");
            r.sourceApp = QStringLiteral("Unknown");
            r.sourceAppBundleId = QLatin1String("");
            r.timestamp = QDateTime::currentDateTimeUtc().addSecs(-60);
            r.deviceId = QStringLiteral("E2E-DEVICE");
            store.insert(r);
            QVERIFY(store.save());
        }
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "newer");
            db.setDatabaseName(path);
            QVERIFY(db.open());
            QVERIFY(QSqlQuery(db).exec("ALTER TABLE UsageRecord ADD COLUMN mood TEXT"));
            QVERIFY(QSqlQuery(db).exec("PRAGMA wal_checkpoint(TRUNCATE)"));
            db.close();
        }
        QSqlDatabase::removeDatabase("newer");
    }

private Q_SLOTS:
    // A recognised text or a reply with lone surrogates (as JSON spells them): the window gets
    // and History keeps the same text, each lone one a U+FFFD, the letters after it there too.
    void textWithLoneSurrogatesIsStoredAsTyped_data()
    {
        QTest::addColumn<bool>("polish");
        QTest::newRow("recognised text") << false;
        QTest::newRow("polished reply") << true;
    }
    void textWithLoneSurrogatesIsStoredAsTyped()
    {
        QFETCH(bool, polish);
        const QByteArray spelled = R"("A\ud800B\udfffC\ud83dD")";
        const QString expected = QString::fromUtf16(u"A\uFFFDB\uFFFDC\uFFFDD");
        if (polish) {
            session->env().defaults().set("enableAIPolish", true);
            session->recognisedText = QStringLiteral("this dictation is polished into four letters by the server");
            FakeResponse reply;
            reply.body = R"({"text":)" + spelled + R"(,"usage":{"input_tokens":4,"output_tokens":7}})";
            session->product().on("POST", "/api/v1/llm/chat", reply);
        } else {
            session->recognisedJson = R"({"result":{"text":)" + spelled + "}}";
        }
        session->startApp();
        session->focusWindow();
        session->dictate();
        QTRY_COMPARE_WITH_TIMEOUT(session->window().toPlainText(), expected, kResultTimeoutMs);
        QTRY_VERIFY2_WITH_TIMEOUT(session->recordCount() == 1, session->appLog().right(3000).constData(),
                                  kResultTimeoutMs);
        QCOMPARE(session->lastRecord().value("content").toString(), expected);
    }

    // The dictation is saved, the damaged file kept aside, and the user told.
    void damagedStoreIsReplacedAndTheDictationSaved()
    {
        const QString path = storePathIn(session->env());
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        QVERIFY(seedDamagedStore(path, 300));
        session->recognisedText = QStringLiteral("a dictation into a damaged history");
        session->product().on("POST", "/api/v1/llm/chat", E2eSession::reply("A dictation into a damaged history."));
        session->startApp();
        session->focusWindow();
        session->dictate();
        QTRY_VERIFY2_WITH_TIMEOUT(session->recordCount() == 301, session->appLog().right(3000).constData(),
                                  kResultTimeoutMs);
        QCOMPARE(session->lastRecord().value("content").toString().isEmpty(), false);
        const QStringList aside = keptAside(QDir(QFileInfo(path).absolutePath()));
        QCOMPARE(aside.size(), 1);
        // The notice reaches the tray on a later turn of the application's event loop.
        QTRY_VERIFY2_WITH_TIMEOUT(session->appLog().contains("Kept the damaged store as"),
                                  session->appLog().right(3000).constData(), kResultTimeoutMs);
        QTRY_VERIFY2_WITH_TIMEOUT(session->appLog().contains("Told the user"),
                                  session->appLog().right(3000).constData(), kResultTimeoutMs);
        const QByteArray log = session->appLog();
        QVERIFY(!log.contains("Save error"));
    }

    // A store a newer version wrote stays where it is, as it was, through a dictation; the user
    // is told why History shows nothing.
    void newerStoreIsLeftAsItIs()
    {
        seedNewerStore();
        if (QTest::currentTestFailed())
            return;
        const QString path = storePathIn(session->env());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray before = file.readAll();
        file.close();

        session->recognisedText = QStringLiteral("a dictation beside a newer history");
        session->startApp();
        session->focusWindow();
        session->dictate();
        QTRY_COMPARE_WITH_TIMEOUT(session->window().toPlainText(), session->recognisedText, kResultTimeoutMs);
        QVERIFY(session->appLog().contains("written by a newer version of the application"));
        QTRY_VERIFY2_WITH_TIMEOUT(session->appLog().contains("Told the user"),
                                  session->appLog().right(3000).constData(), kResultTimeoutMs);
        QTRY_VERIFY2_WITH_TIMEOUT(session->appLog().contains("records are kept beside it"),
                                  session->appLog().right(3000).constData(), kResultTimeoutMs);
        session->quitApp();
        QVERIFY(keptAside(QDir(QFileInfo(path).absolutePath())).isEmpty());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
    }

    // The tray's message of a newer history never stands over the dashboard: History's page says
    // the same, and the message, beside the tray at the screen's top, would cover the page's
    // record count. The dashboard opened from the tray reads the store as it is prepared, so the
    // message comes while the window is on its way.
    void newerStoreMessageLeavesTheDashboardClear()
    {
        seedNewerStore();
        if (QTest::currentTestFailed())
            return;
        session->startApp();
        session->openDashboard();
        if (QTest::currentTestFailed())
            return;
        QRect dashboard;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (const E2eSession::AppWindow& w : E2eSession::appWindows(true))
                    if (w.geometry.size() == QSize(1000, 700))
                        dashboard = w.geometry;
                return dashboard.isValid();
            }(),
            E2eSession::kPageTimeoutMs);
        // The first record opens the store: the message comes while the dashboard is up.
        session->recognisedText = QStringLiteral("a dictation beside a newer history");
        session->focusWindow();
        session->dictate();
        QTRY_VERIFY2_WITH_TIMEOUT(session->appLog().contains("Told the user"),
                                  session->appLog().right(3000).constData(), kResultTimeoutMs);
        // Another window of ours over the page's head, where the record count stands (Qt's
        // balloon, where no notification server takes the message; the dictation's overlay is
        // at the screen's foot): none, for as long as the message would stay.
        const QRect head(dashboard.topLeft(), QSize(dashboard.width(), 150));
        const auto over = [&dashboard, &head] {
            QStringList found;
            for (const E2eSession::AppWindow& w : E2eSession::appWindows(true))
                if (w.geometry != dashboard && w.geometry.intersects(head))
                    found << QStringLiteral("%1 at %2,%3 %4x%5")
                                 .arg(w.id)
                                 .arg(w.geometry.x())
                                 .arg(w.geometry.y())
                                 .arg(w.geometry.width())
                                 .arg(w.geometry.height());
            return found;
        };
        QVERIFY2(!QTest::qWaitFor([&] { return !over().isEmpty(); }, kBalloonMs), qPrintable(over().join(", ")));
        // History says it instead, where its list would be.
        QVERIFY2(E2eSession::drive({"press", L::Nav::library(), "push button"}), qPrintable(E2eSession::namesShown()));
        QVERIFY2(E2eSession::drive({"wait", L::Library::storeNewerTitle()}), qPrintable(E2eSession::namesShown()));
        QVERIFY2(over().isEmpty(), qPrintable(over().join(", ")));
        session->quitApp();
    }

    // kill -9 during the repair: the next start shows every record and the dictation.
    void killDuringTheRepairLosesNothing()
    {
        const QString path = storePathIn(session->env());
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        constexpr int kEarlier = 40000;  // enough for the carry-over to take a while
        QVERIFY(seedDamagedStore(path, kEarlier));
        session->recognisedText = QStringLiteral("a dictation as the history breaks");
        session->product().on("POST", "/api/v1/llm/chat", E2eSession::reply("A dictation as the history breaks."));
        // A window of its own process: Qt 6.4's clipboard code in the test's own window has
        // crashed while pasting from an application busy with a repair this large.
        GtkTextWindow target(QStringLiteral("Orlune E2E Records Target"), QString());
        target.start();
        if (QTest::currentTestFailed())
            return;
        session->startApp();
        target.activate();
        if (QTest::currentTestFailed())
            return;
        session->dictate();
        const QDir folder = QFileInfo(path).absoluteDir();
        const auto repairing = [&] {
            return QFile::exists(path + ".salvage-partial") ||
                   !folder.entryList({"DashboardModel.sqlite.unreadable-*"}).isEmpty();
        };
        QTRY_VERIFY2_WITH_TIMEOUT(repairing(), session->appLog().right(3000).constData(), kResultTimeoutMs);
        session->app()->kill();
        QCOMPARE(session->app()->exitStatus(), QProcess::CrashExit);

        session->startApp();
        QTRY_VERIFY2_WITH_TIMEOUT(session->recordCount() == kEarlier + 1, session->appLog().right(3000).constData(),
                                  3 * kResultTimeoutMs);
        QVERIFY(session->lastRecord().value("content").toString().contains("history breaks", Qt::CaseInsensitive));
        QCOMPARE(keptAside(folder).size(), 1);
    }

    // Locked through the dictation and the quit: the next start saves the record.
    void recordSurvivesAQuitWhileTheStoreIsLocked()
    {
        const QString path = storePathIn(session->env());
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        {
            PersistenceController(path, nullptr);
        }
        QProcess other;
        other.start("sqlite3", {path});
        QVERIFY(other.waitForStarted());
        other.write("BEGIN IMMEDIATE;\nINSERT INTO QuotaRecord VALUES ('lock', 0, 0, 0);\nSELECT 'locked';\n");
        QByteArray said;
        while (!said.contains("locked")) {
            QVERIFY(other.waitForReadyRead(10000));
            said += other.readAllStandardOutput();
        }

        session->recognisedText = QStringLiteral("a dictation while another program holds the history");
        session->product().on("POST", "/api/v1/llm/chat",
                              E2eSession::reply("A dictation while another program holds the history."));
        session->startApp();
        session->focusWindow();
        session->dictate();
        QTRY_VERIFY2_WITH_TIMEOUT(session->appLog().contains("Unsaved records kept for the next start"),
                                  session->appLog().right(3000).constData(), kLockedSaveTimeoutMs);
        session->app()->terminate();
        QVERIFY(session->app()->waitForExit(kLockedSaveTimeoutMs));
        QVERIFY2(session->appLog().contains("could not be saved before quitting"),
                 session->appLog().right(3000).constData());
        other.write("ROLLBACK;\n.quit\n");
        other.closeWriteChannel();
        QVERIFY(other.waitForFinished(10000));
        QCOMPARE(session->recordCount(), 0);
        QVERIFY(QFile::exists(path + ".pending.json"));

        session->startApp();
        QTRY_VERIFY2_WITH_TIMEOUT(session->recordCount() == 1, session->appLog().right(3000).constData(),
                                  kResultTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(path + ".pending.json"), kResultTimeoutMs);
    }
};

QTEST_MAIN(TestE2ERecords)
#include "tst_e2e_records.moc"
