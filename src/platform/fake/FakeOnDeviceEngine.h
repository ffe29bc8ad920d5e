#pragma once

#include "core/OnDeviceEngine.h"

#include <QMutex>
#include <QStringList>
#include <QWaitCondition>

#include <atomic>
#include <memory>

// Shared by every engine the provider makes (a recogniser makes one per load); locked, as engines
// run on worker threads.
class FakeOnDeviceEngineScript {
public:
    struct Call {
        qsizetype sampleCount = 0;
        OnDeviceDecodingOptions options;
        QString folder;
    };

    // Set by the test.
    void setLoadError(const QString& error);
    void setResults(const QStringList& texts);
    void setTranscribeError(const QString& error,
                            OnDeviceEngineError::Kind kind = OnDeviceEngineError::Kind::transcription);
    // While held, load() or transcribe() waits until released (transcribe: or cancelled).
    void holdLoads(bool hold);
    void holdTranscriptions(bool hold);
    // What every engine's progress() tells.
    void advanceProgress() { ++m_progress; }
    quint64 progress() const { return m_progress.load(); }

    // Read by the test.
    QStringList loadedFolders() const;
    int loadCount() const;
    QList<Call> calls() const;
    int callCount() const;
    int waitingTranscriptions() const;
    int waitingLoads() const;
    int cancelledTranscriptions() const;

    // Used by the engine.
    bool load(const QString& folder, OnDeviceEngineError* error);
    bool transcribe(const QString& folder, const QVector<float>& samples, const OnDeviceDecodingOptions& options,
                    QList<OnDeviceTranscriptionResult>* results, OnDeviceEngineError* error,
                    const std::atomic<bool>* cancel);

private:
    mutable QMutex m_mutex;
    QWaitCondition m_changed;
    QString m_loadError;
    QStringList m_results;
    OnDeviceEngineError m_transcribeError;
    bool m_holdLoads = false;
    bool m_holdTranscriptions = false;
    QStringList m_loaded;
    QList<Call> m_calls;
    int m_waitingTranscriptions = 0;
    int m_waitingLoads = 0;
    int m_cancelled = 0;
    std::atomic<quint64> m_progress{0};
};

class FakeOnDeviceEngine final : public OnDeviceEngine {
public:
    explicit FakeOnDeviceEngine(std::shared_ptr<FakeOnDeviceEngineScript> script) : m_script(std::move(script)) {}

    QString name() const override { return QStringLiteral("fake"); }
    bool load(const QString& modelFile, OnDeviceEngineError* error) override;
    bool transcribe(const QVector<float>& samples, const OnDeviceDecodingOptions& options,
                    QList<OnDeviceTranscriptionResult>* results, OnDeviceEngineError* error,
                    const std::atomic<bool>* cancel) override;
    quint64 progress() const override { return m_script->progress(); }

private:
    std::shared_ptr<FakeOnDeviceEngineScript> m_script;
    QString m_folder;
};

// Makes engines that follow one script; `available` false stands for a build without an engine.
class FakeOnDeviceEngineProvider final : public OnDeviceEngineProvider {
public:
    explicit FakeOnDeviceEngineProvider(std::shared_ptr<FakeOnDeviceEngineScript> script, bool available = true)
        : m_script(std::move(script)), m_available(available)
    {}

    bool isAvailable() const override { return m_available; }
    std::unique_ptr<OnDeviceEngine> create() const override { return std::make_unique<FakeOnDeviceEngine>(m_script); }

    void setAvailable(bool available) { m_available = available; }

private:
    std::shared_ptr<FakeOnDeviceEngineScript> m_script;
    bool m_available;
};
