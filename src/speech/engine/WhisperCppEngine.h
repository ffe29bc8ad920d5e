#pragma once

#include "speech/engine/EngineProtocol.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <atomic>

struct whisper_context;
struct whisper_full_params;

// whisper.cpp itself, in the process that runs it (the engine host, the benchmarks). Not
// thread-safe: one call at a time.
class WhisperCppEngine {
public:
    WhisperCppEngine();
    ~WhisperCppEngine();
    WhisperCppEngine(const WhisperCppEngine&) = delete;
    WhisperCppEngine& operator=(const WhisperCppEngine&) = delete;

    // The file is checked by GgmlModelFile first: the library's own loader trusts it.
    bool load(const QString& path, OnDeviceEngineError* error);
    bool transcribe(const EngineProtocol::DecodeParams& params, int threads, const QVector<float>& samples,
                    QStringList* texts, OnDeviceEngineError* error, const std::atomic<bool>* cancel = nullptr);

    whisper_context* context() const { return m_ctx; }

    // The whisper_full parameters for `params`; the strings and tokens it points to are those
    // of `params`, which must outlive it.
    static whisper_full_params fullParams(const EngineProtocol::DecodeParams& params, int threads);
    // Routes the library's log lines to stderr only when `verbose`.
    static void setLibraryLogging(bool verbose);

private:
    whisper_context* m_ctx = nullptr;
};
