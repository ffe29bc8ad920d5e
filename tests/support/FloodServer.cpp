#include "FloodServer.h"

#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace {
constexpr qint64 kChunkBytes = 64 * 1024;
// What the server keeps queued at most, so its own memory stays small.
constexpr qint64 kQueuedBytes = 256 * 1024;
}  // namespace

FloodServer::FloodServer(Mode mode, qint64 bodyBytes, QObject* parent)
    : QObject(parent), m_mode(mode), m_total(bodyBytes)
{}

FloodServer::~FloodServer()
{
    if (m_context) {
        QMetaObject::invokeMethod(
            m_context, [this] { delete m_context; }, Qt::BlockingQueuedConnection);
    }
    m_thread.quit();
    m_thread.wait();
}

quint16 FloodServer::start()
{
    m_thread.start();
    m_context = new QObject;
    m_context->moveToThread(&m_thread);
    QMetaObject::invokeMethod(
        m_context, [this] { listen(); }, Qt::BlockingQueuedConnection);
    return m_port;
}

QString FloodServer::origin() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port.load());
}

void FloodServer::listen()
{
    m_server = new QTcpServer(m_context);
    QObject::connect(m_server, &QTcpServer::newConnection, m_context, [this] {
        while (QTcpSocket* socket = m_server->nextPendingConnection())
            serve(socket);
    });
    if (m_server->listen(QHostAddress::LocalHost, 0))
        m_port = m_server->serverPort();
}

void FloodServer::serve(QTcpSocket* socket)
{
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    auto head = std::make_shared<QByteArray>();
    auto answered = std::make_shared<bool>(false);
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, head, answered] {
        if (*answered) {
            socket->readAll();  // the request's body, if any, is not needed
            return;
        }
        *head += socket->readAll();
        if (!head->contains("\r\n\r\n"))
            return;
        *answered = true;
        ++m_requests;
        QByteArray response = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
        response += m_mode == Mode::chunked ? "Transfer-Encoding: chunked\r\n" : "Connection: close\r\n";
        response += "\r\n";
        socket->write(response);
        if (m_mode == Mode::trickle) {
            auto* drip = new QTimer(socket);
            QObject::connect(drip, &QTimer::timeout, socket, [this, socket] {
                const qint64 at = m_sent;
                socket->write(at < m_prefix.size() ? m_prefix.mid(at, 1) : QByteArray(" "));
                ++m_sent;
            });
            drip->start(m_trickleMs);
            return;
        }
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [this, socket] { pump(socket); });
        pump(socket);
    });
    QObject::connect(socket, &QTcpSocket::disconnected, socket, [this] {
        if (m_mode == Mode::trickle || m_sent < m_total)
            m_hungUp = true;
    });
}

void FloodServer::pump(QTcpSocket* socket)
{
    while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < kQueuedBytes &&
           m_sent < m_total) {
        const qint64 at = m_sent;
        QByteArray piece(std::min(kChunkBytes, m_total - at), 'y');
        if (at < m_prefix.size()) {
            const QByteArray head = m_prefix.mid(at, piece.size());
            piece.replace(0, head.size(), head);
        }
        if (m_mode == Mode::chunked)
            socket->write(QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n");
        else
            socket->write(piece);
        m_sent += piece.size();
        if (m_sent == m_total) {
            if (m_mode == Mode::chunked)
                socket->write("0\r\n\r\n");
            else
                socket->disconnectFromHost();
        }
    }
}

PrivateDirtyPeak::PrivateDirtyPeak(QObject* parent) : QObject(parent)
{
    m_baseline = m_peak = nowKiB();
    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &PrivateDirtyPeak::sample);
    timer->start(2);
}

qint64 PrivateDirtyPeak::nowKiB()
{
    QFile f(QStringLiteral("/proc/self/smaps_rollup"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith("Private_Dirty:"))
            return line.mid(14).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

void PrivateDirtyPeak::sample()
{
    m_peak = std::max(m_peak, nowKiB());
}
