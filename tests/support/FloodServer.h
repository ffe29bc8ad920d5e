#pragma once

#include <QByteArray>
#include <QObject>
#include <QThread>

#include <atomic>
#include <memory>

class QTcpServer;
class QTcpSocket;

// A raw HTTP peer on 127.0.0.1, on a thread of its own so it writes as fast as the client's
// socket takes data: every request is answered with status 200 and a body of `bodyBytes`,
// chunked, or without a length (ended by closing the connection), or drip-fed without end. It
// counts what it managed to send, so a test sees whether the client stopped reading, and it
// never holds more than a little of the body itself.
class FloodServer : public QObject {
    Q_OBJECT
public:
    enum class Mode {
        chunked,
        closeDelimited,
        trickle,  // head, then one byte every trickleMs, never ending
    };

    explicit FloodServer(Mode mode, qint64 bodyBytes, QObject* parent = nullptr);
    ~FloodServer() override;

    // Starts the body; the rest is filler up to bodyBytes. Before start().
    void setBodyPrefix(const QByteArray& prefix) { m_prefix = prefix; }
    void setTrickleMs(int ms) { m_trickleMs = ms; }

    quint16 start();  // 0 on failure
    QString origin() const;

    qint64 bodyBytesSent() const { return m_sent; }
    int requests() const { return m_requests; }
    // The client closed the connection before the whole body was sent.
    bool clientHungUp() const { return m_hungUp; }

private:
    void listen();
    void serve(QTcpSocket* socket);
    void pump(QTcpSocket* socket);

    QThread m_thread;
    QObject* m_context = nullptr;  // lives on m_thread
    QTcpServer* m_server = nullptr;
    Mode m_mode;
    qint64 m_total;
    QByteArray m_prefix;
    int m_trickleMs = 50;
    std::atomic<quint16> m_port{0};
    std::atomic<qint64> m_sent{0};
    std::atomic<int> m_requests{0};
    std::atomic<bool> m_hungUp{false};
};

// The peak of the process's private dirty memory (/proc/self/smaps_rollup) while it lives,
// sampled from the event loop: the part of memory that the process itself pays for.
class PrivateDirtyPeak : public QObject {
    Q_OBJECT
public:
    explicit PrivateDirtyPeak(QObject* parent = nullptr);
    static qint64 nowKiB();
    qint64 baselineKiB() const { return m_baseline; }
    qint64 peakGrowthKiB() const { return m_peak - m_baseline; }
    // AddressSanitizer keeps freed memory in quarantine and adds its shadow: no figure to hold.
    static constexpr bool isMeaningful()
    {
#if defined(__SANITIZE_ADDRESS__)
        return false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
        return false;
#else
        return true;
#endif
#else
        return true;
#endif
    }
    void sample();

private:
    qint64 m_baseline = 0;
    qint64 m_peak = 0;
};
