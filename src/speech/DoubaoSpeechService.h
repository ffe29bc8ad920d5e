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

// The cloud streaming recogniser: one WebSocket per utterance to the Doubao service, a JSON start
// request, microphone audio as 16 kHz mono 16-bit PCM every 0.2 s, and the service's replies
// turned into the running `transcript`, partial results and one final result.
//
// All state lives on the main thread. Credentials come from the product server (through an
// AsrCredentialsProvider) and stay in memory only; the access token is never logged.
class DoubaoSpeechService : public SpeechServiceProtocol {
    Q_OBJECT
public:
    // Audio leaves in one frame per tick holding everything converted since the previous one.
    static constexpr int kSendIntervalMs = 200;
    // After the last packet the service has this long to send its last frame.
    static constexpr int kCloseDelayMs = 2000;
    // The WebSocket upgrade is given up after this long.
    static constexpr int kConnectTimeoutMs = 60000;
    // Close code sent by the delayed close (1001, going away).
    static constexpr int kCloseCode = 1001;

    // Fixed values of the transcript.
    static QString listeningMarker() { return QStringLiteral("__listening__"); }
    static QString loginRequiredText() { return QStringLiteral("请先登录"); }
    static QString errorPrefix() { return QStringLiteral("错误: "); }
    static QByteArray resourceId() { return QByteArrayLiteral("volc.seedasr.sauc.duration"); }

    // `credentials` (the product-server client in the application) is not owned.
    explicit DoubaoSpeechService(AsrCredentialsProvider& credentials, QObject* parent = nullptr);
    ~DoubaoSpeechService() override;

    QString transcript() const override { return m_transcript; }
    bool isRecording() const override { return m_isRecording; }

    // SpeechServiceProtocol. cancelRecording() performs exactly the stop sequence: the last
    // packet is still sent and a final text may still arrive.
    void startRecording() override;
    void stopRecording() override;
    void cancelRecording() override;

    // Fetches and stores the credentials; `done` (optional) gets the result on the main thread.
    void fetchCredentials(std::function<void(const AsrCredentialsResult&)> done = {});
    bool hasCredentials() const { return m_credentials.isComplete(); }

    // Seams for tests and for wiring: the endpoint (default ServiceEndpoints::asrUrl()), the
    // installation id sent as "user"/"uid", the audio capture (default: the system's input),
    // the hotword source (default: ContactsManager when the setting is on).
    void setEndpoint(const QUrl& url) { m_endpoint = url; }
    void setDeviceIdProvider(std::function<QString()> provider) { m_deviceId = std::move(provider); }
    void setCredentialsProvider(AsrCredentialsProvider* provider) { m_provider = provider; }
    void setAudioCapture(AudioCapture* capture);
    void setHotwordProvider(std::function<QStringList()> provider) { m_hotwords = std::move(provider); }
    AudioCapture* audioCapture() const { return m_capture; }

    // The hotwords of a stream starting now: ContactsManager's cache when the contact-hotword
    // setting is on (the request takes the first 100).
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
    void releaseSocket();
    void setTranscript(const QString& text);
    void setRecording(bool on);
    void stopSequence();
    AudioCapture* capture();
    // The connection of the current stream ended or failed before the service's last frame.
    void connectionEnded(QWebSocket* socket);
    // Says once per stream, after the current call has returned, why no final text comes.
    void reportFailure(SpeechFailure::Kind kind, const QString& detail = {});

    AsrCredentialsProvider* m_provider = nullptr;
    AsrCredentials m_credentials;
    QUrl m_endpoint;
    std::function<QString()> m_deviceId;
    std::function<QStringList()> m_hotwords;

    QString m_transcript;
    // The latest non-empty text the service recognised in this stream; the final comes from
    // here, never from the displayed transcript (which may hold an error text).
    QString m_recognised;
    bool m_isRecording = false;

    // Credentials fetch on behalf of a start: one at a time; `m_startWanted` is cleared by a
    // stop or cancel so that a start still waiting never begins capture.
    bool m_fetchingForStart = false;
    bool m_startWanted = false;

    QPointer<QWebSocket> m_socket;
    bool m_socketOpen = false;  // handshake completed on m_socket
    bool m_socketEverOpen = false;  // ... at some time during this stream
    bool m_closingByUs = false;  // the delayed close after the stop was sent
    // A stream is under way whose last frame has not come and whose failure was not reported.
    bool m_streamOpen = false;
    std::optional<QString> m_streamError;  // the service's error message in this stream
    quint64 m_streamUtterance = 0;  // the utterance the stream's results belong to
    QList<QByteArray> m_pendingFrames;  // sent before the handshake completed
    QTimer m_sendTimer;
    QTimer m_closeTimer;
    QTimer m_connectTimer;
    AudioCapture* m_capture = nullptr;
    std::unique_ptr<AudioCapture> m_ownedCapture;
};
