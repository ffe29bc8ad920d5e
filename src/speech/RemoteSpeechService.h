#pragma once

#include "speech/SpeechServiceProtocol.h"

#include <QHash>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVector>

#include <functional>
#include <memory>
#include <optional>

class AudioCapture;
class QNetworkReply;
class SecretStore;

// A recogniser on a server the user names, spoken to as an OpenAI-compatible transcription
// endpoint (whisper.cpp's server, faster-whisper servers, vLLM, hosted providers): the whole
// utterance is recorded as for the on-device engine and sent at the stop as a WAV file,
// POST {base}/audio/transcriptions, multipart with `file`, `model` and `response_format` json;
// the reply's `text` is the final text. The key is read from the keyring at each utterance and goes only to the endpoint's
// own origin. Plain http is allowed only to this computer: the audio would otherwise cross the
// network in the clear. Each failure is a SpeechFailure::Kind::remoteFailed whose detail names it.
class RemoteSpeechService : public SpeechServiceProtocol {
    Q_OBJECT
public:
    static constexpr int kSampleRate = 16000;
    // 0.3 s, as on-device: shorter utterances are not sent and give empty text.
    static constexpr qsizetype kMinimumSamples = 4800;
    // Counted afresh at each sign of the upload's or the reply's progress.
    static constexpr int kIdleTimeoutMs = 30000;
    // The coordinator's own wait, also restarted by progressed(), lets the idle bound fire first.
    static constexpr int kFinalTimeoutMs = 2 * kIdleTimeoutMs;
    static constexpr qint64 kMaxReplyBytes = 1024 * 1024;
    static constexpr const char* kTranscriptionsPath = "/audio/transcriptions";
    // The key's item in the keyring, beside the sign-in token.
    static constexpr const char* kKeyName = "remoteAsrKey";

    struct Endpoint {
        QString baseUrl;
        QString model;
    };
    enum class UrlCheck { ok, notHttp, plainHttpElsewhere };
    // http or https with a host and no user name, query or fragment; plain http only to loopback.
    static UrlCheck checkBaseUrl(const QString& baseUrl);
    static bool isLoopbackHost(const QString& host);
    // RIFF PCM 16-bit mono at kSampleRate.
    static QByteArray wavFile(const QVector<float>& samples);

    using CaptureFactory = std::function<std::unique_ptr<AudioCapture>()>;

    // `secrets` outlives the recogniser.
    RemoteSpeechService(const Endpoint& endpoint, SecretStore& secrets, QObject* parent = nullptr);
    ~RemoteSpeechService() override;

    Endpoint endpoint() const { return m_endpoint; }
    bool isRecording() const override { return m_isRecording; }
    int finalResultTimeoutMs() const override { return kFinalTimeoutMs; }
    QString transcript() const override { return {}; }
    void setIdleTimeout(int ms) { m_idleTimeoutMs = ms; }
    // Utterances sent (or about to be) and not answered yet.
    int pendingRequests() const { return int(m_owed.size()); }

    void setCaptureFactory(CaptureFactory factory) { m_captureFactory = std::move(factory); }
    // Exact sample counts for tests; the resampler's delay line makes captured lengths inexact.
    void appendSamplesForTesting(const QVector<float>& samples)
    {
        if (m_isRecording)
            m_audioBuffer += samples;
    }

    void startRecording() override;
    void stopRecording() override;
    // Ends the recording and the request of the latest utterance; an empty final text follows.
    void cancelRecording() override;
    // Sends `samples` as one utterance without recording (the settings' test); its text or
    // failure follows as for a dictation.
    quint64 transcribeSamples(const QVector<float>& samples);
    // Ends every request now; no text or failure follows. For the quit.
    void stopService();

private:
    struct Request;

    void stopCapture();
    void takeCapturedAudio();
    void send(quint64 utterance, const QVector<float>& samples);
    void post(quint64 utterance, const QByteArray& wav, const std::optional<QString>& key);
    void finished(quint64 utterance, QNetworkReply* reply);
    void fail(quint64 utterance, const QString& detail);
    void deliverFinal(const QString& text, quint64 utterance);

    Endpoint m_endpoint;
    SecretStore& m_secrets;
    int m_idleTimeoutMs = kIdleTimeoutMs;
    std::unique_ptr<AudioCapture> m_capture;
    CaptureFactory m_captureFactory;
    QVector<float> m_audioBuffer;
    bool m_isRecording = false;
    bool m_isCancelled = false;
    bool m_stopped = false;
    // Utterances sent and not answered yet (nullptr while the key is being read).
    QHash<quint64, QPointer<QNetworkReply>> m_owed;
    QNetworkAccessManager m_network;
};
