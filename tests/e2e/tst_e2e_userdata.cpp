// What the user keeps through the real `orlune` binary: the history when its file is deleted or
// replaced while the application runs, or locked by another process for a while; and what goes
// into request headers when the settings file or the server's reply holds values that cannot be
// sent, checked at the fake servers on 127.0.0.1 as it really arrived.
#include "AppProcess.h"
#include "E2eTestCase.h"

#include "account/KeychainHelper.h"
#include "records/PersistenceController.h"
#include "settings/DeviceIdManager.h"
#include "strings/L.h"

#include <QScopeGuard>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {
constexpr int kResultTimeoutMs = E2eSession::kResultTimeoutMs;
// A record taken while another process held the store is saved this soon after it lets go.
constexpr int kSavedAfterUnlockMs = 8000;

QString storePathIn(TestEnv& env)
{
    return env.dataHome() + "/Quorvin/DashboardModel.sqlite";
}

// Another program's write transaction on the store, held until release().
class StoreLock {
public:
    explicit StoreLock(const QString& path)
    {
        m_sqlite.start("sqlite3", {path});
        if (!m_sqlite.waitForStarted())
            return;
        m_sqlite.write("BEGIN IMMEDIATE;\nINSERT INTO QuotaRecord VALUES ('lock', 0, 0, 0);\nSELECT 'locked';\n");
        QByteArray said;
        while (!said.contains("locked") && m_sqlite.waitForReadyRead(10000))
            said += m_sqlite.readAllStandardOutput();
        m_locked = said.contains("locked");
    }
    ~StoreLock() { release(); }
    bool isLocked() const { return m_locked; }
    void release()
    {
        if (m_sqlite.state() == QProcess::NotRunning)
            return;
        m_sqlite.write("ROLLBACK;\n.quit\n");
        m_sqlite.closeWriteChannel();
        m_sqlite.waitForFinished(10000);
    }

private:
    QProcess m_sqlite;
    bool m_locked = false;
};

// The files kept aside beside `path`.
QStringList keptAside(const QString& path)
{
    const QFileInfo info(path);
    QStringList out;
    for (const QString& name : info.dir().entryList({info.fileName() + ".unreadable-*"}, QDir::Files | QDir::System))
        out << info.dir().filePath(name);
    return out;
}

// The session's Secret Service locked as a screen lock locks it, and unlocked again with its
// password through the daemon's control socket.
bool lockKeyring()
{
    return E2eSession::run("dbus-send",
                           {"--session", "--dest=org.freedesktop.secrets", "--type=method_call", "--print-reply",
                            "/org/freedesktop/secrets", "org.freedesktop.Secret.Service.Lock",
                            "array:objpath:/org/freedesktop/secrets/collection/login"});
}
// What the unlock prompt does with the password typed in: one connection holds the session the
// password travels in.
bool unlockKeyring()
{
    static const char* const script = R"py(import sys
from gi.repository import Gio, GLib
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
session = bus.call_sync("org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.Secret.Service",
                        "OpenSession", GLib.Variant("(sv)", ("plain", GLib.Variant("s", ""))), None, 0, 5000,
                        None).unpack()[1]
bus.call_sync("org.freedesktop.secrets", "/org/freedesktop/secrets",
              "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface", "UnlockWithMasterPassword",
              GLib.Variant("(o(oayays))", (sys.argv[1], (session, b"", sys.argv[2].encode(), "text/plain"))),
              None, 0, 5000, None)
)py";
    // The keyring scripts/with-desktop made, with its password.
    return E2eSession::run("/usr/bin/python3",
                           {"-c", script, "/org/freedesktop/secrets/collection/login", "orlune-test"});
}
bool keyringLocked()
{
    return E2eSession::outputOf("dbus-send",
                                {"--session", "--dest=org.freedesktop.secrets", "--print-reply",
                                 "/org/freedesktop/secrets/collection/login", "org.freedesktop.DBus.Properties.Get",
                                 "string:org.freedesktop.Secret.Collection", "string:Locked"})
        .contains("boolean true");
}

// A session bus and a Secret Service of the test's own, holding one sign-in: stopping the
// session's keyring would stall every test that runs beside this one.
class PrivateKeyring {
public:
    ~PrivateKeyring()
    {
        resume();
        for (QProcess* p : {&m_daemon, &m_bus}) {
            p->kill();
            p->waitForFinished(10000);
        }
    }
    QString address() const { return m_address; }
    QString log() const { return m_log; }

