#pragma once

#include "platform/OnDeviceEngine.h"

#include <QString>

#include <atomic>
#include <sys/types.h>

// The on-device engine in a process of its own, the engine host (orlune-engine), which this
// starts, and starts again after it ends. The library aborts on inputs no check can foresee;
// in the host that costs one transcription, reported as failed, never the application. A cancel
// asks the host to stop and, if it does not answer at once, ends it.
class HostedOnDeviceEngine final : public OnDeviceEngine {
public:
    // A cancelled host has this long to answer before it is killed.
    static constexpr int kCancelGraceMs = 250;
    // How often a wait for the host looks at the cancel flag.
    static constexpr int kCancelPollMs = 20;

    // At most this many threads: past four a dictation gains little on a quiet machine and
    // takes cores from the rest of the desktop (bench/engine).
    static constexpr int kMaxThreads = 4;

    // `threads` 0: threadsForThisMachine() at each transcription.
    HostedOnDeviceEngine(const QString& hostPath, int threads);
    ~HostedOnDeviceEngine() override;

    QString name() const override { return QStringLiteral("whisper.cpp"); }
    bool load(const QString& modelFile, OnDeviceEngineError* error) override;
    bool transcribe(const QVector<float>& samples, const OnDeviceDecodingOptions& options,
                    QList<OnDeviceTranscriptionResult>* results, OnDeviceEngineError* error,
                    const std::atomic<bool>* cancel) override;

    // The running host's process id, 0 when none runs. Any thread.
    pid_t hostProcessId() const { return m_pid.load(); }
    // The threads the next transcription gets.
    int threads() const { return m_threads > 0 ? m_threads : threadsForThisMachine(); }

    // The cores no other program is using right now, one to kMaxThreads. Threads of a
    // transcription meet at a barrier after each step of the model, so one that waits for a busy
    // core stalls the others: with every core busy, two threads took three to four times as
    // long as one, and four up to twelve times (bench/engine).
    static int threadsForThisMachine();

private:
    bool startHost(OnDeviceEngineError* error);
    // Ends the host (if it has not ended) and says how it ended.
    QString stopHost();
    bool loadInHost(const QString& modelFile, OnDeviceEngineError* error);

    QString m_hostPath;
    int m_threads;
    QString m_modelFile;
    std::atomic<pid_t> m_pid{0};
    int m_socket = -1;
};
