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

// The on-device recogniser: records the microphone into a 16 kHz mono float buffer while the key
// is held and, when recording stops, transcribes the whole utterance once with the on-device
// engine, delivering exactly one final text (empty when there is nothing to deliver). It never
// reports partial text.
//
// The model is loaded by preload() (the start-up sequence) or lazily by the first transcription.
// A model that is not on disk, or that the engine cannot load, is a load failure with a clear
// message; it is never reported as ready. Transcription runs on a worker thread with its own copy
// of the samples; load-state changes and results come back to the main thread.
class WhisperSpeechService : public SpeechServiceProtocol {
    Q_OBJECT
public:
    // Utterances shorter than this (0.3 s at 16 kHz) give an empty text without the engine.
    static constexpr qsizetype kMinimumSamples = 4800;
    static constexpr int kSampleRate = 16000;
    // Characters of a result shown in the text log line.
    static constexpr int kResultPreviewChars = 80;

    using CaptureFactory = std::function<std::unique_ptr<AudioCapture>()>;
    // Called on the main thread; `error` is empty on success.
    using PreloadCompletion = std::function<void(bool ok, const QString& error)>;

    WhisperSpeechService(const QString& modelId, const QString& language, float temperature, QObject* parent = nullptr);
    ~WhisperSpeechService() override;

    QString modelId() const { return m_modelId; }
    QString language() const { return m_language; }
    float temperature() const { return m_temperature; }
    bool isRecording() const override { return m_isRecording; }
    // No running text: the utterance is transcribed once, after it ends.
    QString transcript() const override { return {}; }
    bool isModelLoaded() const { return m_model != nullptr; }

    // Each recording opens a new capture from this factory (default: the microphone).
    void setCaptureFactory(CaptureFactory factory) { m_captureFactory = std::move(factory); }
    // Appends samples as if the capture had produced them (exact lengths for tests; the
    // converter's delay line makes captured lengths inexact). Ignored when not recording.
    void appendSamplesForTesting(const QVector<float>& samples)
    {
        if (m_isRecording)
            m_audioBuffer += samples;
    }

    // Loads the model of `modelId` from its variant folder on a worker thread and calls `done`
    // on the main thread. Fails when the id is not in the catalogue, the folder is not complete
    // on disk, or the engine cannot load it. Overlapping preloads all load; the last to finish
    // stays. Does not touch the load state (the caller reports it).
    void preload(PreloadCompletion done = {});

    void startRecording() override;
    void stopRecording() override;
    void cancelRecording() override;

    // The decoding options for a language ("auto": detected by the engine) and temperature.
    static OnDeviceDecodingOptions decodingOptions(const QString& language, float temperature);
    // Texts joined with one space, spaces and tabs trimmed from both ends (line breaks stay).
    static QString joinResults(const QList<OnDeviceTranscriptionResult>& results);

private:
    struct LoadedModel;
    struct Utterance;

    void stopCapture();
    void takeCapturedAudio();
    void transcribe(std::shared_ptr<Utterance> utterance);
    void runEngine(std::shared_ptr<Utterance> utterance);
    void deliverFinal(const QString& text, quint64 utterance);
    // After the current call has returned: why that utterance gives no text.
    void reportFailure(SpeechFailure::Kind kind, quint64 utterance, const QString& detail = {});
    // Why the chosen model cannot be loaded from disk (not in the catalogue, not all there), if so.
    std::optional<QString> missingModelError() const;

    QString m_modelId;
    QString m_language;
    float m_temperature;
    std::shared_ptr<LoadedModel> m_model;
    std::unique_ptr<AudioCapture> m_capture;
    CaptureFactory m_captureFactory;
    QVector<float> m_audioBuffer;
    bool m_isRecording = false;
    bool m_isCancelled = false;
    std::shared_ptr<std::atomic<bool>> m_inferenceCancel;  // of the last transcription started
};
