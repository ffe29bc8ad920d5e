#include "core/Log.h"
#include "platform/SingleInstance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QChildEvent>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

namespace {

// Enough to tell the displays of one machine apart.
constexpr int kDisplayTagChars = 12;

// Both ends check, since the hand-over may carry a sign-in URL.
bool peerIsSameUser(qintptr fd)
{
    struct ucred cred {};
    socklen_t len = sizeof(cred);
    if (fd < 0 || getsockopt(int(fd), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return false;
    return cred.uid == getuid();
}

enum class Folder { absent, ours, notOurs };

// Ours: not a link, owned by this user, closed to everyone else.
Folder folderState(const QByteArray& path)
{
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0)
        return errno == ENOENT ? Folder::absent : Folder::notOurs;
    const bool ours = S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 07777) == 0700;
    return ours ? Folder::ours : Folder::notOurs;
}

// The system's temporary folder, whatever TMPDIR says: a launch with a TMPDIR of its own (a cron
// job, a launcher that cleans the environment) still meets the others there.
QString g_systemTempFolder;

QString systemTempFolder()
{
    return g_systemTempFolder.isEmpty() ? QStringLiteral(P_tmpdir) : g_systemTempFolder;
}

// Every private folder a launch of this user may meet the instance in, always in the same order.
// The instance listens in each of them, so a launch finds it whatever its environment tells it:
// the session's runtime folder where the variable is set, the same folder by its standard path
// where it is not (su, ssh and cron shells), our own fixed folder in the system's temporary
// folder, which every launch has. The cache folder is used too where that one is not private
// (made by another user, or open to others). Empty when none is private: its maker could read a
// launch's URL, or keep the check from ever finding the running instance.
QStringList runtimeDirs()
{
    QStringList dirs;
    const auto addIfOurs = [&dirs](const QString& path) {
        if (!path.isEmpty() && !dirs.contains(path) && folderState(QFile::encodeName(path)) == Folder::ours)
            dirs << path;
    };
    addIfOurs(qEnvironmentVariable("XDG_RUNTIME_DIR"));
    addIfOurs(QStringLiteral("/run/user/%1").arg(getuid()));
    // False when the folder is there but not ours alone.
    const auto consider = [&dirs](const QString& path, bool make) {
        const QByteArray name = QFile::encodeName(path);
        Folder state = folderState(name);
        if (state == Folder::absent && make && (::mkdir(name.constData(), 0700) == 0 || errno == EEXIST))
            state = folderState(name);
        if (state == Folder::ours && !dirs.contains(path))
            dirs << path;
        return state != Folder::notOurs;
    };
    const QString temporary = systemTempFolder() + QStringLiteral("/orlune-%1").arg(getuid());
    const bool temporaryUsable = consider(temporary, true);
    if (!temporaryUsable)
        qCWarning(lcPlatform).noquote() << "[App] ⚠️ The instance folder" << temporary
                                        << "is not a private folder of this user; using one in the cache folder";
    // Nobody else can make folders in this user's own cache folder. Made whenever the fixed
    // folder is refused, so that launches of the same user still meet in one place.
    const bool makeCache = !temporaryUsable || dirs.isEmpty();
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (!cache.isEmpty() && (!makeCache || QDir().mkpath(cache)))
        consider(cache + QStringLiteral("/orlune-instance"), makeCache);
    return dirs;
}

// The hotkey and the paste belong to one X display, so each display has an instance of its
// own: ":1", ":1.0" and "unix:1" name the same one.
QString displayTag()
{
    QString display = qEnvironmentVariable("DISPLAY");
    // A Wayland session without XWayland: its compositor's socket names the display.
    if (display.isEmpty() && qEnvironmentVariableIsSet("WAYLAND_DISPLAY"))
        return QString::fromLatin1(
            QCryptographicHash::hash("wayland:" + qgetenv("WAYLAND_DISPLAY"), QCryptographicHash::Sha256)
                .toHex()
                .left(kDisplayTagChars));
    const qsizetype colon = display.lastIndexOf(u':');
    if (colon >= 0) {
        QString host = display.left(colon);
        QString number = display.mid(colon + 1).section(u'.', 0, 0);
        if (host == QLatin1String("unix"))
            host.clear();
        display = host + u':' + number;
    }
    return QString::fromLatin1(
        QCryptographicHash::hash(display.toUtf8(), QCryptographicHash::Sha256).toHex().left(kDisplayTagChars));
}

// The lock file beside a socket. An instance holds it from its claim until the process ends (the
// system drops it then, also after a kill), so a launch can tell an instance that is only busy
// from the file of one that died.
QByteArray lockPathFor(const QString& socketPath)
{
    QString path = socketPath;
    if (path.endsWith(QLatin1String(".sock")))
        path.chop(5);
    return QFile::encodeName(path + QStringLiteral(".lock"));
}

// The lock taken for this process, or -1 when another process holds it (or the file cannot be
// opened: then nothing can hold it either, and `held` stays false).
int takeLock(const QByteArray& path, bool* held)
{
    *held = false;
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        return fd;
    *held = errno == EWOULDBLOCK;
    ::close(fd);
    return -1;
}

// Qt closes a server whose accept fails (no descriptor left, say) and removes its socket file;
// the only trace is the socket notifier it drops.
class InstanceServer final : public QLocalServer {
public:
    using QLocalServer::QLocalServer;
    std::function<void()> onStopped;

protected:
    void childEvent(QChildEvent* event) override
    {
        QLocalServer::childEvent(event);
        if (event->removed() && !isListening() && onStopped)
            QMetaObject::invokeMethod(this, onStopped, Qt::QueuedConnection);
    }
};

// Where one folder's socket is reached. A Unix address holds 107 bytes of path, less what Qt
// needs for the temporary name it binds first, so the socket is always reached through this
// process's descriptor of its folder: a short address whatever the folder's path.
struct Place {
    QString socketPath;  // the real one, for messages and tests
    QString address;  // what is listened at and connected to
    QByteArray lockPath;
    int dirFd = -1;
    int lockFd = -1;
    QPointer<InstanceServer> server;
    bool relistening = false;
    int relistenDelayMs = 0;
};

Place placeIn(const QString& dir, const QString& name)
{
    Place place;
    place.socketPath = dir + QLatin1Char('/') + name + QStringLiteral(".sock");
    place.address = place.socketPath;
    place.lockPath = lockPathFor(place.socketPath);
    place.dirFd = ::open(QFile::encodeName(dir).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (place.dirFd >= 0)
        place.address = QStringLiteral("/proc/self/fd/%1/%2.sock").arg(place.dirFd).arg(name);
    return place;
}

class LocalSocketSingleInstance final : public SingleInstance {
public:
    LocalSocketSingleInstance(const QString& key, QObject* parent) : SingleInstance(parent)
    {
        const QString name = key + QLatin1Char('-') + displayTag();
        for (const QString& dir : runtimeDirs())
            m_places.push_back(placeIn(dir, name));
    }

    ~LocalSocketSingleInstance() override
    {
        for (Place& place : m_places) {
            if (place.server) {
                place.server->onStopped = nullptr;
                // Removes the socket file while the descriptor it may be reached through is open.
                delete place.server;
            }
            if (place.lockFd >= 0)
                ::close(place.lockFd);
            if (place.dirFd >= 0)
                ::close(place.dirFd);
        }
    }

    bool send(const QString& line) override
    {
        for (const Place& place : m_places)
            if (handOver(place.address, line) == HandOver::done)
                return true;
        return false;
    }

    QString socketPath() const override { return m_places.empty() ? QString() : m_places.front().socketPath; }
    int peerCount() const override { return int(m_peers.size()); }

    Role claim(const QString& url) override
    {
        if (isListening())
            return Role::primary;
        if (m_places.empty()) {
            qCCritical(lcPlatform).noquote()
                << "[App] ❌ No private folder of this user for the instance socket (runtime, temporary and "
                   "cache folders are all open to others); not starting, so as not to run twice";
            return Role::refused;
        }
        // Every launch takes the locks in the same order, so two launches never wait on each other.
        for (Place& place : m_places) {
            if (place.lockFd >= 0)
                continue;
            if (const std::optional<Role> role = claimLock(place, url))
                return releaseLocks(*role);
        }
        // From here no live instance holds any of the locks: whatever answers is no instance.
        for (Place& place : m_places) {
            const HandOver answer = handOver(place.address, url);
            if (answer == HandOver::done)
                return releaseLocks(Role::secondary);
            if (!listen(place, answer == HandOver::unanswered, url))
                return releaseLocks(Role::secondary);
        }
        if (!isListening())
            return releaseLocks(Role::failed);
        return Role::primary;
    }

private:
    // A listener on this machine answers a connect at once.
    static constexpr int kProbeTimeoutMs = 100;
    // Between a launch's lock and its listen, a later launch looks again this often.
    static constexpr int kListenPollMs = 20;

    bool isListening() const
    {
        return std::any_of(m_places.begin(), m_places.end(),
                           [](const Place& p) { return p.server && p.server->isListening(); });
    }

    // Takes the place's lock, or settles the launch with the instance that holds it: hands over,
    // or refuses when it does not answer. None once the lock is ours.
    std::optional<Role> claimLock(Place& place, const QString& url)
    {
        // The holder may be a launch that has not listened yet: it does within its own
        // hand-over deadline.
        const QDeadlineTimer deadline(2 * kHandOverTimeoutMs);
        for (;;) {
            bool held = false;
            place.lockFd = takeLock(place.lockPath, &held);
            if (place.lockFd >= 0 || !held)
                return std::nullopt;
            const HandOver answer = handOver(place.address, url);
            if (answer == HandOver::done)
                return Role::secondary;
            if (answer == HandOver::unanswered || deadline.hasExpired())
                return refuseBusy();
            QThread::msleep(kListenPollMs);
        }
    }

    // False when another launch won the place in between and took the URL.
    bool listen(Place& place, bool unanswered, const QString& url)
    {
        place.server = new InstanceServer(this);
        place.server->setSocketOptions(QLocalServer::UserAccessOption);
        // Taken at once below; this only bounds what Qt queues if that ever lags.
        place.server->setMaxPendingConnections(kMaxPeers);
        if (unanswered) {
            // A hung name holder: take over so the next launch finds one that answers.
            qCWarning(lcPlatform).noquote()
                << "[App] ⚠️ The instance socket does not answer; starting this instance in its place";
            QLocalServer::removeServer(place.address);
        }
        if (!place.server->listen(place.address)) {
            // A stale socket file from an instance that died.
            QLocalServer::removeServer(place.address);
            if (!place.server->listen(place.address)) {
                if (handOver(place.address, url) == HandOver::done)
                    return false;
                // A launch that finds only this folder must not meet a lock with nobody listening.
                qCWarning(lcPlatform).noquote() << "[App] ❌ Cannot listen on the instance socket" << place.socketPath
                                                << ":" << place.server->errorString();
                delete place.server;
                if (place.lockFd >= 0)
                    ::close(place.lockFd);
                place.lockFd = -1;
                return true;
            }
        }
        InstanceServer* server = place.server;
        connect(server, &QLocalServer::newConnection, this, [this, server]() {
            while (QLocalSocket* peer = server->nextPendingConnection())
                accept(peer);
        });
        server->onStopped = [this, server] {
            for (Place& p : m_places) {
                // Peers that go while it is closed report too; one chain of tries is enough.
                if (p.server == server && !p.relistening) {
                    p.relistening = true;
                    serverStopped(p);
                }
            }
        };
        return true;
    }

    Role releaseLocks(Role role)
    {
        for (Place& place : m_places) {
            if (place.lockFd >= 0)
                ::close(place.lockFd);
            place.lockFd = -1;
        }
        return role;
    }

    static Role refuseBusy()
    {
        // Both would type every dictation once the running one wakes up.
        qCCritical(lcPlatform).noquote()
            << "[App] ❌ Another instance is running but does not answer (busy or stopped); not starting a "
               "second one. Try again once it responds, or end it first.";
        return Role::busy;
    }

    enum class HandOver {
        done,
        nobody,  // includes another user listening
        unanswered,
    };

    // One deadline for the whole hand-over bounds how long a socket holder delays a launch.
    HandOver handOver(const QString& path, const QString& url)
    {
        const QDeadlineTimer deadline(kHandOverTimeoutMs);
        QLocalSocket socket;
        socket.connectToServer(path);
        if (!socket.waitForConnected(int(deadline.remainingTime())))
            return HandOver::nobody;
        if (!peerIsSameUser(socket.socketDescriptor())) {
            qCWarning(lcPlatform).noquote()
                << "[App] ⚠️ The instance socket is held by another user; nothing handed over";
            socket.abort();
            return HandOver::nobody;
        }
        QByteArray line = url.toUtf8();
        if (!url.isEmpty() && !isAcceptableMessage(line)) {
            qCWarning(lcPlatform).noquote()
                << "[App] ⚠️ The launch argument is no orlune: URL nor command; not handed over";
            line.clear();
        }
        socket.write(line + '\n');
        // The close is the answer; until then the line may sit unread.
        while (socket.state() == QLocalSocket::ConnectedState && !deadline.hasExpired()) {
            if (socket.bytesToWrite() > 0)
                socket.waitForBytesWritten(int(deadline.remainingTime()));
            else
                socket.waitForReadyRead(int(deadline.remainingTime()));
            socket.readAll();
        }
        if (socket.state() == QLocalSocket::ConnectedState) {
            socket.abort();
            return HandOver::unanswered;
        }
        return HandOver::done;
    }

    void accept(QLocalSocket* peer)
    {
        if (!peerIsSameUser(peer->socketDescriptor())) {
            qCWarning(lcPlatform).noquote() << "[App] ⚠️ Dropped a connection from another user";
            peer->abort();
            peer->deleteLater();
            return;
        }
        if (m_peers.size() >= kMaxPeers) {
            if (!m_overloaded)
                qCWarning(lcPlatform).noquote() << "[App] ⚠️ More than" << kMaxPeers
                                                << "connections to the instance socket at once; dropping the oldest";
            m_overloaded = true;
            QLocalSocket* oldest = m_peers.takeFirst();
            oldest->abort();
            oldest->deleteLater();
        }
        m_peers.append(peer);
        connect(peer, &QObject::destroyed, this, [this, peer]() {
            m_peers.removeOne(peer);
            if (m_peers.isEmpty())
                m_overloaded = false;
        });
        auto* timer = new QTimer(peer);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, peer, [peer]() {
            peer->abort();
            peer->deleteLater();
        });
        timer->start(kReadTimeoutMs);
        connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        peer->setReadBufferSize(kMaxMessageBytes + 2);
        connect(peer, &QLocalSocket::readyRead, this, [this, peer]() {
            const qsizetype end = peer->peek(kMaxMessageBytes + 1).indexOf('\n');
            if (end < 0) {
                if (peer->bytesAvailable() > kMaxMessageBytes) {
                    // Over the bound: dropped whole, never cut.
                    qCWarning(lcPlatform).noquote() << "[App] ⚠️ Dropped an over-long instance message";
                    peer->abort();
                    peer->deleteLater();
                }
                return;
            }
            const QByteArray line = peer->read(end + 1).chopped(1);
            peer->disconnectFromServer();
            if (line.isEmpty()) {
                Q_EMIT activationRequested();
            } else if (const QString verb = dictationVerb(line); !verb.isEmpty()) {
                Q_EMIT dictationCommandReceived(verb);
            } else if (isAcceptableMessage(line)) {
                Q_EMIT urlReceived(QString::fromUtf8(line));
            } else {
                qCWarning(lcPlatform).noquote() << "[App] ⚠️ Dropped an instance message that is no orlune: URL";
            }
        });
    }

    // Listens again at the same address, unless another launch has taken it meanwhile.
    void serverStopped(Place& place)
    {
        if (!place.server || place.server->isListening()) {
            place.relistening = false;
            return;
        }
        if (place.relistenDelayMs == 0)
            qCWarning(lcPlatform).noquote()
                << "[App] ⚠️ The instance socket stopped listening:" << place.server->errorString()
                << "- listening again";
        QLocalSocket probe;
        probe.connectToServer(place.address);
        if (probe.waitForConnected(kProbeTimeoutMs)) {
            probe.abort();
            qCWarning(lcPlatform).noquote()
                << "[App] ⚠️ Another launch took the instance socket while it was closed; not listening again";
            place.relistening = false;
            return;
        }
        QLocalServer::removeServer(place.address);
        if (place.server->listen(place.address)) {
            qCInfo(lcPlatform).noquote() << "[App] ✅ Listening again on the instance socket";
            place.relistenDelayMs = 0;
            place.relistening = false;
            return;
        }
        place.relistenDelayMs = place.relistenDelayMs == 0 ? kRelistenFirstDelayMs
                                                           : std::min(2 * place.relistenDelayMs, kRelistenMaxDelayMs);
        qCWarning(lcPlatform).noquote() << "[App] ⚠️ Cannot listen on the instance socket yet:"
                                        << place.server->errorString() << "- trying again in" << place.relistenDelayMs
                                        << "ms";
        QPointer<InstanceServer> server = place.server;
        QTimer::singleShot(place.relistenDelayMs, this, [this, server] {
            for (Place& p : m_places)
                if (server && p.server == server)
                    serverStopped(p);
        });
    }

    // Never resized after construction: the servers' callbacks find their place in it.
    std::vector<Place> m_places;
    QList<QLocalSocket*> m_peers;
    bool m_overloaded = false;
};
}  // namespace

void SingleInstance::setSystemTempFolderForTesting(const QString& folder)
{
    g_systemTempFolder = folder;
}

SingleInstance* SingleInstance::create(const QString& key, QObject* parent)
{
    return new LocalSocketSingleInstance(key, parent);
}

namespace {
constexpr char kDictationPrefix[] = "--dictation ";
}

QByteArray SingleInstance::dictationCommand(const QString& verb)
{
    return QByteArray(kDictationPrefix) + verb.toUtf8();
}

QString SingleInstance::dictationVerb(const QByteArray& line)
{
    if (!line.startsWith(kDictationPrefix))
        return {};
    const QByteArray verb = line.mid(qsizetype(sizeof(kDictationPrefix) - 1));
    if (verb == "start" || verb == "stop" || verb == "toggle")
        return QString::fromLatin1(verb);
    return {};
}

bool SingleInstance::isAcceptableMessage(const QByteArray& line)
{
    if (!dictationVerb(line).isEmpty())
        return true;
    if (line.isEmpty() || line.size() > kMaxMessageBytes)
        return false;
    if (!line.toLower().startsWith("orlune:"))
        return false;
    for (char c : line)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return false;
    return QString::fromUtf8(line).toUtf8() == line;  // well-formed UTF-8
}
