#include "FakeProxy.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QUrl>

namespace {
constexpr int kMaxHeadBytes = 64 * 1024;

// The port of "host:port" or of an absolute URL.
quint16 portOf(const QByteArray& target, bool tunnel)
{
    if (tunnel)
        return quint16(target.mid(target.lastIndexOf(':') + 1).toUInt());
    return quint16(QUrl(QString::fromLatin1(target)).port(80));
}
}  // namespace

FakeProxy::FakeProxy(Mode mode) : m_mode(mode)
{
    connect(&m_server, &QTcpServer::newConnection, this, &FakeProxy::onConnection);
    m_server.listen(QHostAddress::LocalHost, 0);
}

FakeProxy::~FakeProxy() = default;

QString FakeProxy::url() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort());
}

void FakeProxy::onConnection()
{
    while (QTcpSocket* client = m_server.nextPendingConnection()) {
        client->setParent(this);
        connect(client, &QTcpSocket::readyRead, this, [this, client] { onClientData(client); });
        connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
    }
}

void FakeProxy::onClientData(QTcpSocket* client)
{
    if (client->property("tunnelled").toBool())
        return;
    QByteArray head = client->property("head").toByteArray() + client->readAll();
    const qsizetype end = head.indexOf("\r\n\r\n");
    if (end < 0) {
        if (head.size() > kMaxHeadBytes)
            client->abort();
        else
            client->setProperty("head", head);
        return;
    }
    const QList<QByteArray> line = head.left(head.indexOf("\r\n")).split(' ');
    if (line.size() < 3) {
        client->abort();
        return;
    }
    const bool connectTunnel = line.at(0) == "CONNECT";
    m_requests << QString::fromLatin1(line.at(0) + ' ' + line.at(1));
    if (m_mode == Mode::needsSignIn) {
        client->write(
            "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"office\"\r\n"
            "Content-Length: 0\r\nConnection: close\r\n\r\n");
        client->disconnectFromHost();
        return;
    }
    client->setProperty("tunnelled", true);
    const quint16 port = portOf(line.at(1), connectTunnel);
    if (connectTunnel) {
        client->write("HTTP/1.1 200 Connection established\r\n\r\n");
        tunnel(client, port, head.mid(end + 4));
    } else {
        tunnel(client, port, head);
    }
}

// Carries bytes both ways between the client and 127.0.0.1:port until either side closes.
void FakeProxy::tunnel(QTcpSocket* client, quint16 port, const QByteArray& forward)
{
    auto* target = new QTcpSocket(client);
    connect(target, &QTcpSocket::readyRead, client, [client, target] { client->write(target->readAll()); });
    disconnect(client, &QTcpSocket::readyRead, this, nullptr);
    connect(client, &QTcpSocket::readyRead, target, [this, client, target] {
        const QByteArray data = client->readAll();
        // Later requests on a kept-alive plain connection are logged too.
        if (!data.startsWith("\x16") && data.contains(" HTTP/1.1\r\n")) {
            const QList<QByteArray> line = data.left(data.indexOf("\r\n")).split(' ');
            if (line.size() >= 3 && line.at(1).startsWith("http://"))
                m_requests << QString::fromLatin1(line.at(0) + ' ' + line.at(1));
        }
        target->write(data);
    });
    connect(target, &QTcpSocket::disconnected, client, [client] { client->disconnectFromHost(); });
    connect(client, &QTcpSocket::disconnected, target, [target] { target->disconnectFromHost(); });
    target->connectToHost(QHostAddress::LocalHost, port);
    // Held until the connection is up, ahead of what the client sends next.
    target->write(forward);
}
