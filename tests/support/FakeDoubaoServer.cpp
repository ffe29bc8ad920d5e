#include "FakeDoubaoServer.h"

#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTest>

FakeDoubaoServer::FakeDoubaoServer(QObject* parent)
    : QObject(parent), m_ws(QStringLiteral("fake-doubao"), QWebSocketServer::NonSecureMode)
{
    m_tcp.listen(QHostAddress::LocalHost, 0);
    connect(&m_tcp, &QTcpServer::newConnection, this, &FakeDoubaoServer::onTcpConnection);
    connect(&m_ws, &QWebSocketServer::newConnection, this, [this] {
        while (QWebSocket* ws = m_ws.nextPendingConnection()) {
            const int index = m_indexByPort.value(ws->peerPort(), count() - 1);
            auto c = m_connections.at(index);
            c->socket = ws;
            ws->setParent(this);
            connect(ws, &QWebSocket::binaryMessageReceived, this, [c](const QByteArray& m) { c->frames.append(m); });
            connect(ws, &QWebSocket::pong, this, [c] { ++c->pongs; });
            connect(ws, &QWebSocket::disconnected, this, [c, ws] {
                c->disconnected = true;
                if (ws->closeCode() != QWebSocketProtocol::CloseCodeAbnormalDisconnection)
                    c->closeCode = int(ws->closeCode());
            });
        }
    });
}

FakeDoubaoServer::~FakeDoubaoServer() = default;

QUrl FakeDoubaoServer::url() const
{
    return QUrl(QStringLiteral("ws://127.0.0.1:%1/api/v3/sauc/bigmodel_async").arg(m_tcp.serverPort()));
}

void FakeDoubaoServer::holdHandshakes(bool hold)
{
    m_hold = hold;
    if (!hold) {
        const auto held = std::exchange(m_held, {});
        for (const auto& [tcp, index] : held)
            upgrade(tcp, index);
    }
}

void FakeDoubaoServer::onTcpConnection()
{
    while (QTcpSocket* tcp = m_tcp.nextPendingConnection()) {
        tcp->setParent(this);
        auto c = std::make_shared<Connection>();
        m_connections.append(c);
        const int index = count() - 1;
        auto onData = [this, tcp, c, index] {
            if (!c->handshake.isEmpty())
                return;
            const QByteArray peeked = tcp->peek(tcp->bytesAvailable());
            const qsizetype end = peeked.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            c->handshake = peeked.left(end + 4);
            disconnect(tcp, &QTcpSocket::readyRead, this, nullptr);
            if (m_refuse) {
                tcp->write("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                tcp->disconnectFromHost();
                c->disconnected = true;
                return;
            }
            if (m_hold)
                m_held.append({tcp, index});
            else
                upgrade(tcp, index);
        };
        connect(tcp, &QTcpSocket::readyRead, this, onData);
        onData();
    }
}

void FakeDoubaoServer::upgrade(QTcpSocket* tcp, int index)
{
    m_indexByPort.insert(tcp->peerPort(), index);
    m_ws.handleConnection(tcp);
}

QByteArray FakeDoubaoServer::headerExact(int i, const QByteArray& name) const
{
    const QList<QByteArray> lines = m_connections.at(i)->handshake.split('\n');
    for (QByteArray line : lines) {
        line = line.trimmed();
        if (line.startsWith(name + ':'))
            return line.mid(name.size() + 1).trimmed();
    }
    return {};
}

QByteArray FakeDoubaoServer::requestLine(int i) const
{
    return m_connections.at(i)->handshake.split('\r').value(0);
}

void FakeDoubaoServer::closeConnection(int i)
{
    if (QWebSocket* ws = m_connections.at(i)->socket)
        ws->close(QWebSocketProtocol::CloseCodeGoingAway);
}

void FakeDoubaoServer::send(int i, const QByteArray& frame)
{
    if (QWebSocket* ws = m_connections.at(i)->socket)
        ws->sendBinaryMessage(frame);
}

bool FakeDoubaoServer::sync(int i, int timeoutMs)
{
    Connection& c = *m_connections.at(i);
    if (!c.socket)
        return false;
    const int before = c.pongs;
    c.socket->ping();
    QElapsedTimer t;
    t.start();
    while (c.pongs == before && t.elapsed() < timeoutMs)
        QTest::qWait(5);
    return c.pongs > before;
}
