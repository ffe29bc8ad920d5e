#include "LogRecorder.h"
#include "TestEnv.h"

#include "platform/SingleInstance.h"

#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>
#include <QtTest>

#include <memory>
#include <optional>

#include <algorithm>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
QString uniqueKey()
{
    return "orlune-si-" + QUuid::createUuid().toString(QUuid::Id128).left(12);
}

// Sends raw bytes the way any local peer could.
void sendRaw(const QString& path, const QByteArray& bytes)
{
    QLocalSocket s;
    s.connectToServer(path);
    QVERIFY(s.waitForConnected(1000));
    s.write(bytes);
    s.waitForBytesWritten(1000);
    s.disconnectFromServer();
}

constexpr uid_t kOtherUser = 65534;  // "nobody"
// Bounds the forked helper, so a test that goes wrong cannot leave it behind.
constexpr unsigned kHelperLifetimeSeconds = 10;

// Runs `body` in a child process that has become another user after `beforeDrop` ran as root;
// returns what the child wrote to its pipe (first byte: ready mark). Only plain system calls
// run in the child.
struct OtherUserHelper {
    pid_t pid = -1;
    int fromChild = -1;
    template <typename Before, typename Body>
    bool start(Before beforeDrop, Body body)
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return false;
        pid = ::fork();
        if (pid == 0) {
            ::close(fds[0]);
            ::alarm(kHelperLifetimeSeconds);
            const int kept = beforeDrop();
            if (kept < 0 || ::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0)
                ::_exit(2);
            body(kept, fds[1]);
            ::_exit(0);
        }
        ::close(fds[1]);
        fromChild = fds[0];
        return pid > 0;
    }
    QByteArray readAll()
    {
        QByteArray out;
        char buf[256];
        ssize_t n;
        while ((n = ::read(fromChild, buf, sizeof buf)) > 0)
            out.append(buf, n);
        return out;
    }
    int finish()
    {
        int status = 0;
        ::close(fromChild);
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

// A later launch, run on a thread of its own as it would run in a process of its own: its
// hand-over waits for the running instance (on this thread) to read the line and answer.
SingleInstance::Role claimFromAnotherLaunch(const QString& key, const QString& url)
{
    QFuture<SingleInstance::Role> launch = QtConcurrent::run([key, url] {
        std::unique_ptr<SingleInstance> s(SingleInstance::create(key));
        return s->claim(url);
    });
    // Bounded by the launch's own hand-over deadline.
    while (!launch.isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return launch.result();
}

// Where a launch with this key listens first in this environment.
QString socketPathOf(const QString& key)
{
    return std::unique_ptr<SingleInstance>(SingleInstance::create(key))->socketPath();
}

// The socket's file name in every folder (the key and the display), found with a private
// runtime folder of its own.
QString socketNameOf(const QString& key)
{
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    const QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    const QString name = QFileInfo(socketPathOf(key)).fileName();
    qputenv("XDG_RUNTIME_DIR", saved);
    return name;
}

sockaddr_un addressOf(const QByteArray& path)
{
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    qstrncpy(a.sun_path, path.constData(), sizeof a.sun_path);
    return a;
}

// What stands for the system's temporary folder in this run, so that no case meets the real one.
QString g_systemTemp;

// No session runtime folder, the system's temporary folder and the cache folder given, for one
// test; TMPDIR points elsewhere, as it must not matter.
struct FallbackEnv {
    QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR"), savedTmp = qgetenv("TMPDIR"),
               savedCache = qgetenv("XDG_CACHE_HOME");
    QTemporaryDir ownTmp;
    FallbackEnv(const QString& systemTemp, const QString& cache)
    {
        qunsetenv("XDG_RUNTIME_DIR");
        qputenv("TMPDIR", QFile::encodeName(ownTmp.path()));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(cache));
        SingleInstance::setSystemTempFolderForTesting(systemTemp);
    }
    ~FallbackEnv()
    {
        qputenv("XDG_RUNTIME_DIR", savedRuntime);
        qputenv("TMPDIR", savedTmp);
        qputenv("XDG_CACHE_HOME", savedCache);
        SingleInstance::setSystemTempFolderForTesting(g_systemTemp);
    }
};

// What was logged, for one test, from any thread; the lines still reach QTest's own handler.
std::optional<LogRecorder> g_log;
struct LogCapture {
    LogCapture() { g_log.emplace(); }
    ~LogCapture() { g_log.reset(); }
};

// The soft limit of open files, for one test.
struct FileLimit {
    rlimit saved{};
    explicit FileLimit(rlim_t soft)
    {
        ::getrlimit(RLIMIT_NOFILE, &saved);
        const rlimit lower{std::min(soft, saved.rlim_max), saved.rlim_max};
        ::setrlimit(RLIMIT_NOFILE, &lower);
    }
    ~FileLimit() { ::setrlimit(RLIMIT_NOFILE, &saved); }
};

// Fills the table of open files (the descriptors go to `filler`), then has a child process
// connect to `rawPath` with the few its own copy frees: the server's accept then finds no
// descriptor left. The child says through `connected` whether it connected.
void fillTableAndConnect(std::vector<int>& filler, const int connected[2], const QByteArray& rawPath)
{
    const int base = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    QVERIFY(base >= 0);
    filler.push_back(base);
    while (true) {
        const int fd = ::dup(base);
        if (fd < 0)
            break;
        filler.push_back(fd);
    }
    QCOMPARE(errno, EMFILE);
    const pid_t peer = ::fork();
    if (peer == 0) {
        ::alarm(kHelperLifetimeSeconds);
        for (int i = 1; i <= 4; ++i)  // its copy of the full table leaves it none either
            ::close(filler[filler.size() - i]);
        const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
        const sockaddr_un a = addressOf(rawPath);
        const bool ok = ::connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
        if (::write(connected[1], ok ? "C" : "F", 1) != 1)
            ::_exit(5);
        ::_exit(0);
    }
    char mark = 0;
    QCOMPARE(::read(connected[0], &mark, 1), ssize_t(1));
    int status = 0;
    ::waitpid(peer, &status, 0);
    QCOMPARE(mark, 'C');
}
// The table of open files used up while a child connects (fillTableAndConnect). free() gives
// the descriptors back; so does the destructor, also when a check failed, and it closes the pipe.
struct FullFileTable {
    int connected[2] = {-1, -1};
    std::vector<int> filler;
    void fill(const QByteArray& rawPath)
    {
        QCOMPARE(::pipe(connected), 0);
        fillTableAndConnect(filler, connected, rawPath);
    }
    void free()
    {
        for (int fd : filler)
            ::close(fd);
        filler.clear();
    }
    ~FullFileTable()
    {
        free();
        for (int fd : connected)
            if (fd >= 0)
                ::close(fd);
    }
};
}  // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // A private runtime folder, as the session gives one.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
        g_systemTemp = m_systemTemp.path();
        SingleInstance::setSystemTempFolderForTesting(g_systemTemp);
    }

    void cleanupTestCase() { SingleInstance::setSystemTempFolderForTesting({}); }

    // A launch with no runtime folder, no session bus and a TMPDIR of its own (a cron job, a
    // launcher that cleans the environment) still finds the instance and hands over.
    void launchWithACleanedEnvironmentFindsTheInstance()
    {
        QTemporaryDir firstTmp, laterTmp, laterCache;
        const QString key = uniqueKey();
        const QByteArray savedTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(firstTmp.path()));
        std::unique_ptr<SingleInstance> first(SingleInstance::create(key));
        QCOMPARE(first->claim({}), SingleInstance::Role::primary);
        QSignalSpy urls(first.get(), &SingleInstance::urlReceived);
        const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR"), savedBus = qgetenv("DBUS_SESSION_BUS_ADDRESS"),
                         savedCache = qgetenv("XDG_CACHE_HOME");
        auto restore = qScopeGuard([&] {
            qputenv("XDG_RUNTIME_DIR", savedRuntime);
            qputenv("DBUS_SESSION_BUS_ADDRESS", savedBus);
            qputenv("XDG_CACHE_HOME", savedCache);
            qputenv("TMPDIR", savedTmp);
        });
        qunsetenv("XDG_RUNTIME_DIR");
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        qputenv("TMPDIR", QFile::encodeName(laterTmp.path()));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(laterCache.path()));
        QCOMPARE(claimFromAnotherLaunch(key, "orlune://auth?token=stray"), SingleInstance::Role::secondary);
        QTRY_COMPARE(urls.count(), 1);
        // Nothing of the instance in the folders of that environment.
        QVERIFY(QDir(laterTmp.path()).isEmpty());
    }

    void acceptableMessages_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("sign-in URL") << QByteArray("orlune://auth?token=abc") << true;
        QTest::newRow("scheme in capitals") << QByteArray("ORLUNE://auth") << true;
        QTest::newRow("other scheme") << QByteArray("https://example.com") << false;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("control character") << QByteArray("orlune://auth\x01") << false;
        QTest::newRow("over-long") << QByteArray("orlune://auth?t=") + QByteArray(SingleInstance::kMaxMessageBytes, 'a')
                                   << false;
        QTest::newRow("at the bound") << QByteArray("orlune:") + QByteArray(SingleInstance::kMaxMessageBytes - 7, 'a')
                                      << true;
        QTest::newRow("invalid UTF-8") << QByteArray("orlune://auth?\xff\xfe") << false;
        QTest::newRow("dictation start") << QByteArray("--dictation start") << true;
        QTest::newRow("dictation stop") << QByteArray("--dictation stop") << true;
        QTest::newRow("dictation toggle") << QByteArray("--dictation toggle") << true;
        QTest::newRow("dictation, unknown verb") << QByteArray("--dictation quit") << false;
        QTest::newRow("dictation, verb with more") << QByteArray("--dictation start now") << false;
        QTest::newRow("dictation in capitals") << QByteArray("--DICTATION START") << false;
    }
    void acceptableMessages()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, accepted);
        QCOMPARE(SingleInstance::isAcceptableMessage(line), accepted);
    }

    void secondClaimHandsOverAndFirstReceives()
    {
        const QString key = uniqueKey();
        std::unique_ptr<SingleInstance> first(SingleInstance::create(key));
        QCOMPARE(first->claim({}), SingleInstance::Role::primary);
        QCOMPARE(QFileInfo(first->socketPath()).permissions() &
                     (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup | QFile::WriteGroup),
                 QFile::Permissions());
        QSignalSpy urls(first.get(), &SingleInstance::urlReceived);
        QSignalSpy activations(first.get(), &SingleInstance::activationRequested);
        QCOMPARE(claimFromAnotherLaunch(key, "orlune://auth?token=abc"), SingleInstance::Role::secondary);
        QTRY_COMPARE(urls.count(), 1);
        QCOMPARE(urls.first().first().toString(), QString("orlune://auth?token=abc"));
        QCOMPARE(claimFromAnotherLaunch(key, {}), SingleInstance::Role::secondary);
        QTRY_COMPARE(activations.count(), 1);
    }

    // What `orlune --dictation VERB` sends reaches the instance as a command, never as a URL
    // or an activation; with no instance it is refused, and the sender never becomes one.
    void dictationCommandIsHandedOver_data()
    {
        QTest::addColumn<QString>("verb");
        QTest::newRow("start") << "start";
        QTest::newRow("stop") << "stop";
        QTest::newRow("toggle") << "toggle";
    }
    void dictationCommandIsHandedOver()
    {
        QFETCH(QString, verb);
        const QString key = uniqueKey();
        {
            std::unique_ptr<SingleInstance> lone(SingleInstance::create(key));
            QVERIFY(!lone->send(QString::fromLatin1(SingleInstance::dictationCommand(verb))));
            QVERIFY(!QFileInfo::exists(lone->socketPath()));
        }
        std::unique_ptr<SingleInstance> first(SingleInstance::create(key));
        QCOMPARE(first->claim({}), SingleInstance::Role::primary);
        QSignalSpy commands(first.get(), &SingleInstance::dictationCommandReceived);
        QSignalSpy urls(first.get(), &SingleInstance::urlReceived);
        QSignalSpy activations(first.get(), &SingleInstance::activationRequested);
        QFuture<bool> sent = QtConcurrent::run([key, verb] {
            std::unique_ptr<SingleInstance> s(SingleInstance::create(key));
            return s->send(QString::fromLatin1(SingleInstance::dictationCommand(verb)));
        });
        while (!sent.isFinished())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QVERIFY(sent.result());
        QTRY_COMPARE(commands.count(), 1);
        QCOMPARE(commands.first().first().toString(), verb);
        QCOMPARE(urls.count(), 0);
        QCOMPARE(activations.count(), 0);
    }

    // A link cannot pass for a command, nor a command for a link.
    void dictationCommandIsNoURL()
    {
        const QString key = uniqueKey();
        std::unique_ptr<SingleInstance> first(SingleInstance::create(key));
        QCOMPARE(first->claim({}), SingleInstance::Role::primary);
        QSignalSpy commands(first.get(), &SingleInstance::dictationCommandReceived);
        QSignalSpy urls(first.get(), &SingleInstance::urlReceived);
        sendRaw(first->socketPath(), "orlune:--dictation start\n");
        sendRaw(first->socketPath(), "--dictation stop\n");
        QTRY_COMPARE(commands.count(), 1);
        QCOMPARE(commands.first().first().toString(), QString("stop"));
        QTRY_COMPARE(urls.count(), 1);
        QCOMPARE(urls.first().first().toString(), QString("orlune:--dictation start"));
    }

    void badMessagesAreDropped_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("other scheme") << QByteArray("file:///etc/passwd\n");
        QTest::newRow("endless line") << QByteArray(SingleInstance::kMaxMessageBytes * 2, 'o');
        QTest::newRow("control characters") << QByteArray("orlune://auth\x1b[2J\n");
        // Over the bound by a little, then a line feed: dropped whole, never cut to the bound.
        QTest::newRow("line over the bound")
            << QByteArray("orlune://auth?token=") + QByteArray(SingleInstance::kMaxMessageBytes + 105, 'a') + '\n';
        QTest::newRow("line feed one past the bound")
            << QByteArray("orlune:") + QByteArray(SingleInstance::kMaxMessageBytes - 6, 'a') + '\n';
    }
    void badMessagesAreDropped()
    {
        QFETCH(QByteArray, bytes);
        const QString key = uniqueKey();
        std::unique_ptr<SingleInstance> first(SingleInstance::create(key));
        QCOMPARE(first->claim({}), SingleInstance::Role::primary);
        QSignalSpy urls(first.get(), &SingleInstance::urlReceived);
        sendRaw(first->socketPath(), bytes);
        // A good message afterwards still arrives, and is the only one.
        sendRaw(first->socketPath(), "orlune://auth?token=ok\n");
        QTRY_COMPARE(urls.count(), 1);
        QCOMPARE(urls.first().first().toString(), QString("orlune://auth?token=ok"));
    }

    void lineAtTheBoundIsTaken()
    {
        const QString key = uniqueKey();
        std::unique_ptr<SingleInstance> first(SingleInstance::create(key));
        QCOMPARE(first->claim({}), SingleInstance::Role::primary);
        QSignalSpy urls(first.get(), &SingleInstance::urlReceived);
        const QByteArray line = QByteArray("orlune:") + QByteArray(SingleInstance::kMaxMessageBytes - 7, 'a');
        sendRaw(first->socketPath(), line + '\n');
        QTRY_COMPARE(urls.count(), 1);
        QCOMPARE(urls.first().first().toString().toUtf8(), line);
    }

    // Another process of this user holds the socket's name and never reads: the launch gives
    // up the hand-over at its deadline, starts, and takes the name over for the next launch.
    void holderThatNeverAnswersDoesNotStopTheLaunch()
    {
        const QString key = uniqueKey();
        const QByteArray path = QFile::encodeName(socketPathOf(key));
        int release[2], ready[2];
        QCOMPARE(::pipe(release), 0);
        QCOMPARE(::pipe(ready), 0);
        const pid_t holder = ::fork();
        if (holder == 0) {
            ::alarm(kHelperLifetimeSeconds);
            ::close(release[1]);
            ::close(ready[0]);
            const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
            const sockaddr_un a = addressOf(path);
            if (::bind(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 || ::listen(s, 8) != 0)
                ::_exit(3);
            if (::write(ready[1], "R", 1) != 1)
                ::_exit(5);
            char c;
            while (::read(release[0], &c, 1) > 0) {}
            ::_exit(0);
        }
        ::close(release[0]);
        ::close(ready[1]);
        auto reap = qScopeGuard([&] {
            ::close(release[1]);
            int status = 0;
            ::waitpid(holder, &status, 0);
        });
        char mark = 0;
        QCOMPARE(::read(ready[0], &mark, 1), ssize_t(1));
        ::close(ready[0]);

        std::unique_ptr<SingleInstance> launch(SingleInstance::create(key));
        QTest::ignoreMessage(QtWarningMsg,
                             "[App] ⚠️ The instance socket does not answer; starting this instance in its place");
        QCOMPARE(launch->claim("orlune://auth?token=abc"), SingleInstance::Role::primary);
        QSignalSpy urls(launch.get(), &SingleInstance::urlReceived);
        QCOMPARE(claimFromAnotherLaunch(key, "orlune://auth?token=next"), SingleInstance::Role::secondary);
        QTRY_COMPARE(urls.count(), 1);
        QCOMPARE(urls.first().first().toString(), QString("orlune://auth?token=next"));
    }

    // The running instance is alive but its thread does not answer (busy, or stopped): a later
    // launch must not start beside it, and the instance answers the next launch once it runs.
    void busyInstanceIsNotReplaced()
    {
        const QString key = uniqueKey();
        std::unique_ptr<SingleInstance> first(SingleInstance::create(key));
        QCOMPARE(first->claim({}), SingleInstance::Role::primary);
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^\\[App\\] ❌ Another instance is running but does "
                                                               "not answer \\(busy or stopped\\); not starting"));
        // This thread, the instance's, handles no event until the launch is over.
        QFuture<SingleInstance::Role> launch = QtConcurrent::run([key] {
            std::unique_ptr<SingleInstance> s(SingleInstance::create(key));
            return s->claim("orlune://auth?token=abc");
        });
        launch.waitForFinished();
        QCOMPARE(launch.result(), SingleInstance::Role::busy);
        QVERIFY(QFileInfo::exists(first->socketPath()));
        QSignalSpy urls(first.get(), &SingleInstance::urlReceived);
        QCOMPARE(claimFromAnotherLaunch(key, "orlune://auth?token=next"), SingleInstance::Role::secondary);
        // The refused launch's line may still be read once the instance runs: a sign-in then
        // completes late instead of never.
        QTRY_VERIFY(!urls.isEmpty() && urls.last().first().toString() == "orlune://auth?token=next");
        QVERIFY(urls.count() <= 2);
    }

    // The lock goes with the instance: a later launch is the instance then.
    void lockIsFreedWithTheInstance()
    {
        const QString key = uniqueKey();
        {
            std::unique_ptr<SingleInstance> first(SingleInstance::create(key));
            QCOMPARE(first->claim({}), SingleInstance::Role::primary);
        }
        std::unique_ptr<SingleInstance> next(SingleInstance::create(key));
        QCOMPARE(next->claim({}), SingleInstance::Role::primary);
        QCOMPARE(claimFromAnotherLaunch(key, {}), SingleInstance::Role::secondary);
    }

    void staleSocketFileIsReplaced()
    {
        const QString key = uniqueKey();
        QString path;
        {
            std::unique_ptr<SingleInstance> probe(SingleInstance::create(key));
            path = probe->socketPath();
        }
        QFile stale(path);
        QVERIFY(stale.open(QIODevice::WriteOnly));  // left by an instance that ended abruptly
        stale.close();
        std::unique_ptr<SingleInstance> first(SingleInstance::create(key));
        QCOMPARE(first->claim({}), SingleInstance::Role::primary);
    }

    // Without a session runtime folder the socket lives in a folder of our own in the temporary
    // folder, used only while it is a real, private folder of this user; else in one of our own
    // in the cache folder. With neither the launch refuses to run, rather than run unchecked.
    void fallbackFolderMustBePrivate_data()
    {
        QTest::addColumn<QString>("shape");
        QTest::addColumn<QString>("used");  // "temporary", "cache" or "none"
        QTest::newRow("absent: created private") << "absent"
                                                 << "temporary";
        QTest::newRow("ours and private") << "private"
                                          << "temporary";
        QTest::newRow("open to others") << "open"
                                        << "cache";
        QTest::newRow("a link to a private folder") << "link"
                                                    << "cache";
        QTest::newRow("another user's") << "foreign"
                                        << "cache";
        QTest::newRow("open to others, and so is the cache one") << "open+cache"
                                                                 << "none";
    }
    void fallbackFolderMustBePrivate()
    {
        QFETCH(QString, shape);
        QFETCH(QString, used);
        if (shape == "foreign" && ::getuid() != 0)
            QSKIP("making a folder of another user needs root");
        QTemporaryDir tmp, cacheHome;
        const FallbackEnv env(tmp.path(), cacheHome.path());
        const QString folder = tmp.path() + QStringLiteral("/orlune-%1").arg(::getuid());
        const QString cacheFolder = cacheHome.path() + "/orlune-instance";
        const QByteArray f = QFile::encodeName(folder);
        if (shape == "private" || shape.startsWith("open") || shape == "foreign") {
            QCOMPARE(::mkdir(f.constData(), 0700), 0);
            if (shape.startsWith("open"))
                QCOMPARE(::chmod(f.constData(), 0777), 0);
            if (shape == "foreign")
                QCOMPARE(::chown(f.constData(), kOtherUser, kOtherUser), 0);
        } else if (shape == "link") {
            QVERIFY(QDir(tmp.path()).mkdir("elsewhere"));
            QCOMPARE(::chmod(QFile::encodeName(tmp.path() + "/elsewhere").constData(), 0700), 0);
            QVERIFY(QFile::link(tmp.path() + "/elsewhere", folder));
        }
        if (shape == "open+cache") {
            QCOMPARE(::mkdir(QFile::encodeName(cacheFolder).constData(), 0777), 0);
            QCOMPARE(::chmod(QFile::encodeName(cacheFolder).constData(), 0777), 0);
        }
        // Whoever made a folder that is not ours listens there for a launch's URL.
        const QString key = uniqueKey();
        QLocalServer planted, plantedInCache;
        if (used != "temporary")
            QVERIFY(planted.listen(folder + "/" + socketNameOf(key)));
        if (used == "none")
            QVERIFY(plantedInCache.listen(cacheFolder + "/" + socketNameOf(key)));

        if (used != "temporary")
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("not a private folder of this user"));
        if (used == "none")
            QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("No private folder of this user"));
        std::unique_ptr<SingleInstance> first(SingleInstance::create(key));
        const SingleInstance::Role role = first->claim("orlune://auth?token=abc");
        if (used == "none") {
            QCOMPARE(role, SingleInstance::Role::refused);
            QVERIFY(first->socketPath().isEmpty());
        } else {
            QCOMPARE(role, SingleInstance::Role::primary);
            const QString where = used == "temporary" ? folder : cacheFolder;
            QCOMPARE(QFileInfo(first->socketPath()).absolutePath(), where);
            struct stat st {};
            QCOMPARE(::lstat(QFile::encodeName(where).constData(), &st), 0);
            QCOMPARE(st.st_mode & 07777, mode_t(0700));
            if (used != "temporary")
                QTest::ignoreMessage(QtWarningMsg, QRegularExpression("not a private folder of this user"));
            QCOMPARE(claimFromAnotherLaunch(key, {}), SingleInstance::Role::secondary);
        }
        QVERIFY(!planted.waitForNewConnection(0));
        QVERIFY(!plantedInCache.waitForNewConnection(0));
    }

    // The instance listens in the cache folder while the temporary one is taken; a later launch
    // that finds the temporary folder free again still finds the instance.
    void instanceInTheCacheFolderIsFoundOnceTheTemporaryOneIsFree()
    {
        QTemporaryDir tmp, cacheHome;
        const FallbackEnv env(tmp.path(), cacheHome.path());
        const QByteArray taken = QFile::encodeName(tmp.path() + QStringLiteral("/orlune-%1").arg(::getuid()));
        QCOMPARE(::mkdir(taken.constData(), 0700), 0);
        QCOMPARE(::chmod(taken.constData(), 0777), 0);
        const QString key = uniqueKey();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("not a private folder of this user"));
        std::unique_ptr<SingleInstance> first(SingleInstance::create(key));
        QCOMPARE(first->claim({}), SingleInstance::Role::primary);
        QVERIFY(first->socketPath().startsWith(cacheHome.path()));
        QCOMPARE(::rmdir(taken.constData()), 0);
        QSignalSpy urls(first.get(), &SingleInstance::urlReceived);
        QCOMPARE(claimFromAnotherLaunch(key, "orlune://auth?token=next"), SingleInstance::Role::secondary);
        QTRY_COMPARE(urls.count(), 1);
    }

    // 1,100 idle connections from another process, with the common limit of 1,024 open files:
    // the instance keeps at most kMaxPeers of them and a later launch still hands over.
    void floodOfIdleConnectionsDoesNotStopTheHandOver()
    {
        const QString key = uniqueKey();
        std::unique_ptr<SingleInstance> first(SingleInstance::create(key));
        QCOMPARE(first->claim({}), SingleInstance::Role::primary);
        const FileLimit limit(1024);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("connections to the instance socket at once"));
        QSignalSpy urls(first.get(), &SingleInstance::urlReceived);
        const QByteArray path = QFile::encodeName(first->socketPath());
        int release[2], report[2];
        QCOMPARE(::pipe(release), 0);
        QCOMPARE(::pipe2(report, O_NONBLOCK), 0);
        const pid_t flooder = ::fork();
        if (flooder == 0) {
            ::alarm(kHelperLifetimeSeconds * 3);
            ::close(release[1]);
            ::close(report[0]);
            const rlimit room{4096, 4096};
            ::setrlimit(RLIMIT_NOFILE, &room);
            int open = 0;
            for (int i = 0; i < 1100; ++i) {
                const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
                const sockaddr_un a = addressOf(path);
                if (s >= 0 && ::connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0)
                    ++open;
            }
            const QByteArray count = QByteArray::number(open) + '\n';
            if (::write(report[1], count.constData(), size_t(count.size())) != count.size())
                ::_exit(5);
            char c;
            while (::read(release[0], &c, 1) > 0) {}
            ::_exit(0);
        }
        ::close(release[0]);
        ::close(report[1]);
        auto reap = qScopeGuard([&] {
            ::close(release[1]);
            ::close(report[0]);
            int status = 0;
            ::waitpid(flooder, &status, 0);
        });
        // The instance accepts while the flooder connects.
        QByteArray opened;
        const auto reported = [&] {
            char buf[32];
            const ssize_t n = ::read(report[0], buf, sizeof buf);
            if (n > 0)
                opened.append(buf, n);
            return opened.endsWith('\n');
        };
        QTRY_VERIFY_WITH_TIMEOUT(reported(), 20000);
        QCOMPARE(opened.trimmed().toInt(), 1100);
        QVERIFY(first->peerCount() <= SingleInstance::kMaxPeers);
        QCOMPARE(claimFromAnotherLaunch(key, "orlune://auth?token=through"), SingleInstance::Role::secondary);
        QTRY_COMPARE(urls.count(), 1);
        QCOMPARE(urls.first().first().toString(), QString("orlune://auth?token=through"));
    }

    // When accept fails (here: no descriptor left) Qt closes the server and removes its file;
    // the instance listens again as soon as it can, and a later launch hands over.
    void serverListensAgainAfterAcceptFails()
    {
        const LogCapture capture;
        const QString key = uniqueKey();
        std::unique_ptr<SingleInstance> first(SingleInstance::create(key));
        QCOMPARE(first->claim({}), SingleInstance::Role::primary);
        const QString path = first->socketPath();
        const QByteArray rawPath = QFile::encodeName(path);
        FullFileTable table;
        {
            const FileLimit limit(1024);
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("instance socket stopped listening"));
            table.fill(rawPath);
            if (QTest::currentTestFailed())
                return;
            // The pending connection makes the server try to accept, with no descriptor left;
            // the descriptor its close frees is enough to listen again.
            QTRY_VERIFY_WITH_TIMEOUT(g_log->contains("[App] ✅ Listening again on the instance socket"), 5000);
            table.free();
        }
        QVERIFY(QFileInfo::exists(path));
        QSignalSpy activations(first.get(), &SingleInstance::activationRequested);
        QCOMPARE(claimFromAnotherLaunch(key, {}), SingleInstance::Role::secondary);
        QTRY_COMPARE(activations.count(), 1);
    }

    // The server stops (accept fails) and listening again fails too, here because something
    // that is no socket holds the name: the instance tries again with a doubling delay, logging
    // each try, and listens once the name is free; a later launch then hands over.
    void serverKeepsTryingToListenAgainWithABackoff()
    {
        const LogCapture capture;
        const QString key = uniqueKey();
        std::unique_ptr<SingleInstance> first(SingleInstance::create(key));
        QCOMPARE(first->claim({}), SingleInstance::Role::primary);
        const QString path = first->socketPath();
        const QByteArray rawPath = QFile::encodeName(path);
        const auto triedWith = [](int delayMs) {
            const QStringList lines = g_log->lines();
            return std::any_of(lines.cbegin(), lines.cend(), [delayMs](const QString& line) {
                return line.startsWith("[App] ⚠️ Cannot listen on the instance socket yet:") &&
                       line.endsWith(QStringLiteral("trying again in %1 ms").arg(delayMs));
            });
        };
        FullFileTable table;
        {
            const FileLimit limit(1024);
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("instance socket stopped listening"));
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("socket yet: .* trying again in 50 ms$"));
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("socket yet: .* trying again in 100 ms$"));
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("socket yet: .* trying again in 200 ms$"));
            table.fill(rawPath);
            if (QTest::currentTestFailed())
                return;
            // The connection waits to be accepted; the name now belongs to a folder, which
            // neither Qt's close nor removeServer() takes away, so listening there fails.
            QCOMPARE(::unlink(rawPath.constData()), 0);
            QCOMPARE(::mkdir(rawPath.constData(), 0700), 0);
            QTRY_VERIFY_WITH_TIMEOUT(triedWith(200), 10000);
            QVERIFY(triedWith(50) && triedWith(100));
            QVERIFY(!g_log->contains("[App] ✅ Listening again on the instance socket"));
            table.free();
        }
        // Free again: the next try listens.
        QCOMPARE(::rmdir(rawPath.constData()), 0);
        QTRY_VERIFY_WITH_TIMEOUT(g_log->contains("[App] ✅ Listening again on the instance socket"), 15000);
        QSignalSpy activations(first.get(), &SingleInstance::activationRequested);
        QCOMPARE(claimFromAnotherLaunch(key, {}), SingleInstance::Role::secondary);
        QTRY_COMPARE(activations.count(), 1);
    }

    // A socket of our name held by another user gets no URL: the launch checks who listens.
    void listenerOfAnotherUserGetsNothing()
    {
        if (::getuid() != 0)
            QSKIP("acting as another user needs root");
        const QString key = uniqueKey();
        const QByteArray path = QFile::encodeName(socketPathOf(key));
        OtherUserHelper helper;
        QVERIFY(helper.start(
            [&] {
                const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
                const sockaddr_un a = addressOf(path);
                return ::bind(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0 ? s : -1;
            },
            [](int s, int out) {
                // listen() records the credentials the connecting side sees: this user's.
                if (::listen(s, 1) != 0)
                    ::_exit(3);
                if (::write(out, "R", 1) != 1)
                    ::_exit(5);
                const int c = ::accept(s, nullptr, nullptr);
                char buf[256];
                ssize_t n;
                while (c >= 0 && (n = ::read(c, buf, sizeof buf)) > 0)
                    if (::write(out, buf, size_t(n)) != n)
                        ::_exit(5);
            }));
        char ready = 0;
        QCOMPARE(::read(helper.fromChild, &ready, 1), ssize_t(1));
        std::unique_ptr<SingleInstance> launch(SingleInstance::create(key));
        QTest::ignoreMessage(QtWarningMsg,
                             "[App] ⚠️ The instance socket is held by another user; nothing handed over");
        QVERIFY(launch->claim("orlune://auth?token=abc") != SingleInstance::Role::secondary);
        launch.reset();
        QCOMPARE(helper.readAll(), QByteArray());
        QCOMPARE(helper.finish(), 0);
    }

    // The running instance takes nothing from a peer that is another user.
    void peerOfAnotherUserIsDropped()
    {
        if (::getuid() != 0)
            QSKIP("acting as another user needs root");
        const QString key = uniqueKey();
        std::unique_ptr<SingleInstance> first(SingleInstance::create(key));
        QCOMPARE(first->claim({}), SingleInstance::Role::primary);
        QSignalSpy urls(first.get(), &SingleInstance::urlReceived);
        const QByteArray path = QFile::encodeName(first->socketPath());
        // Let the other user reach the socket at all (through an open handle, past the private
        // folder), so that only the credential check stands in the way.
        QCOMPARE(::chmod(path.constData(), 0777), 0);
        OtherUserHelper helper;
        QVERIFY(helper.start([&] { return ::open(path.constData(), O_PATH); },
                             [](int handle, int out) {
                                 const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
                                 const sockaddr_un a =
                                     addressOf(QByteArray("/proc/self/fd/") + QByteArray::number(handle));
                                 if (::connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0)
                                     ::_exit(4);
                                 const char line[] = "orlune://auth?token=theirs\n";
                                 if (::write(s, line, sizeof line - 1) < 0 || ::write(out, "C", 1) != 1)
                                     ::_exit(5);
                                 ::close(s);
                             }));
        QCOMPARE(helper.readAll(), QByteArray("C"));
        QCOMPARE(helper.finish(), 0);
        QTest::ignoreMessage(QtWarningMsg, "[App] ⚠️ Dropped a connection from another user");
        sendRaw(first->socketPath(), "orlune://auth?token=ours\n");
        QTRY_COMPARE(urls.count(), 1);
        QCOMPARE(urls.first().first().toString(), QString("orlune://auth?token=ours"));
    }

private:
    QTemporaryDir m_runtime;
    QTemporaryDir m_systemTemp;
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_single_instance.moc"