    bool start(const QString& token)
    {
        const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
        QFile f(config);
        if (!f.open(QIODevice::WriteOnly))
            return false;
        // Nothing is started on demand: only what this test starts is on the bus.
        f.write(
            "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>"
            "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
            "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>");
        f.close();
        m_bus.start(QStringLiteral("dbus-daemon"), {"--config-file=" + config, "--nofork", "--print-address=1"});
        if (!m_bus.waitForReadyRead(kStartMs))
            return false;
        m_address = QString::fromUtf8(m_bus.readLine()).trimmed();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
        // Its files and its control socket apart from the session's keyring.
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_dir.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path());
        m_daemon.setProcessEnvironment(env);
        m_daemon.setProcessChannelMode(QProcess::MergedChannels);
        m_daemon.start(QStringLiteral("gnome-keyring-daemon"), {"--foreground", "--unlock", "--components=secrets"});
        if (!m_daemon.waitForStarted(kStartMs))
            return false;
        m_daemon.write("orlune-test");
        m_daemon.closeWriteChannel();
        // Stored the way the application's keychain layer stores it, once the daemon is on the bus.
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < kStartMs) {
            QProcess store;
            store.setProcessEnvironment(env);
            store.setProcessChannelMode(QProcess::MergedChannels);
            store.start(QStringLiteral("secret-tool"), {"store", "--label=orlune", "server", "com.brevane.orlune",
                                                        "user", "clerk_jwt", "type", "plaintext"});
            store.write(token.toUtf8());
            store.closeWriteChannel();
            if (store.waitForFinished(kStartMs) && store.exitStatus() == QProcess::NormalExit && store.exitCode() == 0)
                return true;
            m_log = QString::fromUtf8(store.readAll() + m_daemon.readAll());
            QTest::qWait(50);
        }
        return false;
    }
    // As a keyring whose dialog is up: it takes the questions and answers none.
    bool pause() { return m_daemon.processId() > 0 && ::kill(pid_t(m_daemon.processId()), SIGSTOP) == 0; }
    bool resume() { return m_daemon.processId() > 0 && ::kill(pid_t(m_daemon.processId()), SIGCONT) == 0; }

private:
    static constexpr int kStartMs = 10000;
    QTemporaryDir m_dir;
    QProcess m_bus;
    QProcess m_daemon;
    QString m_address;
    QString m_log;
};

const QRegularExpression kUuid(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$"));
}  // namespace

class TestE2EUserData : public E2eTestCase {
    Q_OBJECT

    void dictateText(const QString& text)
    {
        session->recognisedText = text;
        session->product().on("POST", "/api/v1/llm/chat", E2eSession::reply(text));
        session->focusWindow();
        session->dictate();
    }

private Q_SLOTS:
    // The history deleted (a cleaner takes the log files too) or replaced by another store while
    // the application runs: the next dictation is saved in the file now at the path, and is
    // there after a restart.
    void storeGoneWhileRunningTakesTheNextRecord_data()
    {
        QTest::addColumn<bool>("replaced");
        QTest::newRow("deleted") << false;
        QTest::newRow("replaced by another store") << true;
    }
    void storeGoneWhileRunningTakesTheNextRecord()
    {
        QFETCH(bool, replaced);
        const QString path = storePathIn(session->env());
        session->env().defaults().set("enableAIPolish", true);
        session->startApp();
        dictateText(QStringLiteral("the first dictation"));
        QTRY_VERIFY2_WITH_TIMEOUT(session->recordCount() == 1, session->appLog().right(3000).constData(),
                                  kResultTimeoutMs);

        for (const char* suffix : {"", "-wal", "-shm"})
            QFile::remove(path + suffix);
        if (replaced) {
            const QString other = QFileInfo(path).absolutePath() + "/restored.sqlite";
            {
                PersistenceController store(other, nullptr);
                QVERIFY(store.isStoreLoaded());
            }
            for (const char* suffix : {"-wal", "-shm"})
                QFile::remove(other + suffix);
            QVERIFY(QFile::rename(other, path));
        }

        dictateText(QStringLiteral("the second dictation"));
        QTRY_VERIFY2_WITH_TIMEOUT(
            session->appLog().contains("Usage record saved") && session->appLog().count("Usage record saved") == 2,
            session->appLog().right(3000).constData(), kResultTimeoutMs);
        QTRY_VERIFY2_WITH_TIMEOUT(session->recordContents() == QStringList{QStringLiteral("the second dictation")},
                                  qPrintable(session->recordContents().join(" | ")), kResultTimeoutMs);
        QVERIFY(session->appLog().contains("deleted or replaced while open"));

        session->quitApp();
        session->startApp();
        QCOMPARE(session->recordContents(), QStringList{QStringLiteral("the second dictation")});
    }

