#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <memory>

// A stand-in for the streaming recogniser on 127.0.0.1. It keeps each connection's upgrade
// request byte for byte (so header names are checked as written), every binary frame the
// client sends, and how the connection ended; tests answer with frames of their choice.
class FakeDoubaoServer : public QObject {
    Q_OBJECT
public:
    struct Connection {
        QByteArray handshake;  // the raw upgrade request
        QPointer<QWebSocket> socket;
        QList<QByteArray> frames;
        int pongs = 0;
        bool disconnected = false;
        int closeCode = -1;  // as received in the client's close frame; -1 when none came
    };

    explicit FakeDoubaoServer(QObject* parent = nullptr);
    ~FakeDoubaoServer() override;

    QUrl url() const;
    // While held, upgrade requests are read but not answered.
    void holdHandshakes(bool hold);
    // While set, upgrade requests are answered with a plain HTTP 403 and the connection closed
    // (a refused handshake).
    void refuseHandshakes(bool refuse) { m_refuse = refuse; }
    // Closes connection `i` from the server's side, as a recogniser going away mid-stream does.
    void closeConnection(int i);

    int count() const { return int(m_connections.size()); }
    Connection& at(int i) { return *m_connections.at(i); }
    // The value of a header line exactly as named (case-sensitive), or a null array.
    QByteArray headerExact(int i, const QByteArray& name) const;
    QByteArray requestLine(int i) const;

    void send(int i, const QByteArray& frame);
    // Waits until connection `i` has processed everything sent before (ping/pong round trip).
    bool sync(int i, int timeoutMs = 5000);

private:
    void onTcpConnection();
    void upgrade(QTcpSocket* tcp, int index);

    QTcpServer m_tcp;
    QWebSocketServer m_ws;
    bool m_hold = false;
    bool m_refuse = false;
    QList<std::pair<QTcpSocket*, int>> m_held;
    QList<std::shared_ptr<Connection>> m_connections;
    QHash<quint16, int> m_indexByPort;  // client port -> connection index
};
