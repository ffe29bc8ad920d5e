#pragma once

#include "core/OnDeviceEngine.h"
#include "speech/CpuShare.h"
#include "speech/SpeechServiceProtocol.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QTimer>
#include <QVector>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class AudioCapture;

// The on-device recogniser transcribes the whole utterance once, after recording stops: no
// partial text, and exactly one final text (possibly empty). The engine's calls run on threads of
// the recogniser's own, never the application's shared pool, so a call that takes long holds up
// only the utterances behind it.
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
    // Loading a large model and transcribing on a busy machine take minutes; the wait goes on as
    // long as the engine shows progress (progressed()). The engine ends a call that makes none
    // for its own bound (the host's is 30 s), so silence twice as long is the recogniser's fault.
    static constexpr int kFinalTimeoutMs = 60000;
    // How often the engine's progress is looked at while a transcription is owed.
    static constexpr int kProgressCheckMs = 1000;
    // Loads and transcriptions at once: one transcribes, the others wait their turn or load.
    static constexpr int kEngineThreads = 4;
    // How long stopEngine() waits for the engine's calls to return once interrupted: a killed
    // host is reaped on a loaded machine.
    static constexpr int kStopWaitMs = 3000;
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

    // Ends every load and transcription now, the engine host with them, and waits for their
    // calls to return (kStopWaitMs at most); no text or failure follows, and no later utterance
    // is transcribed. For the quit.
    void stopEngine();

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
    void utteranceEnded(quint64 utterance);
    void checkProgress();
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
    CpuShare::Sample m_cpusAtStart;
    bool m_isRecording = false;
    bool m_isCancelled = false;
    std::shared_ptr<std::atomic<bool>> m_inferenceCancel;
    // Utterances whose engine call has not answered yet, by number, with their cancel flags.
    QHash<quint64, std::shared_ptr<std::atomic<bool>>> m_owed;
    // Every engine made, to interrupt at stopEngine().
    QList<std::weak_ptr<OnDeviceEngine>> m_madeEngines;
    quint64 m_lastProgress = 0;
    bool m_engineStopped = false;
    QTimer m_progressCheck;
    QThreadPool m_pool;
};