    // A dictation while another process holds the store's write lock is saved soon after the
    // lock goes, without another dictation or a restart.
    void recordIsSavedOnceTheLockGoes()
    {
        const QString path = storePathIn(session->env());
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        {
            PersistenceController(path, nullptr);
        }
        StoreLock lock(path);
        QVERIFY(lock.isLocked());
        session->env().defaults().set("enableAIPolish", true);
        session->startApp();
        dictateText(QStringLiteral("said while another program holds the history"));
        QTRY_VERIFY2_WITH_TIMEOUT(session->appLog().contains("Unsaved records kept for the next start"),
                                  session->appLog().right(3000).constData(), kResultTimeoutMs);
        QCOMPARE(session->recordCount(), 0);

        lock.release();
        QTRY_VERIFY2_WITH_TIMEOUT(session->recordCount() == 1, session->appLog().right(3000).constData(),
                                  kSavedAfterUnlockMs);
        QCOMPARE(session->recordContents(),
                 QStringList{QStringLiteral("said while another program holds the history")});
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(path + ".pending.json"), kResultTimeoutMs);
    }

    // A device id in the settings file that cannot go into a header is replaced by a new one:
    // every request reaches the product server with exactly its own headers, and succeeds.
    void unusableDeviceIdIsReplaced_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::newRow("a header of its own") << QStringLiteral("DEV-1\r\nX-Injected: yes");
        QTest::newRow("a bare line feed") << QStringLiteral("DEV-1\nX-Injected: yes");
        QTest::newRow("a megabyte") << QString(1024 * 1024, u'D');
        QTest::newRow("a control character") << QStringLiteral("DEV\x01");
    }
    void unusableDeviceIdIsReplaced()
    {
        QFETCH(QString, stored);
        session->env().defaults().set(QString::fromLatin1(DeviceIdManager::userDefaultsKey), stored);
        session->env().defaults().set("enableAIPolish", true);
        const QString polished = QStringLiteral("Every header is checked.");
        session->recognisedText = QStringLiteral("every header is checked");
        session->product().on("POST", "/api/v1/llm/chat", E2eSession::reply(polished));
        session->startApp();
        session->focusWindow();
        session->dictate();
        QTRY_COMPARE_WITH_TIMEOUT(session->window().toPlainText(), polished, kResultTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(session->product().countTo("/api/v1/usage/report"), 1, kResultTimeoutMs);

        QByteArray sent;
        QVERIFY(!session->product().requests().isEmpty());
        for (const RecordedRequest& r : session->product().requests()) {
            QVERIFY2(!r.hasHeader("X-Injected"), qPrintable(r.path));
            const QByteArray id = r.header("X-Device-Id");
            QVERIFY2(kUuid.match(QString::fromLatin1(id)).hasMatch(), id.left(80).constData());
            if (sent.isEmpty())
                sent = id;
            QCOMPARE(id, sent);
        }
        QVERIFY(session->appLog().contains("The stored device id cannot be sent"));
        QTRY_VERIFY_WITH_TIMEOUT(session->recordCount() == 1, kResultTimeoutMs);
        QCOMPARE(session->lastRecord().value("deviceId").toByteArray(), sent);

        // Kept: the next start sends the same id.
        session->quitApp();
        session->env().defaults().reload();
        QCOMPARE(
            session->env().defaults().stringForKey(QString::fromLatin1(DeviceIdManager::userDefaultsKey)).toLatin1(),
            sent);
    }

    // Recogniser credentials that would add lines to the handshake are refused with a clear
    // error: no connection carries them, and the user is told the key could not be fetched.
    void credentialsThatCannotBeSentAreRefused_data()
    {
        QTest::addColumn<QString>("appId");
        QTest::addColumn<QString>("accessToken");
        QTest::newRow("token with a header of its own") << "e2e-app"
                                                        << "tok\r\nX-Injected: yes";
        QTest::newRow("app id with a line feed") << "app\nX-Injected: yes"
                                                 << "e2e-asr-token";
        QTest::newRow("oversized token") << "e2e-app" << QString(64 * 1024, u't');
    }
    void credentialsThatCannotBeSentAreRefused()
    {
        QFETCH(QString, appId);
        QFETCH(QString, accessToken);
        session->env().localization().setCurrentLanguage(AppLanguage::english);
        session->product().on("GET", "/api/v1/asr/credentials",
                              FakeResponse::json(QJsonObject{{"app_id", appId}, {"access_token", accessToken}}));
        session->startApp();
        session->focusWindow();
        QVERIFY(E2eSession::run("xdotool", {"keydown", "Alt_L"}));
        const bool shown = E2eSession::waitShown(L::FloatingCard::dictationFailed());
        QVERIFY(E2eSession::run("xdotool", {"keyup", "Alt_L"}));
        QVERIFY2(shown, qPrintable(E2eSession::namesShown()));
        QVERIFY2(session->appLog().contains("cannot be sent as request headers"),
                 session->appLog().right(3000).constData());
        QVERIFY(session->product().countTo("/api/v1/asr/credentials") >= 1);
        QCOMPARE(session->recogniser().count(), 0);
        QCOMPARE(session->recordCount(), 0);
    }

    // A settings file that cannot be read (cut short, too large, a special file): setup starts
    // again, and its window says why and where the old file is.
    void unreadableSettingsAreToldOnTheFirstWindow_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("cut short") << "truncated";
        QTest::newRow("too large") << "large";
        QTest::newRow("a named pipe") << "fifo";
    }
    void unreadableSettingsAreToldOnTheFirstWindow()
    {
        QFETCH(QString, how);
        const QString path = session->env().defaults().filePath();
        QByteArray original;
        if (how == "fifo") {
            QFile::remove(path);
            QVERIFY(E2eSession::run("mkfifo", {path}));
        } else {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            original = how == "truncated" ? QByteArray("{\n    \"hasCompletedOnboarding\": true,\n    \"hotkeyMod")
                                          : QByteArray("{\"a\": \"") + QByteArray(17 * 1024 * 1024, 'x') + "\"}";
            f.write(original);
        }
        AppProcess app(QStringLiteral(ORLUNE_BINARY));
        app.setEnv("ORLUNE_SITE_ORIGIN", session->product().origin());
        app.setEnv("ORLUNE_ASR_URL", session->recogniser().url().toString());
        app.start();
        QVERIFY(app.waitForStarted());
        const auto quit = qScopeGuard([&app] { app.verifyQuit(); });
        QTRY_VERIFY2_WITH_TIMEOUT(app.output().contains("[Onboarding] Window should be visible now"),
                                  app.output().right(3000).toUtf8().constData(), E2eSession::kStartTimeoutMs);
        const QStringList aside = keptAside(path);
        QCOMPARE(aside.size(), 1);
        if (how == "truncated")
            QCOMPARE(QFileInfo(aside.first()).size(), qint64(original.size()));
        // The window's line, in the language the application starts in without its settings.
        const QString notice = L::format(L::Onboarding::settingsUnreadableMsg(), aside.first());
        const bool shown = E2eSession::waitShown(notice);
        QVERIFY2(shown, qPrintable(E2eSession::namesShown()));
        QVERIFY(app.output().contains("Told the user"));
    }

    // A persona profile that cannot be read: the user is told once, as a tray message, that the
    // Kestrin Twin starts again and where the old file is; it is kept aside, never overwritten.
    void unreadableProfileIsToldOnce()
    {
        const QString profile = session->env().dataHome() + "/ORLUNE/kestrin_twin/profile.json";
        QVERIFY(QDir().mkpath(QFileInfo(profile).absolutePath()));
        const QByteArray original = R"({"createdAt":"2024-01-01T00:00:00Z","level":2,"profileText":"","summary":"",)"
                                    R"("totalXP":13000,"updatedAt":17,"version":3})";
        {
            QFile f(profile);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(original);
        }
        session->env().localization().setCurrentLanguage(AppLanguage::english);
        session->startApp();
        dictateText(QStringLiteral("the persona hears this"));
        QTRY_VERIFY2_WITH_TIMEOUT(
            session->appLog().contains("Told the user: " + L::Incubator::profileUnreadableTitle().toUtf8()),
            session->appLog().right(3000).constData(), kResultTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(keptAside(profile).size(), 1, kResultTimeoutMs);
        QFile kept(keptAside(profile).first());
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), original);
        // The new profile holds the dictation's points; the user was told once.
        QTRY_VERIFY_WITH_TIMEOUT(session->appLog().contains("Usage record saved"), kResultTimeoutMs);
        QFile now(profile);
        QVERIFY(now.open(QIODevice::ReadOnly));
        QVERIFY(QJsonDocument::fromJson(now.readAll()).object().value("totalXP").toInt() > 0);
        QCOMPARE(session->appLog().count("Told the user: " + L::Incubator::profileUnreadableTitle().toUtf8()), 1);
    }

    // A signed-in user whose keyring gets locked (its unlock prompt up) is not asked to sign in:
    // the token read at the launch is kept, so the dictation's requests still carry it. (A read
    // that meets the locked keyring says so; the API client's tests show that.)
    void lockedKeyringIsNotASignOut()
    {
        session->env().localization().setCurrentLanguage(AppLanguage::english);
        // No credentials from the launch, so the dictation's start asks for them with the token.
        session->product().onSequence(
            "GET", "/api/v1/asr/credentials",
            {FakeResponse::text("down", 503),
             FakeResponse::json(QJsonObject{{"app_id", "e2e-app"}, {"access_token", "e2e-asr-token"}})});
        session->startApp();
        QTRY_VERIFY_WITH_TIMEOUT(session->product().countTo("/api/v1/asr/credentials") == 1, kResultTimeoutMs);
        QVERIFY(lockKeyring());
        const auto unlock = qScopeGuard([] { unlockKeyring(); });
        QVERIFY(keyringLocked());
        session->focusWindow();
        QVERIFY(E2eSession::run("xdotool", {"keydown", "Alt_L"}));
        QTRY_VERIFY2_WITH_TIMEOUT(session->product().countTo("/api/v1/asr/credentials") == 2,
                                  session->appLog().right(3000).constData(), 3 * kResultTimeoutMs);
        QTRY_VERIFY2_WITH_TIMEOUT(session->appLog().contains("[Doubao] ✅ credentials received"),
                                  session->appLog().right(3000).constData(), kResultTimeoutMs);
        QVERIFY(E2eSession::run("xdotool", {"keyup", "Alt_L"}));
        QVERIFY(!session->appLog().contains("Unauthorized (401)"));
        QVERIFY(!session->appLog().contains("Please Sign In"));
        QVERIFY(unlockKeyring());
        QTRY_VERIFY_WITH_TIMEOUT(!keyringLocked(), 10000);
    }

    // A keyring that answers only after the start stopped waiting for it (its own dialog up; here
    // its daemon stopped): the start goes on and says that it waits, and once the keyring answers
    // the user is signed in with voice input on, not left signed out.
    void keyringAnsweringLateRestoresTheSignIn()
    {
        PrivateKeyring keyring;
        QVERIFY2(keyring.start(QStringLiteral("late-keyring-token")), qPrintable(keyring.log()));
        session->appEnv.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), keyring.address());
        QVERIFY(keyring.pause());
        session->startApp(false);
        // The read's own bound is longer than the start's.
        QTRY_VERIFY2_WITH_TIMEOUT(session->appLog().contains("[Auth] ⏳ The keyring has not answered yet"),
                                  session->appLog().right(3000).constData(), 3 * E2eSession::kStartTimeoutMs);
        // Meanwhile the start goes on with no account: dictation on this computer.
        QTRY_VERIFY2_WITH_TIMEOUT(session->appLog().contains("Voice input enabled: true"),
                                  session->appLog().right(3000).constData(), E2eSession::kStartTimeoutMs);
        QVERIFY(keyring.resume());
        QTRY_VERIFY2_WITH_TIMEOUT(session->appLog().contains("[VIC] ✅ User logged in, voice input enabled"),
                                  session->appLog().right(3000).constData(), E2eSession::kStartTimeoutMs);
        QVERIFY(session->appLog().contains("[Auth] ✅ Restored login state from Keychain"));
        QVERIFY(!session->appLog().contains("Login state not restored"));
        session->quitApp();
    }
};

QTEST_MAIN(TestE2EUserData)
#include "tst_e2e_userdata.moc"
