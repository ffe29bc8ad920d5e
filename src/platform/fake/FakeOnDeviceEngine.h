#pragma once

#include "platform/OnDeviceEngine.h"

#include <QMutex>
#include <QStringList>
#include <QWaitCondition>

#include <memory>

// Shared by every engine the factory makes (a recogniser makes one per load); locked, as engines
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
    void setTranscribeError(const QString& error);
    // While held, load() or transcribe() waits until released (transcribe: or cancelled).
    void holdLoads(bool hold);
    void holdTranscriptions(bool hold);
    // The engine then names this file of the folder as its model file.
    void setModelFileName(const QString& name);

    // Read by the test.
    QStringList loadedFolders() const;
    int loadCount() const;
    QList<Call> calls() const;
    int callCount() const;
    int waitingTranscriptions() const;
    int waitingLoads() const;
    int cancelledTranscriptions() const;

    // Used by the engine.
    QString modelFileName() const;
    bool load(const QString& folder, QString* error);
    bool transcribe(const QString& folder, const QVector<float>& samples, const OnDeviceDecodingOptions& options,
                    QList<OnDeviceTranscriptionResult>* results, QString* error, const std::atomic<bool>* cancel);

private:
    mutable QMutex m_mutex;
    QWaitCondition m_changed;
    QString m_loadError;
    QString m_modelFileName;
    QStringList m_results;
    QString m_transcribeError;
    bool m_holdLoads = false;
    bool m_holdTranscriptions = false;
    QStringList m_loaded;
    QList<Call> m_calls;
    int m_waitingTranscriptions = 0;
    int m_waitingLoads = 0;
    int m_cancelled = 0;
};

class FakeOnDeviceEngine final : public OnDeviceEngine {
public:
    explicit FakeOnDeviceEngine(std::shared_ptr<FakeOnDeviceEngineScript> script) : m_script(std::move(script)) {}

    QString name() const override { return QStringLiteral("fake"); }
    QString modelFile(const QString& modelFolder) const override;
    bool load(const QString& modelFolder, QString* error) override;
    bool transcribe(const QVector<float>& samples, const OnDeviceDecodingOptions& options,
                    QList<OnDeviceTranscriptionResult>* results, QString* error,
                    const std::atomic<bool>* cancel) override;

    // Until the returned guard goes.
    struct Installation {
        ~Installation() { OnDeviceEngine::setFactoryForTesting({}); }
    };
    static std::unique_ptr<Installation> install(std::shared_ptr<FakeOnDeviceEngineScript> script);

private:
    std::shared_ptr<FakeOnDeviceEngineScript> m_script;
    QString m_folder;
};
