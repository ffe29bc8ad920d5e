#pragma once

#include <QList>
#include <QString>
#include <QVector>

#include <atomic>
#include <functional>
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

// Both block: call them off the main thread, one at a time per instance.
class OnDeviceEngine {
public:
    using Factory = std::function<std::unique_ptr<OnDeviceEngine>()>;

    virtual ~OnDeviceEngine() = default;

    virtual QString name() const = 0;
    // The model file load() will read from `modelFolder`, for the recogniser to check before the
    // engine sees it; empty for an engine that reads no ggml file.
    virtual QString modelFile(const QString& /*modelFolder*/) const { return {}; }
    virtual bool load(const QString& modelFolder, QString* error) = 0;
    // 16 kHz mono; a set `cancel` stops it early as a failure.
    virtual bool transcribe(const QVector<float>& samples, const OnDeviceDecodingOptions& options,
                            QList<OnDeviceTranscriptionResult>* results, QString* error,
                            const std::atomic<bool>* cancel) = 0;

    static std::unique_ptr<OnDeviceEngine> create();
    // An empty factory restores the platform's.
    static void setFactoryForTesting(Factory factory);

    // Ignores the installed factory.
    static std::unique_ptr<OnDeviceEngine> createPlatformEngine();
    static bool platformCanRun();
};
