#pragma once

#include <QList>
#include <QStringList>
#include <QString>
#include <QVector>
#include <QtGlobal>

#include <atomic>
#include <memory>
#include <optional>

// Whisper-family decoder options; engines ignore those they lack, and unset ones are theirs.
struct OnDeviceDecodingOptions {
    enum class Task { Transcribe, Translate };

    bool verbose = false;
    Task task = Task::Transcribe;
    std::optional<QString> language;  // absent: detected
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

struct OnDeviceTranscriptionResult {
    QString text;
};

// Why an engine call failed: a model that does not load and a transcription that does not end
// are told apart, as the user's remedies differ (another model against another try).
struct OnDeviceEngineError {
    enum class Kind {
        none,
        unavailable,  // this build has no engine
        load,
        transcription,
        cancelled,
    };
    Kind kind = Kind::none;
    QString message;
};

// One loaded model. Both calls block: call them off the main thread, one at a time per instance.
class OnDeviceEngine {
public:
    virtual ~OnDeviceEngine() = default;

    virtual QString name() const = 0;
    // `modelFile` is the model's file itself, the one the catalogue names.
    virtual bool load(const QString& modelFile, OnDeviceEngineError* error) = 0;
    // 16 kHz mono; a set `cancel` ends it early with Kind::cancelled.
    virtual bool transcribe(const QVector<float>& samples, const OnDeviceDecodingOptions& options,
                            QList<OnDeviceTranscriptionResult>* results, OnDeviceEngineError* error,
                            const std::atomic<bool>* cancel) = 0;

    // Any thread. Grows while a call is working (computing, reading its model), so a caller can
    // wait for as long as the work goes on; one that does not tell stays at 0.
    virtual quint64 progress() const { return 0; }
    // Any thread: the running call and every later one end at once as cancelled. For an engine
    // that is being dropped, as at a quit.
    virtual void interrupt() {}
};

// What this build offers for on-device recognition. The composition root owns one and hands it
// to what makes recognisers and to what tells the user whether on-device models can run.
class OnDeviceEngineProvider {
public:
    virtual ~OnDeviceEngineProvider() = default;

    // False in a build without an engine: no model can be used, so downloading one does not help.
    virtual bool isAvailable() const = 0;
    // Thread-safe; each engine holds its own model.
    virtual std::unique_ptr<OnDeviceEngine> create() const = 0;
};
