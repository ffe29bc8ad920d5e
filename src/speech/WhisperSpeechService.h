#pragma once

#include "platform/OnDeviceEngine.h"
#include "speech/SpeechServiceProtocol.h"

#include <QObject>
#include <QString>
#include <QVector>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class AudioCapture;

// The on-device recogniser transcribes the whole utterance once, on a worker thread, after
// recording stops: no partial text, and exactly one final text (possibly empty).
class WhisperSpeechService : public SpeechServiceProtocol {
    Q_OBJECT
public:
    // 0.3 s; shorter utterances skip the engine and give empty text.
    static constexpr qsizetype kMinimumSamples = 4800;
    static constexpr int kSampleRate = 16000;
    static constexpr int kResultPreviewChars = 80;

    using CaptureFactory = std::function<std::unique_ptr<AudioCapture>()>;
    // Main thread; `error` is empty on success.
    using PreloadCompletion = std::function<void(bool ok, const QString& error)>;

    // `engines` outlives the recogniser and every transcription it started.
    WhisperSpeechService(const OnDeviceEngineProvider& engines, const QString& modelId, const QString& language,
                         float temperature, QObject* parent = nullptr);
    ~WhisperSpeechService() override;

    QString modelId() const { return m_modelId; }
    QString language() const { return m_language; }
    float temperature() const { return m_temperature; }
    bool isRecording() const override { return m_isRecording; }
    // Loading a large model and transcribing on a busy machine take tens of seconds; the final
    // text, or the failure, always comes, and Escape ends the wait sooner.
    static constexpr int kFinalTimeoutMs = 180000;
    int finalResultTimeoutMs() const override { return kFinalTimeoutMs; }
    QString transcript() const override { return {}; }
    bool isModelLoaded() const { return m_model != nullptr; }

    void setCaptureFactory(CaptureFactory factory) { m_captureFactory = std::move(factory); }
    // Exact sample counts for tests; the resampler's delay line makes captured lengths inexact.
    void appendSamplesForTesting(const QVector<float>& samples)
    {
        if (m_isRecording)
            m_audioBuffer += samples;
    }

    // Of overlapping preloads the last to finish stays. The caller reports the load state.
    void preload(PreloadCompletion done = {});

    void startRecording() override;
    void stopRecording() override;
    void cancelRecording() override;

    // `language` "auto" lets the engine detect it.
    static OnDeviceDecodingOptions decodingOptions(const QString& language, float temperature);
    // Joined with spaces; only spaces and tabs are trimmed, so line breaks stay.
    static QString joinResults(const QList<OnDeviceTranscriptionResult>& results);

private:
    struct LoadedModel;
    struct Utterance;

    void stopCapture();
    void takeCapturedAudio();
    void transcribe(std::shared_ptr<Utterance> utterance);
    void runEngine(std::shared_ptr<Utterance> utterance);
    void deliverFinal(const QString& text, quint64 utterance);
    // Deferred until the current call has returned.
    void reportFailure(SpeechFailure::Kind kind, quint64 utterance, const QString& detail = {});
    std::optional<QString> missingModelError() const;
    QString modelFile() const;

    const OnDeviceEngineProvider& m_engines;
    QString m_modelId;
    QString m_language;
    float m_temperature;
    std::shared_ptr<LoadedModel> m_model;
    std::unique_ptr<AudioCapture> m_capture;
    CaptureFactory m_captureFactory;
    QVector<float> m_audioBuffer;
    bool m_isRecording = false;
    bool m_isCancelled = false;
    std::shared_ptr<std::atomic<bool>> m_inferenceCancel;
};
