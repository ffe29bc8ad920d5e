#include "platform/fake/FakeOnDeviceEngine.h"

#include <QMutexLocker>

namespace {
// The cancel flag has no signal, so a waiting engine polls it this often.
constexpr unsigned long kCancelPollMs = 5;
}  // namespace

void FakeOnDeviceEngineScript::setLoadError(const QString& error)
{
    QMutexLocker lock(&m_mutex);
    m_loadError = error;
}

void FakeOnDeviceEngineScript::setResults(const QStringList& texts)
{
    QMutexLocker lock(&m_mutex);
    m_results = texts;
}

void FakeOnDeviceEngineScript::setTranscribeError(const QString& error, OnDeviceEngineError::Kind kind)
{
    QMutexLocker lock(&m_mutex);
    m_transcribeError = {error.isEmpty() ? OnDeviceEngineError::Kind::none : kind, error};
}

void FakeOnDeviceEngineScript::holdLoads(bool hold)
{
    QMutexLocker lock(&m_mutex);
    m_holdLoads = hold;
    m_changed.wakeAll();
}

void FakeOnDeviceEngineScript::holdTranscriptions(bool hold)
{
    QMutexLocker lock(&m_mutex);
    m_holdTranscriptions = hold;
    m_changed.wakeAll();
}

QStringList FakeOnDeviceEngineScript::loadedFolders() const
{
    QMutexLocker lock(&m_mutex);
    return m_loaded;
}

int FakeOnDeviceEngineScript::loadCount() const
{
    QMutexLocker lock(&m_mutex);
    return int(m_loaded.size());
}

QList<FakeOnDeviceEngineScript::Call> FakeOnDeviceEngineScript::calls() const
{
    QMutexLocker lock(&m_mutex);
    return m_calls;
}

int FakeOnDeviceEngineScript::callCount() const
{
    QMutexLocker lock(&m_mutex);
    return int(m_calls.size());
}

int FakeOnDeviceEngineScript::waitingTranscriptions() const
{
    QMutexLocker lock(&m_mutex);
    return m_waitingTranscriptions;
}

int FakeOnDeviceEngineScript::waitingLoads() const
{
    QMutexLocker lock(&m_mutex);
    return m_waitingLoads;
}

int FakeOnDeviceEngineScript::cancelledTranscriptions() const
{
    QMutexLocker lock(&m_mutex);
    return m_cancelled;
}

bool FakeOnDeviceEngineScript::load(const QString& folder, OnDeviceEngineError* error)
{
    QMutexLocker lock(&m_mutex);
    ++m_waitingLoads;
    while (m_holdLoads)
        m_changed.wait(&m_mutex);
    --m_waitingLoads;
    if (!m_loadError.isEmpty()) {
        *error = {OnDeviceEngineError::Kind::load, m_loadError};
        return false;
    }
    m_loaded.append(folder);
    return true;
}

bool FakeOnDeviceEngineScript::transcribe(const QString& folder, const QVector<float>& samples,
                                          const OnDeviceDecodingOptions& options,
                                          QList<OnDeviceTranscriptionResult>* results, OnDeviceEngineError* error,
                                          const std::atomic<bool>* cancel)
{
    QMutexLocker lock(&m_mutex);
    m_calls.append({samples.size(), options, folder});
    ++m_waitingTranscriptions;
    while (m_holdTranscriptions && !(cancel && cancel->load()))
        m_changed.wait(&m_mutex, kCancelPollMs);
    --m_waitingTranscriptions;
    if (cancel && cancel->load()) {
        ++m_cancelled;
        *error = {OnDeviceEngineError::Kind::cancelled, QStringLiteral("cancelled")};
        return false;
    }
    if (m_transcribeError.kind != OnDeviceEngineError::Kind::none) {
        *error = m_transcribeError;
        return false;
    }
    for (const QString& t : std::as_const(m_results))
        results->append({t});
    return true;
}

bool FakeOnDeviceEngine::load(const QString& modelFile, OnDeviceEngineError* error)
{
    if (!m_script->load(modelFile, error))
        return false;
    m_folder = modelFile;
    return true;
}

bool FakeOnDeviceEngine::transcribe(const QVector<float>& samples, const OnDeviceDecodingOptions& options,
                                    QList<OnDeviceTranscriptionResult>* results, OnDeviceEngineError* error,
                                    const std::atomic<bool>* cancel)
{
    return m_script->transcribe(m_folder, samples, options, results, error, cancel);
}
