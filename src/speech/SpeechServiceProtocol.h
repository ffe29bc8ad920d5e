#pragma once

#include "speech/TranscriptSource.h"

#include <QMetaType>
#include <QString>

struct SpeechFailure {
    enum class Kind {
        connectFailed,  // refused, handshake failed or timed out
        proxyRefused,  // detail: the proxy's refusal as the user reads it
        interrupted,
        noFinalResult,
        serviceError,  // detail: the service's message
        signInRequired,
        credentialsFailed,  // detail: why the product server gave none
        credentialsPending,  // stopped before the credentials came; nothing was recorded
        microphone,
        noModel,  // no on-device model is downloaded
        modelNotPicked,  // the selected on-device model is not downloaded, another is; detail: its id
        noEngine,  // a build without an on-device engine
        modelLoadFailed,  // detail: why
        transcriptionFailed,  // the model loaded but the engine failed on this utterance; detail: why
        remoteFailed,  // the user's own server; detail: what failed, as the user reads it
    };
    Kind kind = Kind::interrupted;
    QString detail;
    bool operator==(const SpeechFailure&) const = default;
};
Q_DECLARE_METATYPE(SpeechFailure)

// A speech recogniser, one utterance at a time. Main thread only; shared by reference.
// Results carry their utterance number because an earlier utterance can still end after a later
// one has begun. Signals are never emitted from inside the call that caused them.
class SpeechServiceProtocol : public TranscriptSource {
    Q_OBJECT
public:
    virtual void startRecording() = 0;
    // The final text, if any, follows through finalResult().
    virtual void stopRecording() = 0;
    // What remains of the utterance depends on the recogniser.
    virtual void cancelRecording() = 0;
    // How long the final text may take after stopRecording(), counted afresh at each
    // progressed(). A streaming recogniser has it nearly at once; one that transcribes the whole
    // utterance only then takes far longer, and tells that it is still working.
    static constexpr int kStreamingFinalTimeoutMs = 3000;
    virtual int finalResultTimeoutMs() const { return kStreamingFinalTimeoutMs; }

    // Counts from 1; 0 before the first utterance.
    quint64 utterance() const { return m_utterance; }

Q_SIGNALS:
    // `utterance` 0 means the latest.
    void finalResult(const QString& text, quint64 utterance = 0);
    void partialResult(const QString& text);
    // Once for an utterance that cannot give its final text; none follows (or an empty one on-device).
    void recognitionFailed(const SpeechFailure& failure, quint64 utterance = 0);
    // While a final text is owed: the recogniser is still working towards it.
    void progressed();

protected:
    using TranscriptSource::TranscriptSource;
    // Each startRecording() calls this first.
    quint64 beginUtterance() { return ++m_utterance; }

private:
    quint64 m_utterance = 0;
};
