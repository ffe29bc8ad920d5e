#pragma once

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrlQuery>

#include <functional>

// A product server (or model hub, or note service) on 127.0.0.1 that records every request as it
// really arrived and answers from routes set by the test.
struct RecordedRequest {
    QByteArray method;  // "GET", "POST", ...
    QString path;  // decoded path, no query
    QUrlQuery query;
    QList<QPair<QByteArray, QByteArray>> headers;  // as sent
    QByteArray body;

    // Case-insensitive header lookup; empty when absent.
    QByteArray header(const QByteArray& name) const;
    bool hasHeader(const QByteArray& name) const;
    QJsonObject json() const;  // the body as a JSON object (empty when it is not one)
};

struct FakeResponse {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    QList<QPair<QByteArray, QByteArray>> headers;
    int delayMs = 0;  // answer later (time-out tests)
    bool noAnswer = false;  // never answer (the client's own time-out must fire)
    // > 0: send the head at once, then trickleBytes of the body every trickleMs (a slow but live
    // reply).
    int trickleMs = 0;
    int trickleBytes = 1;
    bool stallAfterHead = false;  // send the head, then nothing more
    // With trickleMs: no Content-Length; the body ends when the connection closes after it.
    bool unannouncedLength = false;

    static FakeResponse json(const QJsonObject& o, int status = 200);
    static FakeResponse json(const QJsonArray& a, int status = 200);
    static FakeResponse text(const QByteArray& body, int status, const QByteArray& type = "text/plain");
};

class FakeHttpServer : public QAbstractHttpServer {
    Q_OBJECT
public:
    using Handler = std::function<FakeResponse(const RecordedRequest&)>;

    explicit FakeHttpServer(QObject* parent = nullptr);

    // Listens on 127.0.0.1 on a free port; returns the port (0 on failure).
    quint16 start();
    quint16 port() const { return m_port; }
    QString origin() const;  // "http://127.0.0.1:PORT"

    // A route answers requests of that method and path. A later route for the same pair replaces it.
    void on(const QByteArray& method, const QString& path, Handler handler);
    void on(const QByteArray& method, const QString& path, const FakeResponse& response);
    // Answers the next requests to a route in turn; the last one repeats.
    void onSequence(const QByteArray& method, const QString& path, QList<FakeResponse> responses);
    // Routes whose path starts with `prefix` (longest registered prefix wins over none).
    void onPrefix(const QByteArray& method, const QString& prefix, Handler handler);

    const QList<RecordedRequest>& requests() const { return m_requests; }
    QList<RecordedRequest> requestsTo(const QString& path) const;
    int countTo(const QString& path) const { return requestsTo(path).size(); }
    void clearRequests() { m_requests.clear(); }

Q_SIGNALS:
    void requestReceived(const RecordedRequest& request);

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    void respond(const QHttpServerRequest& request, QTcpSocket* socket, const FakeResponse& r);
    QHash<QString, Handler> m_routes;
    QList<QPair<QString, Handler>> m_prefixRoutes;
    QList<RecordedRequest> m_requests;
    quint16 m_port = 0;
};
