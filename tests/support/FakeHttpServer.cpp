#include "FakeHttpServer.h"

#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace {
QByteArray methodName(QHttpServerRequest::Method m)
{
    switch (m) {
    case QHttpServerRequest::Method::Get: return "GET";
    case QHttpServerRequest::Method::Put: return "PUT";
    case QHttpServerRequest::Method::Delete: return "DELETE";
    case QHttpServerRequest::Method::Post: return "POST";
    case QHttpServerRequest::Method::Head: return "HEAD";
    case QHttpServerRequest::Method::Options: return "OPTIONS";
    case QHttpServerRequest::Method::Patch: return "PATCH";
    default: return "OTHER";
    }
}
QString key(const QByteArray& method, const QString& path)
{
    return QString::fromLatin1(method) + QLatin1Char(' ') + path;
}
}  // namespace

QByteArray RecordedRequest::header(const QByteArray& name) const
{
    for (const auto& [k, v] : headers)
        if (k.compare(name, Qt::CaseInsensitive) == 0)
            return v;
    return {};
}

bool RecordedRequest::hasHeader(const QByteArray& name) const
{
    for (const auto& [k, v] : headers)
        if (k.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QJsonObject RecordedRequest::json() const
{
    return QJsonDocument::fromJson(body).object();
}

FakeResponse FakeResponse::json(const QJsonObject& o, int status)
{
    FakeResponse r;
    r.status = status;
    r.body = QJsonDocument(o).toJson(QJsonDocument::Compact);
    return r;
}

FakeResponse FakeResponse::json(const QJsonArray& a, int status)
{
    FakeResponse r;
    r.status = status;
    r.body = QJsonDocument(a).toJson(QJsonDocument::Compact);
    return r;
}

FakeResponse FakeResponse::text(const QByteArray& body, int status, const QByteArray& type)
{
    FakeResponse r;
    r.status = status;
    r.body = body;
    r.contentType = type;
    return r;
}

FakeHttpServer::FakeHttpServer(QObject* parent) : QAbstractHttpServer(parent) {}

quint16 FakeHttpServer::start()
{
    m_port = listen(QHostAddress::LocalHost, 0);
    return m_port;
}

QString FakeHttpServer::origin() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

void FakeHttpServer::on(const QByteArray& method, const QString& path, Handler handler)
{
    m_routes.insert(key(method, path), std::move(handler));
}

void FakeHttpServer::on(const QByteArray& method, const QString& path, const FakeResponse& response)
{
    on(method, path, [response](const RecordedRequest&) { return response; });
}

void FakeHttpServer::onSequence(const QByteArray& method, const QString& path, QList<FakeResponse> responses)
{
    auto shared = std::make_shared<QList<FakeResponse>>(std::move(responses));
    on(method, path, [shared](const RecordedRequest&) {
        if (shared->size() > 1)
            return shared->takeFirst();
        if (shared->isEmpty()) {
            FakeResponse none;
            none.status = 404;
            return none;
        }
        return shared->first();
    });
}

void FakeHttpServer::onPrefix(const QByteArray& method, const QString& prefix, Handler handler)
{
    m_prefixRoutes.append({key(method, prefix), std::move(handler)});
}

QList<RecordedRequest> FakeHttpServer::requestsTo(const QString& path) const
{
    QList<RecordedRequest> out;
    for (const RecordedRequest& r : m_requests)
        if (r.path == path)
            out.append(r);
    return out;
}

bool FakeHttpServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket)
{
    RecordedRequest rec;
    rec.method = methodName(request.method());
    rec.path = request.url().path();
    rec.query = request.query();
    rec.headers = request.headers();
    rec.body = request.body();
    m_requests.append(rec);
    Q_EMIT requestReceived(rec);

    const QString k = key(rec.method, rec.path);
    Handler handler = m_routes.value(k);
    if (!handler) {
        qsizetype best = -1;
        for (const auto& [prefix, h] : m_prefixRoutes)
            if (k.startsWith(prefix) && prefix.size() > best) {
                best = prefix.size();
                handler = h;
            }
    }
    if (!handler)
        return false;
    const FakeResponse r = handler(rec);
    if (r.noAnswer)
        return true;
    if (r.trickleMs > 0 || r.stallAfterHead) {
        QByteArray head = "HTTP/1.1 " + QByteArray::number(r.status) + " X\r\n";
        head += "Content-Type: " + r.contentType + "\r\n";
        head += r.unannouncedLength ? QByteArray("Connection: close\r\n")
                                    : "Content-Length: " + QByteArray::number(r.body.size()) + "\r\n";
        for (const auto& [hk, hv] : r.headers)
            head += hk + ": " + hv + "\r\n";
        socket->write(head + "\r\n");
        if (r.stallAfterHead)
            return true;
        // A few bytes per tick, until the body is out; the timer dies with the socket.
        auto* timer = new QTimer(socket);
        auto sent = std::make_shared<qsizetype>(0);
        const int step = std::max(1, r.trickleBytes);
        const bool closeAtEnd = r.unannouncedLength;
        connect(timer, &QTimer::timeout, socket, [socket, timer, sent, step, closeAtEnd, body = r.body]() {
            if (*sent >= body.size()) {
                timer->stop();
                if (closeAtEnd)
                    socket->disconnectFromHost();
                return;
            }
            socket->write(body.mid(*sent, step));
            *sent += step;
        });
        timer->start(r.trickleMs);
        return true;
    }
    if (r.delayMs > 0) {
        // The request object dies with this call; keep what the answer needs.
        QPointer<QTcpSocket> guard(socket);
        QTimer::singleShot(r.delayMs, this, [guard, r, socket]() {
            if (!guard)
                return;
            QByteArray head = "HTTP/1.1 " + QByteArray::number(r.status) + " X\r\n";
            head +=
                "Content-Type: " + r.contentType + "\r\nContent-Length: " + QByteArray::number(r.body.size()) + "\r\n";
            for (const auto& [hk, hv] : r.headers)
                head += hk + ": " + hv + "\r\n";
            socket->write(head + "\r\n" + r.body);
        });
        return true;
    }
    respond(request, socket, r);
    return true;
}

void FakeHttpServer::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket)
{
    FakeResponse r;
    r.status = 404;
    r.body = "{\"error\":\"no route\"}";
    respond(request, socket, r);
}

void FakeHttpServer::respond(const QHttpServerRequest& request, QTcpSocket* socket, const FakeResponse& r)
{
    QHttpServerResponder responder = makeResponder(request, socket);
    responder.writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(r.status));
    responder.writeHeader("Content-Type", r.contentType);
    responder.writeHeader("Content-Length", QByteArray::number(r.body.size()));
    for (const auto& [hk, hv] : r.headers)
        responder.writeHeader(hk, hv);
    responder.writeBody(r.body);
}
