#include "TestEnv.h"

#include "permissions/PermissionManager.h"
#include "platform/SystemPermissions.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

// permissions/AudioInputProbe.cpp
void installAudioInputProbeOnce();

// The Linux readings on a real display and sound server: XInput2 and XTest stand for
// Accessibility, XInput2 for Input Monitoring, a reachable audio input for the microphone.
class TestPermissionsDesktop : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // First, while nothing is kept yet: the GUI thread and a pool thread (as the preferences'
    // automation check does) read and fill the kept display reading at the same time. Run under
    // the thread sanitizer this shows any unguarded access.
    void readingFromTwoThreads()
    {
        ORLUNE_REQUIRE_DESKTOP();
        SystemPermissions& system = SystemPermissions::shared();
        constexpr int kRounds = 20;
        QFuture<bool> pool = QtConcurrent::run([&system] {
            bool all = true;
            for (int i = 0; i < kRounds; ++i)
                all = system.isAccessibilityTrusted(false) && all;
            return all;
        });
        bool all = true;
        for (int i = 0; i < kRounds; ++i)
            all = system.isAccessibilityTrusted(false) && system.listenEventPreflight() && all;
        pool.waitForFinished();
        QVERIFY(all);
        QVERIFY(pool.result());
    }

    void realDesktopGrantsWhatDictationNeeds_data()
    {
        QTest::addColumn<bool>("ahead");
        // First, while no microphone answer is kept: the check meets the reading under way.
        QTest::newRow("read ahead, checked at once") << true;
        QTest::newRow("read at construction") << false;
    }
    void realDesktopGrantsWhatDictationNeeds()
    {
        ORLUNE_REQUIRE_DESKTOP();
        QFETCH(bool, ahead);
        // The microphone is read through the sound server, as the application's root sets up.
        installAudioInputProbeOnce();
        PermissionManager pm(
            SystemPermissions::shared(), nullptr,
            ahead ? PermissionManager::FirstReading::atFirstCheck : PermissionManager::FirstReading::atConstruction);
        if (ahead) {
            pm.checkAccessibilityStatus();
            pm.checkMicrophoneStatus();
        }
        QVERIFY(pm.isAccessibilityTrusted());
        QVERIFY(pm.isInputMonitoringGranted());
        QVERIFY(pm.isMicrophoneGranted());
        QVERIFY(pm.refreshAll());
    }

    // The microphone reading asks the sound server for its inputs: a server with only the
    // monitor of its output has no microphone, one with a source has, and without a server
    // answering the reading is "no" at once rather than a wait.
    void microphoneIsAnInputOfTheSoundServer()
    {
        ORLUNE_REQUIRE_DESKTOP();
        if (QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty())
            QSKIP("needs pulseaudio for a sound server of the test's own");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString socket = dir.filePath(QStringLiteral("native"));
        const QString address = QStringLiteral("unix:") + socket;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
        env.insert(QStringLiteral("HOME"), dir.path());
        env.remove(QStringLiteral("PULSE_SERVER"));
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));  // the session's server holds its bus name
        QProcess server;
        server.setProcessEnvironment(env);
        server.start(QStringLiteral("pulseaudio"),
                     {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                      QStringLiteral("--use-pid-file=no"),
                      QStringLiteral("--load=module-native-protocol-unix auth-anonymous=1 socket=") + socket,
                      QStringLiteral("--load=module-null-sink")});
        QVERIFY(server.waitForStarted());
        const auto stop = qScopeGuard([&server] {
            server.kill();
            server.waitForFinished();
        });
        const QByteArray previous = qgetenv("PULSE_SERVER");
        const auto restore = qScopeGuard([previous] { qputenv("PULSE_SERVER", previous); });
        qputenv("PULSE_SERVER", address.toUtf8());
        const auto pactl = [&address](const QStringList& args) {
            return QProcess::execute(QStringLiteral("pactl"), QStringList{QStringLiteral("-s"), address} + args) == 0;
        };
        QTRY_VERIFY_WITH_TIMEOUT(pactl({QStringLiteral("info")}), 10000);

        QVERIFY(!soundServerListsAnInput(2000));  // the null output's monitor only
        QVERIFY(
            pactl({QStringLiteral("load-module"), QStringLiteral("module-pipe-source"),
                   QStringLiteral("source_name=probe"), QStringLiteral("file=") + dir.filePath(QStringLiteral("fifo")),
                   QStringLiteral("format=s16le"), QStringLiteral("rate=16000"), QStringLiteral("channels=1")}));
        QVERIFY(soundServerListsAnInput(2000));

        server.kill();
        server.waitForFinished();
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!soundServerListsAnInput(2000));
        QVERIFY2(clock.elapsed() < 1500, qPrintable(QString::number(clock.elapsed())));
    }

    void settingsPanesOpenNothing()
    {
        ORLUNE_REQUIRE_DESKTOP();
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression("^\\[Permission\\] No system settings pane"));
        QVERIFY(!SystemPermissions::shared().openSettingsPane(
            QString::fromLatin1(PermissionManager::kContactsSettingsUrl)));
    }
};

QTEST_MAIN(TestPermissionsDesktop)
#include "tst_permissions_desktop.moc"
