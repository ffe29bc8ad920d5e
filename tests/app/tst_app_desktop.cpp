#include "AppProcess.h"
#include "TestEnv.h"

#include "core/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

#include <vector>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
QString defaultsPath(const QString& root)
{
    return root + "/config/ORLUNE/defaults.json";
}

void seed(const QString& root, const QByteArray& json)
{
    QVERIFY(AtomicFile::write(defaultsPath(root), json));
}

QJsonObject readDefaults(const QString& root)
{
    QFile f(defaultsPath(root));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

// What a tool prints, or "" when it fails or does not finish in time.
QString outputOf(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(5000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Whether a tool ran and succeeded within its time.
bool succeeds(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(5000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A process's visible top-level window ("" while it has none).
QString visibleWindow(qint64 pid)
{
    return outputOf("xdotool", {"search", "--onlyvisible", "--pid", QString::number(pid)})
        .section(u'\n', 0, 0)
        .trimmed();
}

// Connections opened and then left idle, as any local process of this user could; closed on
// destruction. Non-blocking, so a socket that stops accepting cannot hang the test.
struct IdleConnections {
    std::vector<int> fds;
    int opened = 0;
    int refused = 0;
    static constexpr int kDeadlineMs = 30000;
    IdleConnections(const QByteArray& path, int count)
    {
        rlimit room{};
        ::getrlimit(RLIMIT_NOFILE, &room);
        room.rlim_cur = room.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &room);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        qstrncpy(a.sun_path, path.constData(), sizeof a.sun_path);
        QElapsedTimer clock;
        clock.start();
        while (opened + refused < count && clock.elapsed() < kDeadlineMs) {
            const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (s < 0)
                break;
            if (::connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) {
                fds.push_back(s);
                ++opened;
                continue;
            }
            const int error = errno;
            ::close(s);
            if (error == EAGAIN)
                QTest::qWait(1);  // the backlog is full until the instance accepts
            else
                ++refused;
        }
    }
    ~IdleConnections()
    {
        for (int fd : fds)
            ::close(fd);
    }
};

const QByteArray kOnboarded = "{\"hasCompletedOnboarding\": true, \"lastOnboardingVersion\": \"" ORLUNE_VERSION "\"}";

// An onboarded user's folders and an instance key of the test's own: a running instance and the
// launches after it.
struct OnboardedUser {
    QTemporaryDir root;
    const QString key = AppProcess::uniqueInstanceKey();
    OnboardedUser() { seed(root.path(), kOnboarded); }
    AppProcess launch(const QString& program = QStringLiteral(ORLUNE_BINARY)) const
    {
        return AppProcess(program, root.path(), key);
    }
};

// What a launch from cron, a bare terminal or a launcher that cleans the environment has: no
// session runtime folder, no session bus, a temporary folder of its own.
void cleanEnvironment(AppProcess& launch, const QString& tmp)
{
    launch.unsetEnv(QStringLiteral("XDG_RUNTIME_DIR"));
    // A bus that is not there rather than none named: with none, the bus library would start a
    // bus of its own for the display, whose accessibility bus then names itself on the shared
    // root window and outlives this test's folders, and every later test of the display loses it.
    launch.setEnv(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + tmp + "/no-bus");
    launch.setEnv(QStringLiteral("TMPDIR"), tmp);
}

// Until the application has started past onboarding; its output shown where it does not.
bool started(AppProcess& app)
{
    if (app.waitFor("[App] ========== APP STARTED =========="))
        return true;
    qWarning().noquote() << app.output();
    return false;
}

// A later launch given a sign-in link hands it to the running instance and exits with status 0.
bool handedOver(AppProcess& later, AppProcess& running)
{
    const bool done =
        later.waitForExit() && later.exitStatus() == QProcess::NormalExit && later.exitCode() == 0 &&
        later.output().contains("[App] ⚠️ Another instance is already running, activating it and exiting...") &&
        running.waitFor("[Auth] 📥 Received URL via Apple Event: orlune://auth");
    if (!done)
        qWarning().noquote() << "the later launch:" << later.output() << "\nthe running one:" << running.output();
    return done;
}
}  // namespace

class TestAppDesktop : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void trayIconAppears()
    {
        ORLUNE_REQUIRE_DESKTOP();
        QTemporaryDir root;
        seed(root.path(), kOnboarded);
        AppProcess app(QStringLiteral(ORLUNE_BINARY), root.path(), AppProcess::uniqueInstanceKey());
        app.start();
        QVERIFY2(app.waitFor("[MenuBar] ✅ Status item shown in the tray"), qPrintable(app.output()));
        QVERIFY(app.waitFor("[App] ========== APP STARTED =========="));
        app.verifyQuit();
    }

    void onboardingDecision_data()
    {
        QTest::addColumn<QByteArray>("defaults");
        QTest::addColumn<bool>("onboarding");
        QTest::newRow("fresh user") << QByteArray() << true;
        QTest::newRow("completed this version") << kOnboarded << false;
        QTest::newRow("completed an older version")
            << QByteArray(R"({"hasCompletedOnboarding": true, "lastOnboardingVersion": "0.0.9"})") << true;
        QTest::newRow("version missing") << QByteArray(R"({"hasCompletedOnboarding": true})") << true;
    }
    void onboardingDecision()
    {
        ORLUNE_REQUIRE_DESKTOP();
        QFETCH(QByteArray, defaults);
        QFETCH(bool, onboarding);
        QTemporaryDir root;
        if (!defaults.isEmpty())
            seed(root.path(), defaults);
        AppProcess app(QStringLiteral(ORLUNE_BINARY), root.path(), AppProcess::uniqueInstanceKey());
        app.start();
        if (onboarding) {
            QVERIFY2(app.waitFor("[Onboarding] Window should be visible now. Frame: "), qPrintable(app.output()));
            QVERIFY(app.output().contains("[App] Showing onboarding..."));
            QVERIFY(!app.output().contains("STARTING APP"));  // no tray item, no tap while onboarding
        } else {
            QVERIFY2(app.waitFor("[App] ========== APP STARTED =========="), qPrintable(app.output()));
            QVERIFY(app.output().contains("[App] Onboarding not required, starting app directly..."));
            QVERIFY(!app.output().contains("[Onboarding]"));
        }
        app.verifyQuit();
    }

    // The onboarding window has no frame or title bar; the window manager offers it moving and
    // closing only, and it moves when dragged by its top strip.
    void onboardingWindowMovesAndCloses()
    {
        ORLUNE_REQUIRE_DESKTOP();
        QTemporaryDir root;
        AppProcess app(QStringLiteral(ORLUNE_BINARY), root.path(), AppProcess::uniqueInstanceKey());
        app.start();
        QVERIFY2(app.waitFor("[Onboarding] Window should be visible now. Frame: "), qPrintable(app.output()));
        QString window;
        QTRY_VERIFY_WITH_TIMEOUT(!(window = visibleWindow(app.processId())).isEmpty(), 10000);
        // flags: functions and decorations; functions: move and close; decorations: none.
        const QString hints = outputOf("xprop", {"-id", window, "_MOTIF_WM_HINTS"});
        QVERIFY2(hints.contains("= 0x3, 0x24, 0x0"), qPrintable(hints));
        // Openbox lists no move action for a window it does not frame; the drag below moves it.
        QString actions;
        QTRY_VERIFY_WITH_TIMEOUT(
            (actions = outputOf("xprop", {"-id", window, "_NET_WM_ALLOWED_ACTIONS"})).contains("_NET_WM_ACTION_CLOSE"),
            5000);
        for (const char* action : {"_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT",
                                   "_NET_WM_ACTION_RESIZE", "_NET_WM_ACTION_SHADE"})
            QVERIFY2(!actions.contains(QLatin1String(action)), qPrintable(actions));
        // No frame around the 480 x 520 content.
        QVERIFY2(outputOf("xprop", {"-id", window, "_NET_FRAME_EXTENTS"}).contains("= 0, 0, 0, 0"),
                 qPrintable(outputOf("xprop", {"-id", window, "_NET_FRAME_EXTENTS"})));
        const auto geometry = [&window] {
            QMap<QString, int> g;
            for (const QString& line : outputOf("xdotool", {"getwindowgeometry", "--shell", window}).split(u'\n'))
                if (line.contains(u'='))
                    g[line.section(u'=', 0, 0)] = line.section(u'=', 1).toInt();
            return QRect(g.value("X"), g.value("Y"), g.value("WIDTH"), g.value("HEIGHT"));
        };
        const QRect before = geometry();
        QCOMPARE(before.size(), QSize(480, 520));
        const QStringList screen = outputOf("xdotool", {"getdisplaygeometry"}).split(u' ');
        QCOMPARE(screen.size(), 2);
        QVERIFY2(qAbs(before.center().x() - screen.at(0).toInt() / 2) <= 1 &&
                     qAbs(before.center().y() - screen.at(1).toInt() / 2) <= 12,
                 qPrintable(QStringLiteral("%1,%2 on %3").arg(before.x()).arg(before.y()).arg(screen.join(u'x'))));
        // Shown in front with the keyboard, as an ordinary window would be.
        QTRY_COMPARE_WITH_TIMEOUT(QString::number(outputOf("xdotool", {"getactivewindow"}).trimmed().toULongLong()),
                                  QString::number(window.toULongLong()), 5000);

        if (const QString shots = qEnvironmentVariable("ORLUNE_SHOT_DIR"); !shots.isEmpty())
            QVERIFY(succeeds("import", {"-window", "root", shots + "/onboarding-window-on-the-desktop.png"}));

        // Dragged by its top strip, where a title bar would be, the window moves.
        const QPoint grip = before.topLeft() + QPoint(before.width() / 2, 10);
        QVERIFY(succeeds("xdotool", {"mousemove", "--sync", QString::number(grip.x()), QString::number(grip.y())}));
        QVERIFY(succeeds("xdotool", {"mousedown", "1"}));
        for (int step = 1; step <= 4; ++step)
            QVERIFY(succeeds("xdotool", {"mousemove", "--sync", QString::number(grip.x() + 20 * step),
                                         QString::number(grip.y() + 15 * step)}));
        QVERIFY(succeeds("xdotool", {"mouseup", "1"}));
        QTRY_COMPARE_WITH_TIMEOUT(geometry().topLeft(), before.topLeft() + QPoint(80, 60), 5000);
        app.verifyQuit();  // the application's own quit closes it too
    }

    void closingOnboardingQuits_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::newRow("window manager's close (Alt+F4)") << "alt+F4";
        QTest::newRow("Ctrl+W") << "ctrl+w";
        QTest::newRow("Ctrl+Q") << "ctrl+q";
    }
    // Closing the onboarding window before it completes quits the application cleanly, with a
    // log line and exit status 0; the next launch shows onboarding again.
    void closingOnboardingQuits()
    {
        ORLUNE_REQUIRE_DESKTOP();
        QFETCH(QString, keys);
        QTemporaryDir root;
        AppProcess app(QStringLiteral(ORLUNE_BINARY), root.path(), AppProcess::uniqueInstanceKey());
        app.start();
        QVERIFY2(app.waitFor("[Onboarding] Window should be visible now. Frame: "), qPrintable(app.output()));
        QString window;
        QTRY_VERIFY_WITH_TIMEOUT(!(window = visibleWindow(app.processId())).isEmpty(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(outputOf("xprop", {"-id", window, "_NET_WM_ALLOWED_ACTIONS"}).contains("_NET_WM"),
                                 5000);
        QVERIFY(succeeds("xdotool", {"windowactivate", "--sync", window}));
        QVERIFY(succeeds("xdotool", {"key", "--clearmodifiers", keys}));
        QVERIFY2(app.waitForExit(), qPrintable(app.output()));
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);
        QVERIFY2(app.output().contains("[Onboarding] Window closed before onboarding completed; quitting"),
                 qPrintable(app.output()));
        QVERIFY(app.output().contains("[App] Terminated"));
        QVERIFY(!app.output().contains("STARTING APP"));
        QVERIFY(!readDefaults(root.path()).value("hasCompletedOnboarding").toBool());

        AppProcess again(QStringLiteral(ORLUNE_BINARY), root.path(), AppProcess::uniqueInstanceKey());
        again.start();
        QVERIFY2(again.waitFor("[Onboarding] Window should be visible now. Frame: "), qPrintable(again.output()));
        QVERIFY(again.output().contains("[App] Showing onboarding..."));
        again.verifyQuit();
    }

    void secondLaunchHandsOverItsUrl()
    {
        ORLUNE_REQUIRE_DESKTOP();
        const OnboardedUser user;
        AppProcess first = user.launch();
        first.start();
        QVERIFY(started(first));

        const QString token = "tok-" + QUuid::createUuid().toString(QUuid::Id128);
        AppProcess second = user.launch();
        second.start({"orlune://auth?token=" + token});
        QVERIFY(handedOver(second, first));
        QVERIFY(!second.output().contains("[Migration]"));  // exits before migration and onboarding
        // Nothing ran before the hand-over: no keyring read, no services.
        QVERIFY(!second.output().contains("[Auth]"));
        QVERIFY(!second.output().contains("[Keychain]"));
        QVERIFY(!second.output().contains("[Bootstrap]"));
        QVERIFY(first.output().contains("[App] Activated by another launch"));
        QVERIFY(!first.output().contains(token));
        QVERIFY(!second.output().contains(token));
        first.verifyQuit();
    }

    // A stray launch with a cleaned environment (no runtime folder, no session bus and a TMPDIR of
    // its own, as from cron, a bare terminal or a launcher that cleans it) finds the running
    // instance, hands its link over and exits before anything that could open a dialog or ask
    // the keyring.
    void strayLaunchWithACleanedEnvironmentFindsTheInstance()
    {
        ORLUNE_REQUIRE_DESKTOP();
        const OnboardedUser user;
        const QString cache = user.root.path() + "/cache";
        AppProcess first = user.launch();
        first.setEnv("XDG_CACHE_HOME", cache);
        first.start();
        QVERIFY(started(first));

        QTemporaryDir strayTmp;
        AppProcess stray = user.launch();
        stray.setEnv("XDG_CACHE_HOME", cache);
        cleanEnvironment(stray, strayTmp.path());
        stray.start({"orlune://auth?token=tok-stray"});
        QVERIFY(handedOver(stray, first));
        QVERIFY(!stray.output().contains("[Auth]"));
        QVERIFY(!stray.output().contains("[Keychain]"));
        QVERIFY(!stray.output().contains("[Bootstrap]"));
        QVERIFY(!QFileInfo::exists(strayTmp.filePath(QStringLiteral("orlune-%1").arg(::getuid()))));
        first.verifyQuit();
    }

    // The running instance is stopped (as a busy main thread would be): a second launch says so
    // and exits with an error instead of starting beside it; once resumed the instance still
    // takes the next launch's link, and after it is killed a new launch starts in its place.
    void stoppedInstanceIsNotReplaced()
    {
        ORLUNE_REQUIRE_DESKTOP();
        const OnboardedUser user;
        AppProcess first = user.launch();
        first.start();
        QVERIFY(started(first));

        QCOMPARE(::kill(pid_t(first.processId()), SIGSTOP), 0);
        auto resume = qScopeGuard([&] { ::kill(pid_t(first.processId()), SIGCONT); });
        AppProcess second = user.launch();
        second.start({"orlune://auth?token=while-stopped"});
        QVERIFY2(second.waitForExit(), qPrintable(second.output()));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QVERIFY2(second.exitCode() != 0, qPrintable(second.output()));
        QVERIFY2(second.output().contains("[App] ❌ Another instance is running but does not answer (busy or stopped); "
                                          "not starting a second one"),
                 qPrintable(second.output()));
        QVERIFY(!second.output().contains("starting this instance in its place"));
        QVERIFY(!second.output().contains("[Migration]"));
        QVERIFY(!second.output().contains("STARTING APP"));
        resume.dismiss();
        QCOMPARE(::kill(pid_t(first.processId()), SIGCONT), 0);

        const QString token = "tok-" + QUuid::createUuid().toString(QUuid::Id128);
        AppProcess third = user.launch();
        third.start({"orlune://auth?token=" + token});
        QVERIFY(handedOver(third, first));

        first.kill();
        QCOMPARE(first.exitStatus(), QProcess::CrashExit);
        AppProcess next = user.launch();
        next.start();
        QVERIFY(started(next));
        QVERIFY(!next.output().contains("does not answer"));
        next.verifyQuit();
    }

    // With the common limit of 1,024 open files, 1,100 idle connections from another process to
    // the instance socket: the running instance keeps listening, and a second launch hands over
    // and exits instead of running as a second instance.
    void idleConnectionFloodStillLetsTheNextLaunchHandOver()
    {
        ORLUNE_REQUIRE_DESKTOP();
        if (QStandardPaths::findExecutable(QStringLiteral("prlimit")).isEmpty())
            QSKIP("prlimit (util-linux) is not installed");
        const OnboardedUser user;
        QTemporaryDir runtime;
        AppProcess first = user.launch(QStringLiteral("prlimit"));
        first.setEnv(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        first.start({QStringLiteral("--nofile=1024:1024"), QStringLiteral(ORLUNE_BINARY)});
        QVERIFY(started(first));
        QFile limits(QStringLiteral("/proc/%1/limits").arg(first.processId()));
        QVERIFY(limits.open(QIODevice::ReadOnly));
        QVERIFY(QRegularExpression(QStringLiteral("Max open files +1024 +1024")).match(limits.readAll()).hasMatch());

        const QStringList sockets = QDir(runtime.path()).entryList({QStringLiteral("*.sock")}, QDir::System);
        QCOMPARE(sockets.size(), 1);
        IdleConnections idle(QFile::encodeName(runtime.path() + u'/' + sockets.first()), 1100);
        qInfo("idle connections: %d accepted, %d refused", idle.opened, idle.refused);
        const QString token = "tok-" + QUuid::createUuid().toString(QUuid::Id128);
        AppProcess second = user.launch();
        second.setEnv(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        second.start({"orlune://auth?token=" + token});
        QVERIFY(handedOver(second, first));
        QVERIFY(first.output().contains("connections to the instance socket at once; dropping the oldest"));
        QCOMPARE(idle.refused, 0);  // every one was accepted: the socket never went away
        QCOMPARE(idle.opened, 1100);
        first.verifyQuit();
    }

    // Someone else made the fixed instance folder in the system's temporary folder first, or
    // left it open to others: it is never used (its maker could read a launch's sign-in link, or
    // keep the check from finding the instance). The check moves to a folder in the user's cache
    // folder instead of being dropped, and a stray launch with a cleaned environment still hands
    // over there. With that one taken too, the launch refuses to run and says why. The stand-in
    // is mounted in the fixed folder's place in a mount namespace of the application's own, so
    // nothing else on the machine sees it.
    void foreignInstanceFolderDoesNotDisableTheCheck_data()
    {
        QTest::addColumn<QString>("shape");
        QTest::newRow("world-writable") << "open";
        QTest::newRow("another user's") << "foreign";
        QTest::newRow("both folders open to others: refused") << "refused";
    }
    void foreignInstanceFolderDoesNotDisableTheCheck()
    {
        ORLUNE_REQUIRE_DESKTOP();
        QFETCH(QString, shape);
        if (::getuid() != 0 || !succeeds("unshare", {"--mount", "--propagation", "private", "true"}))
            QSKIP("putting a folder in the fixed one's place needs a mount namespace (root)");
        const QByteArray fixed = QByteArray(P_tmpdir "/orlune-") + QByteArray::number(::getuid());
        // What the stand-in is mounted on: the folder as the application makes it.
        QVERIFY(::mkdir(fixed.constData(), 0700) == 0 || errno == EEXIST);
        QTemporaryDir standIn;
        const QByteArray taken = QFile::encodeName(standIn.path());
        if (shape == "foreign")
            QCOMPARE(::chown(taken.constData(), 65534, 65534), 0);
        else
            QCOMPARE(::chmod(taken.constData(), 0777), 0);
        const OnboardedUser user;
        const QString cache = user.root.path() + QStringLiteral("/cache");
        if (shape == "refused") {
            QVERIFY(QDir().mkpath(cache + "/orlune-instance"));
            QCOMPARE(::chmod(QFile::encodeName(cache + "/orlune-instance").constData(), 0777), 0);
        }
        QTemporaryDir strayTmp;
        const auto launch = [&](AppProcess& app, const QStringList& args) {
            cleanEnvironment(app, strayTmp.path());
            app.setEnv(QStringLiteral("XDG_CACHE_HOME"), cache);
            app.start(QStringList{"--mount", "--propagation", "private", "/bin/sh", "-c",
                                  "mount --bind \"$1\" \"$2\" || exit 9; shift 2; exec \"$@\"", "sh", standIn.path(),
                                  QFile::decodeName(fixed), QStringLiteral(ORLUNE_BINARY)} +
                      args);
        };
        AppProcess first(QStringLiteral("unshare"), user.root.path(), user.key);
        launch(first, {});
        if (shape == "refused") {
            QVERIFY2(first.waitForExit(), qPrintable(first.output()));
            QCOMPARE(first.exitCode(), 1);
            QVERIFY2(first.output().contains("[App] ❌ No private folder of this user for the instance socket"),
                     qPrintable(first.output()));
            QVERIFY(!first.output().contains("[Migration]"));
            return;
        }
        QVERIFY(started(first));

        AppProcess second(QStringLiteral("unshare"), user.root.path(), user.key);
        launch(second, {QStringLiteral("orlune://auth?token=tok-second")});
        QVERIFY(handedOver(second, first));
        QVERIFY(first.output().contains("is not a private folder of this user; using one in the cache folder"));
        QCOMPARE(QDir(cache + "/orlune-instance").entryList({user.key + "-*.sock"}, QDir::System).size(), 1);
        // Nothing was put into the folder refused.
        QVERIFY(QDir(standIn.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).isEmpty());
        first.verifyQuit();
    }

    // One instance per user and display, found by every launch there whatever its environment:
    // a runtime folder (and a temporary folder) whose path leaves no room in a Unix address for
    // the socket's name, a launch from a shell without XDG_RUNTIME_DIR (su, ssh, cron), and
    // the same display spelt another way. Each later launch hands its link over and exits.
    void laterLaunchOnTheSameDisplayHandsOver_data()
    {
        QTest::addColumn<QString>("shape");
        QTest::newRow("folders with long paths") << "long";
        QTest::newRow("no XDG_RUNTIME_DIR") << "unset";
        QTest::newRow("display spelt with its screen") << "screen";
    }
    void laterLaunchOnTheSameDisplayHandsOver()
    {
        ORLUNE_REQUIRE_DESKTOP();
        QFETCH(QString, shape);
        const OnboardedUser user;
        QTemporaryDir base;
        // 130 bytes of folder path: over the 107 an address holds before the name.
        const QString deep = shape == "long" ? u'/' + QString(130 - base.path().size() - 1, u'd') : QString();
        const QString runtime = base.path() + deep + "/runtime", tmp = base.path() + deep + "/tmp";
        QVERIFY(QDir().mkpath(runtime) && QDir().mkpath(tmp));
        QCOMPARE(::chmod(QFile::encodeName(runtime).constData(), 0700), 0);
        AppProcess first = user.launch();
        first.setEnv(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        first.setEnv(QStringLiteral("TMPDIR"), tmp);
        first.start();
        QVERIFY(started(first));
        AppProcess second = user.launch();
        second.setEnv(QStringLiteral("XDG_RUNTIME_DIR"), shape == "unset" ? QString() : runtime);
        second.setEnv(QStringLiteral("TMPDIR"), tmp);
        if (shape == "screen")
            second.setEnv(QStringLiteral("DISPLAY"), qEnvironmentVariable("DISPLAY") + ".0");
        second.start({"orlune://auth?token=tok-second"});
        QVERIFY(handedOver(second, first));
        QVERIFY2(!first.output().contains("Cannot listen"), qPrintable(first.output()));
        first.verifyQuit();
    }

    // Another display of the same user (a second graphical session, a nested desktop) runs an
    // instance of its own beside the first, and a launch on either finds its own.
    void eachDisplayHasItsOwnInstance()
    {
        ORLUNE_REQUIRE_DESKTOP();
        QProcess xvfb;
        xvfb.start(QStringLiteral("Xvfb"), {"-displayfd", "1", "-screen", "0", "800x600x24", "-nolisten", "tcp"});
        if (!xvfb.waitForStarted(5000))
            QSKIP("no Xvfb for a second display");
        auto stopXvfb = qScopeGuard([&] {
            xvfb.terminate();
            xvfb.waitForFinished(AppProcess::kKillTimeoutMs);
        });
        QTRY_VERIFY_WITH_TIMEOUT(xvfb.canReadLine(), AppProcess::kStartTimeoutMs);
        const QString other = u':' + QString::fromLatin1(xvfb.readLine().trimmed());
        const OnboardedUser user;
        AppProcess first = user.launch();
        first.start();
        QVERIFY(started(first));
        AppProcess beside = user.launch();
        beside.setEnv(QStringLiteral("DISPLAY"), other);
        beside.start();
        QVERIFY(started(beside));
        QVERIFY(!beside.output().contains("Another instance is already running"));

        AppProcess later = user.launch();
        later.start({"orlune://auth?token=tok-first-display"});
        QVERIFY(handedOver(later, first));
        QVERIFY(!beside.output().contains("Received URL"));
        AppProcess laterThere = user.launch();
        laterThere.setEnv(QStringLiteral("DISPLAY"), other);
        laterThere.start({"orlune://auth?token=tok-other-display"});
        QVERIFY(handedOver(laterThere, beside));
        beside.verifyQuit();
        first.verifyQuit();
    }

    // Run from its build folder, the program makes the desktop hand it the browser's sign-in
    // link: the desktop's opener starts a second launch, which passes the link to the first.
    void desktopOpenerHandsTheSignInLinkToTheRunningInstance()
    {
        ORLUNE_REQUIRE_DESKTOP();
        const QString xdgOpen = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
        if (xdgOpen.isEmpty())
            QSKIP("the desktop has no xdg-open");
        const OnboardedUser user;
        AppProcess app = user.launch();
        // Only this test's folders are looked at (no other copy installed on the machine).
        app.setEnv(QStringLiteral("XDG_DATA_DIRS"), user.root.path() + QStringLiteral("/system"));
        app.start();
        QVERIFY2(app.waitFor("[App] ✅ orlune: links now open this program"), qPrintable(app.output()));
        QVERIFY(app.waitFor("[App] ========== APP STARTED =========="));

        QProcess opener;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), user.root.path() + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), user.root.path() + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_DATA_DIRS"), user.root.path() + QStringLiteral("/system"));
        env.insert(QStringLiteral("ORLUNE_INSTANCE_KEY"), user.key);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.remove(QStringLiteral("XDG_CURRENT_DESKTOP"));
        opener.setProcessEnvironment(env);
        opener.setProcessChannelMode(QProcess::MergedChannels);
        opener.start(xdgOpen, {QStringLiteral("orlune://auth?token=tok-from-the-browser")});
        QVERIFY(opener.waitForFinished(20000));
        QVERIFY2(opener.exitCode() == 0, opener.readAll().constData());
        QVERIFY2(app.waitFor("[Auth] 📥 Received URL via Apple Event: orlune://auth"), qPrintable(app.output()));
        QVERIFY(!app.output().contains("tok-from-the-browser"));

        // The next launch finds the entry it wrote and leaves it.
        app.verifyQuit();
        AppProcess again(QStringLiteral(ORLUNE_BINARY), user.root.path(), AppProcess::uniqueInstanceKey());
        again.setEnv(QStringLiteral("XDG_DATA_DIRS"), user.root.path() + QStringLiteral("/system"));
        again.start();
        QVERIFY2(again.waitFor("[App] orlune: links open this program (orlune-url-handler.desktop)"),
                 qPrintable(again.output()));
        again.verifyQuit();
    }

    void settingsSurviveRestartWithTheirTypes()
    {
        ORLUNE_REQUIRE_DESKTOP();
        QTemporaryDir root;
        const QByteArray seeded =
            "{\"hasCompletedOnboarding\": true, \"lastOnboardingVersion\": \"" ORLUNE_VERSION
            "\","
            R"( "hotkeyKeyCode": 61, "hotkeyModifiers": 262144, "enableAIPolish": true, "whisperTemperature": 0.25,
                "defaultProfile": "专业", "hidMappings": {"$data": "W3siaWQiOiI2Rjk2MTlGRi04Qjg2LUQwMTEtQjQyRC0wMEMwNEZDOTY0RkYiLCJkZXZpY2VOYW1lIjoiUGFkIiwidmVuZG9ySUQiOjE0NTIsInByb2R1Y3RJRCI6NTkxLCJzb3VyY2VVc2FnZVBhZ2UiOjcsInNvdXJjZVVzYWdlIjo1OCwic291cmNlS2V5TmFtZSI6IkYxIiwidGFyZ2V0S2V5Q29kZSI6NTh9XQ=="},
                "appProfileMapping": {"com.example.mail": "professional"}, "orlune_device_id": "DEVICE-1"})";
        seed(root.path(), seeded);
        for (int run = 0; run < 2; ++run) {
            AppProcess app(QStringLiteral(ORLUNE_BINARY), root.path(), AppProcess::uniqueInstanceKey());
            app.start();
            QVERIFY2(app.waitFor("[App] AI Polish: ON"), qPrintable(app.output()));  // the bool was read as such
            app.verifyQuit();
        }
        const QJsonObject o = readDefaults(root.path());
        QCOMPARE(o.value("hotkeyKeyCode"), QJsonValue(61));
        QCOMPARE(o.value("hotkeyModifiers"), QJsonValue(262144));
        QCOMPARE(o.value("enableAIPolish"), QJsonValue(true));
        QCOMPARE(o.value("whisperTemperature"), QJsonValue(0.25));
        QCOMPARE(o.value("defaultProfile"), QJsonValue("professional"));  // migrated once
        QCOMPARE(
            o.value("hidMappings").toObject().value("$data"),
            QJsonValue(
                "W3siaWQiOiI2Rjk2MTlGRi04Qjg2LUQwMTEtQjQyRC0wMEMwNEZDOTY0RkYiLCJkZXZpY2VOYW1lIjoiUGFkIiwidmVuZG9ySUQiOjE0NTIsInByb2R1Y3RJRCI6NTkxLCJzb3VyY2VVc2FnZVBhZ2UiOjcsInNvdXJjZVVzYWdlIjo1OCwic291cmNlS2V5TmFtZSI6IkYxIiwidGFyZ2V0S2V5Q29kZSI6NTh9XQ=="));
        QCOMPARE(o.value("appProfileMapping").toObject().value("com.example.mail"), QJsonValue("professional"));
        QCOMPARE(o.value("orlune_device_id"), QJsonValue("DEVICE-1"));
        QCOMPARE(o.value("migration_v2_completed"), QJsonValue(true));
    }

    // A closed terminal or session ends the process with SIGHUP: the same orderly quit.
    void signalRunsTheQuitPathAndFlushesPendingSave_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<QString>("name");
        QTest::newRow("SIGTERM") << int(SIGTERM) << "SIGTERM";
        QTest::newRow("SIGHUP") << int(SIGHUP) << "SIGHUP";
    }
    void signalRunsTheQuitPathAndFlushesPendingSave()
    {
        ORLUNE_REQUIRE_DESKTOP();
        QFETCH(int, signal);
        QFETCH(QString, name);
        QTemporaryDir root;
        seed(root.path(), kOnboarded);
        AppProcess app(QStringLiteral(ORLUNE_PROBE), root.path(), AppProcess::uniqueInstanceKey());
        app.setEnv("ORLUNE_PROBE_TRIGGER_WORD", "flushedOnTerm");
        // Sent by the process itself right after the change: from here the signal could come
        // after the 0.1 s debounce on a loaded machine, and there would be nothing pending.
        app.setEnv("ORLUNE_PROBE_RAISE", QString::number(signal));
        app.start();
        QVERIFY2(app.waitForExit(), qPrintable(app.output()));
        app.verifyQuit(AppProcess::kExitTimeoutMs, signal);
        QVERIFY(app.output().contains("[Probe] changed"));
        QVERIFY(app.output().contains(QStringLiteral("[App] Received %1 - quitting").arg(name).toUtf8()));
        QVERIFY(app.output().contains("[App] Pending settings written before quitting"));
        QCOMPARE(readDefaults(root.path()).value("triggerWord"), QJsonValue("flushedOnTerm"));
    }
};

QTEST_GUILESS_MAIN(TestAppDesktop)
#include "tst_app_desktop.moc"
