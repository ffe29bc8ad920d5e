#include "core/Log.h"
#include "platform/SingleInstance.h"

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
#include <functional>
#include <optional>

namespace {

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

// Every folder a launch of this user may listen in: the first is where this launch listens
// (made private when absent), the others exist already and are looked in for the running
// instance, so one that found the temporary folder taken by someone else is still found by a
// later launch that finds it free. Empty when none is private: its maker could read a launch's
// URL, or keep the check from ever finding the running instance.
QStringList runtimeDirs()
{
    QStringList dirs;
    const QByteArray session = qgetenv("XDG_RUNTIME_DIR");
    if (!session.isEmpty() && folderState(session) == Folder::ours)
        dirs << QFile::decodeName(session);
    // False when the folder is there but not ours alone.
    const auto consider = [&dirs](const QString& path) {
        const QByteArray name = QFile::encodeName(path);
        Folder state = folderState(name);
        if (state == Folder::absent && dirs.isEmpty() && (::mkdir(name.constData(), 0700) == 0 || errno == EEXIST))
            state = folderState(name);
        if (state == Folder::ours)
            dirs << path;
        return state != Folder::notOurs;
    };
    const QString temporary = QDir::tempPath() + QStringLiteral("/orlune-%1").arg(getuid());
    if (!consider(temporary) && dirs.isEmpty())
        qCWarning(lcPlatform).noquote() << "[App] ⚠️ The instance folder" << temporary
                                        << "is not a private folder of this user; using one in the cache folder";
    // Nobody else can make folders in this user's own cache folder.
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (!cache.isEmpty() && (!dirs.isEmpty() || QDir().mkpath(cache)))
        consider(cache + QStringLiteral("/orlune-instance"));
    return dirs;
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

// Whether a live process holds the lock, without keeping it.
bool lockIsHeld(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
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

class LocalSocketSingleInstance final : public SingleInstance {
public:
    LocalSocketSingleInstance(const QString& key, QObject* parent) : SingleInstance(parent)
    {
        for (const QString& dir : runtimeDirs())
            m_paths << dir + QLatin1Char('/') + key + QStringLiteral(".sock");
        if (!m_paths.isEmpty())
            m_path = m_paths.first();
    }

    ~LocalSocketSingleInstance() override
    {
        if (m_server)
            m_server->onStopped = nullptr;
        if (m_lockFd >= 0)
            ::close(m_lockFd);
    }

    QString socketPath() const override { return m_path; }
    int peerCount() const override { return int(m_peers.size()); }

    Role claim(const QString& url) override
    {
        if (m_server && m_server->isListening())
            return Role::primary;
        if (m_path.isEmpty()) {
            qCCritical(lcPlatform).noquote()
                << "[App] ❌ No private folder of this user for the instance socket (runtime, temporary and "
                   "cache folders are all open to others); not starting, so as not to run twice";
            return Role::refused;
        }
        if (m_lockFd < 0) {
            const std::optional<Role> role = claimLock(url);
            if (role)
                return *role;
        }
        // From here no live instance listens at m_path: whatever answers there is no instance.
        const HandOver first = handOver(m_path, url);
        if (first == HandOver::done)
            return releaseLock(Role::secondary);
        for (qsizetype i = 1; i < m_paths.size(); ++i) {
            const HandOver other = handOver(m_paths.at(i), url);
            if (other == HandOver::done)
                return releaseLock(Role::secondary);
            // A live instance there that does not answer (or is not listening just now).
            if (lockIsHeld(lockPathFor(m_paths.at(i))))
                return releaseLock(refuseBusy());
        }
        m_server = new InstanceServer(this);
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
        // Taken at once below; this only bounds what Qt queues if that ever lags.
        m_server->setMaxPendingConnections(kMaxPeers);
        if (first == HandOver::unanswered) {
            // A hung name holder: take over so the next launch finds one that answers.
            qCWarning(lcPlatform).noquote()
                << "[App] ⚠️ The instance socket does not answer; starting this instance in its place";
            QLocalServer::removeServer(m_path);
        }
        if (!m_server->listen(m_path)) {
            // A stale socket file from an instance that died.
            QLocalServer::removeServer(m_path);
            if (!m_server->listen(m_path)) {
                // Another launch may have won the race in between.
                if (handOver(m_path, url) == HandOver::done)
                    return releaseLock(Role::secondary);
                qCWarning(lcPlatform).noquote()
                    << "[App] ❌ Cannot listen on the instance socket:" << m_server->errorString();
                return releaseLock(Role::failed);
            }
        }
        connect(m_server, &QLocalServer::newConnection, this, [this]() {
            while (QLocalSocket* peer = m_server->nextPendingConnection())
                accept(peer);
        });
        m_server->onStopped = [this] {
            // Peers that go while it is closed report too; one chain of tries is enough.
            if (!m_relistening) {
                m_relistening = true;
                serverStopped();
            }
        };
        return Role::primary;
    }

private:
    // A listener on this machine answers a connect at once.
    static constexpr int kProbeTimeoutMs = 100;
    // Between a launch's lock and its listen, a later launch looks again this often.
    static constexpr int kListenPollMs = 20;

    // Takes the lock, or settles the launch with the instance that holds it: hands over, or
    // refuses when it does not answer. None once the lock is ours.
    std::optional<Role> claimLock(const QString& url)
    {
        const QByteArray lockPath = lockPathFor(m_path);
        // The holder may be a launch that has not listened yet: it does within its own
        // hand-over deadline.
        const QDeadlineTimer deadline(2 * kHandOverTimeoutMs);
        for (;;) {
            bool held = false;
            m_lockFd = takeLock(lockPath, &held);
            if (m_lockFd >= 0 || !held)
                return std::nullopt;
            const HandOver answer = handOver(m_path, url);
            if (answer == HandOver::done)
                return Role::secondary;
            if (answer == HandOver::unanswered || deadline.hasExpired())
                return refuseBusy();
            QThread::msleep(kListenPollMs);
        }
    }

    Role releaseLock(Role role)
    {
        if (m_lockFd >= 0)
            ::close(m_lockFd);
        m_lockFd = -1;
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
            qCWarning(lcPlatform).noquote() << "[App] ⚠️ The launch argument is no orlune: URL; not handed over";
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
            } else if (isAcceptableMessage(line)) {
                Q_EMIT urlReceived(QString::fromUtf8(line));
            } else {
                qCWarning(lcPlatform).noquote() << "[App] ⚠️ Dropped an instance message that is no orlune: URL";
            }
        });
    }

