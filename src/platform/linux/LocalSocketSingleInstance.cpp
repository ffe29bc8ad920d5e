#include "core/Log.h"
#include "platform/SingleInstance.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>

namespace {

// The peer of a local socket must be this user, on both ends: the listener checks who
// connected, the launch checks who listens before it hands over a sign-in URL.
bool peerIsSameUser(qintptr fd)
{
    struct ucred cred {};
    socklen_t len = sizeof(cred);
    if (fd < 0 || getsockopt(int(fd), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return false;
    return cred.uid == getuid();
}

// A folder fit for the socket: a real directory (not a link) of this user that nobody else
// can enter or write.
bool isPrivateFolder(const QByteArray& path)
{
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 07777) == 0700;
}

// The session's runtime folder, else one of our own in the temporary folder, created private.
// Empty when neither is private to this user: then no instance socket is used at all, since
// whoever made the folder could receive a launch's URL or hold the name.
QString runtimeDir()
{
    const QByteArray session = qgetenv("XDG_RUNTIME_DIR");
    if (!session.isEmpty() && isPrivateFolder(session))
        return QFile::decodeName(session);
    const QByteArray own = QFile::encodeName(QDir::tempPath() + QStringLiteral("/orlune-%1").arg(getuid()));
    if (::mkdir(own.constData(), 0700) != 0 && errno != EEXIST)
        return {};
    if (!isPrivateFolder(own)) {
        qCWarning(lcPlatform).noquote()
            << "[App] ❌ The instance folder" << QFile::decodeName(own)
            << "is not a private folder of this user; running without the single-instance check";
        return {};
    }
    return QFile::decodeName(own);
}

class LocalSocketSingleInstance final : public SingleInstance {
public:
    LocalSocketSingleInstance(const QString& key, QObject* parent) : SingleInstance(parent)
    {
        if (const QString dir = runtimeDir(); !dir.isEmpty())
            m_path = dir + QLatin1Char('/') + key + QStringLiteral(".sock");
    }

    QString socketPath() const override { return m_path; }

    Role claim(const QString& url) override
    {
        if (m_server && m_server->isListening())
            return Role::primary;
        if (m_path.isEmpty())
            return Role::failed;
        if (handOver(url))
            return Role::secondary;
        m_server = new QLocalServer(this);
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
        if (!m_server->listen(m_path)) {
            // Nobody answered: the file is left from an instance that ended without removing it.
            QLocalServer::removeServer(m_path);
            if (!m_server->listen(m_path)) {
                // Another launch may have won the race in between.
                if (handOver(url))
                    return Role::secondary;
                qCWarning(lcPlatform).noquote()
                    << "[App] ❌ Cannot listen on the instance socket:" << m_server->errorString();
                return Role::failed;
            }
        }
        connect(m_server, &QLocalServer::newConnection, this, [this]() {
            while (QLocalSocket* peer = m_server->nextPendingConnection())
                accept(peer);
        });
        return Role::primary;
    }

private:
    bool handOver(const QString& url)
    {
        QLocalSocket socket;
        socket.connectToServer(m_path);
        if (!socket.waitForConnected(kHandOverTimeoutMs))
            return false;
        if (!peerIsSameUser(socket.socketDescriptor())) {
            qCWarning(lcPlatform).noquote()
                << "[App] ⚠️ The instance socket is held by another user; nothing handed over";
            socket.abort();
            return false;
        }
        QByteArray line = url.toUtf8();
        if (!url.isEmpty() && !isAcceptableMessage(line)) {
            qCWarning(lcPlatform).noquote() << "[App] ⚠️ The launch argument is no orlune: URL; not handed over";
            line.clear();
        }
        socket.write(line + '\n');
        socket.waitForBytesWritten(kHandOverTimeoutMs);
        socket.disconnectFromServer();
        if (socket.state() != QLocalSocket::UnconnectedState)
            socket.waitForDisconnected(kHandOverTimeoutMs);
        return true;
    }

    void accept(QLocalSocket* peer)
    {
        if (!peerIsSameUser(peer->socketDescriptor())) {
            qCWarning(lcPlatform).noquote() << "[App] ⚠️ Dropped a connection from another user";
            peer->abort();
            peer->deleteLater();
            return;
        }
        auto* timer = new QTimer(peer);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, peer, [peer]() {
            peer->abort();
            peer->deleteLater();
        });
        timer->start(kReadTimeoutMs);
        connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        connect(peer, &QLocalSocket::readyRead, this, [this, peer]() {
            if (!peer->canReadLine()) {
                if (peer->bytesAvailable() > kMaxMessageBytes) {
                    qCWarning(lcPlatform).noquote() << "[App] ⚠️ Dropped an over-long instance message";
                    peer->abort();
                    peer->deleteLater();
                }
                return;
            }
            const QByteArray line = peer->readLine(kMaxMessageBytes + 2).chopped(1);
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

    QString m_path;
    QPointer<QLocalServer> m_server;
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
