#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTcpServer>

class QTcpSocket;

// An HTTP proxy on 127.0.0.1 that logs each request it is asked to carry: CONNECT tunnels and
// plain requests in absolute form. Whatever host a request names, it is carried to that port on
// 127.0.0.1, so clients can use names that never resolve and still reach the test's fakes.
// In `needsSignIn` mode it answers every request 407, as a proxy that wants a sign-in does.
class FakeProxy : public QObject {
public:
    enum class Mode { forward, needsSignIn };
    explicit FakeProxy(Mode mode = Mode::forward);
    ~FakeProxy() override;

    QString url() const;  // "http://127.0.0.1:PORT"
    quint16 port() const { return m_server.serverPort(); }
    // Stops listening: the next connection to it is refused, as by a proxy that is down.
    void stop() { m_server.close(); }
    // "CONNECT host:port" and "GET http://host:port/path", in the order they came.
    QStringList requests() const { return m_requests; }

private:
    void onConnection();
    void onClientData(QTcpSocket* client);
    void tunnel(QTcpSocket* client, quint16 port, const QByteArray& forward);

    Mode m_mode;
    QTcpServer m_server;
    QStringList m_requests;
};