    // Listens again at the same path, unless another launch has taken it meanwhile.
    void serverStopped()
    {
        if (!m_server || m_server->isListening()) {
            m_relistening = false;
            return;
        }
        if (m_relistenDelayMs == 0)
            qCWarning(lcPlatform).noquote()
                << "[App] ⚠️ The instance socket stopped listening:" << m_server->errorString()
                << "- listening again";
        QLocalSocket probe;
        probe.connectToServer(m_path);
        if (probe.waitForConnected(kProbeTimeoutMs)) {
            probe.abort();
            qCWarning(lcPlatform).noquote()
                << "[App] ⚠️ Another launch took the instance socket while it was closed; not listening again";
            m_relistening = false;
            return;
        }
        QLocalServer::removeServer(m_path);
        if (m_server->listen(m_path)) {
            qCInfo(lcPlatform).noquote() << "[App] ✅ Listening again on the instance socket";
            m_relistenDelayMs = 0;
            m_relistening = false;
            return;
        }
        m_relistenDelayMs =
            m_relistenDelayMs == 0 ? kRelistenFirstDelayMs : std::min(2 * m_relistenDelayMs, kRelistenMaxDelayMs);
        qCWarning(lcPlatform).noquote() << "[App] ⚠️ Cannot listen on the instance socket yet:"
                                        << m_server->errorString() << "- trying again in" << m_relistenDelayMs << "ms";
        QTimer::singleShot(m_relistenDelayMs, this, [this] { serverStopped(); });
    }

    QStringList m_paths;
    QString m_path;
    int m_lockFd = -1;
    QPointer<InstanceServer> m_server;
    QList<QLocalSocket*> m_peers;
    bool m_overloaded = false;
    bool m_relistening = false;
    int m_relistenDelayMs = 0;
};
}  // namespace

SingleInstance* SingleInstance::create(const QString& key, QObject* parent)
{
    return new LocalSocketSingleInstance(key, parent);
}

bool SingleInstance::isAcceptableMessage(const QByteArray& line)
{
    if (line.isEmpty() || line.size() > kMaxMessageBytes)
        return false;
    if (!line.toLower().startsWith("orlune:"))
        return false;
    for (char c : line)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return false;
    return QString::fromUtf8(line).toUtf8() == line;  // well-formed UTF-8
}
