#pragma once

#include "speech/AsrCredentials.h"
#include "speech/SpeechServiceProtocol.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class AudioCapture;
class QWebSocket;

// The cloud streaming recogniser: one WebSocket per utterance to the Doubao service. Main thread
// only; the access token is never logged.
class DoubaoSpeechService : public SpeechServiceProtocol {
    Q_OBJECT
public:
    // One frame per tick with all audio since the last.
    static constexpr int kSendIntervalMs = 200;
    // The service's window for its last frame after our last packet.
    static constexpr int kCloseDelayMs = 2000;
    static constexpr int kConnectTimeoutMs = 60000;
    static constexpr int kCloseCode = 1001;  // going away
    // A reply carries the utterance's text so far and its word timings: some 150 kB of JSON after
    // ten minutes of speech, a tenth of that gzipped. This leaves room for an hour of it sent
    // uncompressed; anything larger closes the stream instead of growing in memory.
    static constexpr qint64 kMaxIncomingMessageBytes = 2 * 1024 * 1024;
    static constexpr qint64 kMaxIncomingFrameBytes = kMaxIncomingMessageBytes;

    static QString listeningMarker() { return QStringLiteral("__listening__"); }
    static QString loginRequiredText() { return QStringLiteral("请先登录"); }
    static QString errorPrefix() { return QStringLiteral("错误: "); }
    static QByteArray resourceId() { return QByteArrayLiteral("volc.seedasr.sauc.duration"); }

    // `credentials` is not owned.
    explicit DoubaoSpeechService(AsrCredentialsProvider& credentials, QObject* parent = nullptr);
    ~DoubaoSpeechService() override;

    QString transcript() const override { return m_transcript; }
    bool isRecording() const override { return m_isRecording; }

    // cancelRecording() is a stop: the last packet is still sent and a final text may arrive.
    void startRecording() override;
    void stopRecording() override;
    void cancelRecording() override;

    void fetchCredentials(std::function<void(const AsrCredentialsResult&)> done = {});
    bool hasCredentials() const { return m_credentials.isComplete(); }

    // Seams for tests.
    void setEndpoint(const QUrl& url) { m_endpoint = url; }
    void setDeviceIdProvider(std::function<QString()> provider) { m_deviceId = std::move(provider); }
    void setCredentialsProvider(AsrCredentialsProvider* provider) { m_provider = provider; }
    void setAudioCapture(AudioCapture* capture);
    void setHotwordProvider(std::function<QStringList()> provider) { m_hotwords = std::move(provider); }
    AudioCapture* audioCapture() const { return m_capture; }

    // Contact names when the contact-hotword setting is on.
    static QStringList defaultHotwords();

private:
    void beginRecording();
    void connectWebSocket();
    void startAudioCapture();
    void sendAudioChunk();
    void sendLastAudioPacket();
    void sendAudioPacket(const QByteArray& pcm, bool isLast);
    void sendFullClientRequest();
    void sendFrame(const QByteArray& frame);
    void handleBinaryMessage(QWebSocket* socket, const QByteArray& message);
    void closeCurrentSocket();
    // The stopped utterance keeps its connection until its last frame or the end of its window.
    void handOverEndingStream(int windowLeftMs);
    void releaseSocket();
    void setTranscript(const QString& text);
    void setRecording(bool on);
    void stopSequence();
    AudioCapture* capture();
    void connectionEnded(QWebSocket* socket);
    // Once per stream, deferred until the current call has returned.
    void reportFailure(SpeechFailure::Kind kind, const QString& detail = {});

    AsrCredentialsProvider* m_provider = nullptr;
    AsrCredentials m_credentials;
    QUrl m_endpoint;
    std::function<QString()> m_deviceId;
    std::function<QStringList()> m_hotwords;

    QString m_transcript;
    // The final text comes from here, never from the transcript, which may hold an error text.
    QString m_recognised;
    bool m_isRecording = false;

    // A stop clears m_startWanted, so a start still waiting for credentials never begins capture.
    bool m_fetchingForStart = false;
    bool m_startWanted = false;

    QPointer<QWebSocket> m_socket;
    bool m_socketOpen = false;  // handshake completed
    bool m_socketEverOpen = false;
    bool m_closingByUs = false;
    // No last frame yet and no failure reported.
    bool m_streamOpen = false;
    std::optional<QString> m_streamError;
    quint64 m_streamUtterance = 0;
    QList<QByteArray> m_pendingFrames;  // queued until the handshake completes
    QTimer m_sendTimer;
    QTimer m_closeTimer;
    QTimer m_connectTimer;
    AudioCapture* m_capture = nullptr;
    std::unique_ptr<AudioCapture> m_ownedCapture;
};
