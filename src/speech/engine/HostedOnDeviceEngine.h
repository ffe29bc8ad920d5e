#pragma once

#include "core/OnDeviceEngine.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <sys/types.h>

// The on-device engine in a process of its own, the engine host (orlune-engine), which this
// starts, and starts again after it ends. The library aborts on inputs no check can foresee;
// in the host that costs one transcription, reported as failed, never the application.
//
// A call waits for as long as the host works (its CPU time or its reads advance), however long
// that is on a slow machine; a host that does no work for the stall bound (stopped, or stuck) is
// ended and the call fails. A cancel returns at once: the host is asked to stop and, if it does
// not answer within the grace, is ended before the next call.
class HostedOnDeviceEngine final : public OnDeviceEngine {
public:
    // A cancelled host has this long to answer before it is killed.
    static constexpr int kCancelGraceMs = 250;
    // How often a wait for the host looks at the cancel flag.
    static constexpr int kCancelPollMs = 20;
    // A host that has done no work for this long is not coming back: a working one advances
    // its CPU time many times a second, even on a loaded machine.
    static constexpr int kStallMs = 30000;
    // How often a wait reads the host's CPU time and reads.
    static constexpr int kWorkSampleMs = 250;
    // The end of the host's standard error kept for the log when it ends on its own: the
    // library's last messages and its reason for an abort.
    static constexpr qsizetype kErrorsKeptBytes = 2048;

    // At most this many threads: past four a dictation gains little on a quiet machine and
    // takes cores from the rest of the desktop (bench/engine).
    static constexpr int kMaxThreads = 4;

    // `threads` 0: threadsForThisMachine() at each transcription.
    HostedOnDeviceEngine(const QString& hostPath, int threads, int stallMs = kStallMs);
    ~HostedOnDeviceEngine() override;

    QString name() const override { return QStringLiteral("whisper.cpp"); }
    bool load(const QString& modelFile, OnDeviceEngineError* error) override;
    bool transcribe(const QVector<float>& samples, const OnDeviceDecodingOptions& options,
                    QList<OnDeviceTranscriptionResult>* results, OnDeviceEngineError* error,
                    const std::atomic<bool>* cancel) override;
    quint64 progress() const override { return m_progress.load(); }
    void interrupt() override { m_interrupted.store(true); }

    // The running host's process id, 0 when none runs. Any thread.
    pid_t hostProcessId() const { return m_pid.load(); }
    // Whether the host has the whole of a transcription request and its answer is awaited.
    bool isTranscribing() const { return m_transcribing.load(); }
    // The threads the next transcription gets.
    int threads() const { return m_threads > 0 ? m_threads : threadsForThisMachine(); }
    // Those of a transcription: the count given at construction, else the caller's count of the
    // CPUs free over the recording (options.concurrentWorkerCount), else threadsForThisMachine();
    // one to kMaxThreads.
    int threadsFor(const OnDeviceDecodingOptions& options) const;

    // The cores no other program is using right now, one to kMaxThreads. Threads of a
    // transcription meet at a barrier after each step of the model, so one that waits for a busy
    // core stalls the others: with every core busy, two threads took three to four times as
    // long as one, and four up to twelve times (bench/engine).
    static int threadsForThisMachine();

    // Kills every host of this process at once, stopped ones too; their calls end as failed.
    // Any thread; for the quit, which must not wait for a host that never answers.
    static void endAllHosts();

private:
    enum class Io { done, closed, cancelled, stalled, malformed };
    class Exchange;

    bool startHost(OnDeviceEngineError* error);
    // Ends the host (if it has not ended) and says how it ended.
    QString stopHost();
    // True when the host is gone (reaped here).
    bool hostHasEnded();
    bool loadInHost(const QString& modelFile, OnDeviceEngineError* error);
    // Reads what the host has written to its standard error so far, keeping the end of it.
    void takeErrors();
    // Takes the answer a cancelled transcription still owes, or ends the host.
    void settleCancelled();
    // What the user is told of an exchange that did not end in an answer; ends the host where
    // it cannot serve the next call.
    QString describe(Io io);

    QString m_hostPath;
    int m_threads;
    int m_stallMs;
    QString m_modelFile;
    std::atomic<pid_t> m_pid{0};
    int m_socket = -1;
    int m_errors = -1;
    QByteArray m_lastErrors;
    bool m_answerOwed = false;
    std::atomic<quint64> m_progress{0};
    std::atomic<bool> m_interrupted{false};
    std::atomic<bool> m_transcribing{false};
};
