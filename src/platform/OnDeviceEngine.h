#pragma once

#include <QList>
#include <QString>
#include <QVector>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

// Decoding options of one transcription. Every field mirrors an option of the Whisper-family
// decoders; an engine honours those it supports. Unset optionals leave the choice to the engine.
struct OnDeviceDecodingOptions {
    enum class Task { Transcribe, Translate };

    bool verbose = false;
    Task task = Task::Transcribe;
    std::optional<QString> language;  // absent: the engine detects the language
    float temperature = 0.0f;
    float temperatureIncrementOnFallback = 0.2f;
    int temperatureFallbackCount = 0;
    int sampleLength = 224;  // tokens decoded per window
    int topK = 5;
    bool usePrefillPrompt = true;
    bool usePrefillCache = true;
    std::optional<bool> detectLanguage;
    bool skipSpecialTokens = false;
    bool withoutTimestamps = false;
    bool wordTimestamps = false;
    std::optional<float> maxInitialTimestamp;
    std::optional<int> maxWindowSeek;
    QVector<float> clipTimestamps;
    float windowClipTime = 1.0f;
    QVector<int> promptTokens;
    QVector<int> prefixTokens;
    bool suppressBlank = false;
    QVector<int> suppressTokens;
    float compressionRatioThreshold = 2.4f;
    float logProbThreshold = -1.0f;
    float firstTokenLogProbThreshold = -1.5f;
    float noSpeechThreshold = 0.6f;
    std::optional<int> concurrentWorkerCount;
    std::optional<QString> chunkingStrategy;
};

// One decoded piece of an utterance, in order.
struct OnDeviceTranscriptionResult {
    QString text;
};

// The on-device speech recogniser: loads the models of one variant folder and transcribes
// 16 kHz mono float samples. Both calls block and are made off the main thread, one at a time
// per instance; the instance is not tied to any thread.
class OnDeviceEngine {
public:
    using Factory = std::function<std::unique_ptr<OnDeviceEngine>()>;

    virtual ~OnDeviceEngine() = default;

    // A short name of the engine, for log lines.
    virtual QString name() const = 0;
    // Loads the models found in `modelFolder`. False with a readable `error` when it cannot.
    virtual bool load(const QString& modelFolder, QString* error) = 0;
    // Transcribes `samples` (16,000 per second, one channel). `cancel`, when set, asks the
    // engine to stop early; it then fails with an error. False with a readable `error` on failure.
    virtual bool transcribe(const QVector<float>& samples, const OnDeviceDecodingOptions& options,
                            QList<OnDeviceTranscriptionResult>* results, QString* error,
                            const std::atomic<bool>* cancel) = 0;

    // A new engine of the platform (or of the factory installed for tests).
    static std::unique_ptr<OnDeviceEngine> create();
    // Tests put a test engine behind the same interface; an empty factory restores the platform's.
    static void setFactoryForTesting(Factory factory);

    // The platform's own engine, whatever factory is installed.
    static std::unique_ptr<OnDeviceEngine> createPlatformEngine();
    // Whether this build has an engine that can run a model at all.
    static bool platformCanRun();
};
