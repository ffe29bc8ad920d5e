#include "core/BoundedReply.h"

#include <QNetworkReply>

BoundedReply* BoundedReply::attach(QNetworkReply* reply, qint64 maxBytes)
{
    return new BoundedReply(reply, maxBytes);
}

BoundedReply::BoundedReply(QNetworkReply* reply, qint64 maxBytes) : QObject(reply), m_reply(reply), m_maxBytes(maxBytes)
{
    // From the next turn of the loop: the reply passes a new size on to its network thread only
    // once the request has started there, and drops one set before.
    QMetaObject::invokeMethod(
        this, [this] { m_reply->setReadBufferSize(kReadBufferBytes); }, Qt::QueuedConnection);
    connect(reply, &QIODevice::readyRead, this, &BoundedReply::drain);
    // An announced length over the cap needs no body at all.
    connect(reply, &QNetworkReply::metaDataChanged, this, [this] {
        const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > m_maxBytes && !m_exceeded) {
            m_exceeded = true;
            m_body = QByteArray();
            if (m_reply->isRunning())
                m_reply->abort();
        }
    });
}

void BoundedReply::drain()
{
    if (m_exceeded)
        return;
    while (m_reply->bytesAvailable() > 0) {
        const qint64 room = m_maxBytes + 1 - m_body.size();
        const QByteArray part = m_reply->read(std::min<qint64>(room, m_reply->bytesAvailable()));
        if (part.isEmpty())
            break;
        m_body += part;
        if (m_body.size() > m_maxBytes) {
            m_exceeded = true;
            m_body = QByteArray();
            // finished() follows from here, so the owner sees exceeded() already set.
            if (m_reply->isRunning())
                m_reply->abort();
            return;
        }
    }
}

QByteArray BoundedReply::takeBody()
{
    drain();
    return std::exchange(m_body, QByteArray());
}
