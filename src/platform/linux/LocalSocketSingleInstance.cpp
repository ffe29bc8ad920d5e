#include "core/Log.h"
#include "platform/SingleInstance.h"

#include <QDeadlineTimer>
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

// Both ends check, since the hand-over may carry a sign-in URL.
bool peerIsSameUser(qintptr fd)
{
    struct ucred cred {};
    socklen_t len = sizeof(cred);
    if (fd < 0 || getsockopt(int(fd), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return false;
    return cred.uid == getuid();
}

// Not a link, owned by this user, closed to everyone else.
bool isPrivateFolder(const QByteArray& path)
{
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 07777) == 0700;
}

// Empty when no candidate is private: its maker could read a launch's URL.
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
        const HandOver first = handOver(url);
        if (first == HandOver::done)
            return Role::secondary;
        m_server = new QLocalServer(this);
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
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
                if (handOver(url) == HandOver::done)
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
    enum class HandOver {
        done,
        nobody,  // includes another user listening
        unanswered,
    };

    // One deadline for the whole hand-over bounds how long a socket holder delays a launch.
    HandOver handOver(const QString& url)
    {
        const QDeadlineTimer deadline(kHandOverTimeoutMs);
        QLocalSocket socket;
        socket.connectToServer(m_path);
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
