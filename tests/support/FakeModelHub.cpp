#include "FakeModelHub.h"

#include <QCryptographicHash>
#include <QJsonObject>

FakeModelHub::FakeModelHub(const QString& repo) : repo(repo)
{
    server.start();
    server.onPrefix("GET", QStringLiteral("/%1/resolve/main/").arg(repo),
                    [this](const RecordedRequest& r) { return serve(r); });
}

QString FakeModelHub::resolvePath(const QString& file) const
{
    return QStringLiteral("/%1/resolve/main/%2").arg(repo, file);
}

int FakeModelHub::fileRequests() const
{
    int n = 0;
    for (const RecordedRequest& r : server.requests())
        n += r.path.contains(QStringLiteral("/resolve/")) ? 1 : 0;
    return n;
}

QJsonObject FakeModelHub::catalogueEntry(const QString& id, const QString& file) const
{
    const QByteArray& content = files.value(file).content;
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("file"), file},
                       {QStringLiteral("size"), double(content.size())},
                       {QStringLiteral("sha1"),
                        QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha1).toHex())}};
}

FakeResponse FakeModelHub::serve(const RecordedRequest& r)
{
    const QString name = r.path.mid(resolvePath(QString()).size());
    if (!files.contains(name))
        return FakeResponse::text("missing", 404);
    const File& f = files[name];
    FakeResponse resp;
    if (f.hang) {
        resp.noAnswer = true;
        return resp;
    }
    QByteArray body = f.serveInstead.isEmpty() ? f.content : f.serveInstead;
    if (f.serveBytes >= 0)
        body = body.left(f.serveBytes);
    resp.contentType = "application/octet-stream";
    if (acceptRanges)
        resp.headers.append({QByteArrayLiteral("Accept-Ranges"), QByteArrayLiteral("bytes")});
    const QByteArray range = r.header("Range");
    if (range.startsWith("bytes=") && range.endsWith('-')) {
        const qint64 from = range.mid(6, range.size() - 7).toLongLong();
        if (from >= body.size())
            return FakeResponse::text("", 416);
        resp.status = 206;
        resp.headers.append({"Content-Range", "bytes " + QByteArray::number(from) + "-" +
                                                  QByteArray::number(body.size() - 1) + "/" +
                                                  QByteArray::number(body.size())});
        body = body.mid(from);
    }
    resp.body = body;
    if (f.chunkBytes > 0) {
        resp.trickleMs = 1;
        resp.trickleBytes = f.chunkBytes;
    }
    return resp;
}
