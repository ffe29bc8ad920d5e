#pragma once

#include <QByteArray>
#include <QObject>

class QNetworkReply;

// Reads a reply's body as each piece arrives and aborts the reply once more than `maxBytes`
// have come. A reply without a length (chunked, or ended by closing the connection) would
// otherwise sit whole in memory before anyone could look at its size: the progress signal, which
// Qt sends at most every 100 ms, comes far too late on a fast connection, and without a read
// buffer limit Qt's network thread reads a chunked body from a fast peer to its end in one go.
class BoundedReply : public QObject {
    Q_OBJECT
public:
    // What the network thread holds ahead of us at most.
    static constexpr qint64 kReadBufferBytes = 64 * 1024;

    // Owned by `reply`; attach before the event loop runs again, so no data is missed.
    static BoundedReply* attach(QNetworkReply* reply, qint64 maxBytes);

    qint64 maxBytes() const { return m_maxBytes; }
    // True once the body went past the cap; the reply was aborted and nothing of it is kept.
    bool exceeded() const { return m_exceeded; }
    // The body so far, the rest that is waiting included; empty when exceeded().
    QByteArray takeBody();

private:
    BoundedReply(QNetworkReply* reply, qint64 maxBytes);
    void drain();

    QNetworkReply* m_reply;
    qint64 m_maxBytes;
    QByteArray m_body;
    bool m_exceeded = false;
};
