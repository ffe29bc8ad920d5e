#pragma once

#include "speech/TranscriptSource.h"

#include <QMetaType>
#include <QString>

// Why an utterance gives no final text.
struct SpeechFailure {
    enum class Kind {
        connectFailed,  // the recogniser could not be reached (refused, handshake failed or timed out)
        interrupted,  // the recogniser closed the connection before the end of the utterance
        noFinalResult,  // the stream ended without the recogniser's final result
        serviceError,  // the recogniser answered with an error (detail: its message)
        signInRequired,  // no credentials for the recogniser
        microphone,  // the microphone did not start
        noModel,  // on-device: the chosen model is not downloaded
        modelLoadFailed,  // on-device: the model could not be loaded or run (detail: why)
    };
    Kind kind = Kind::interrupted;
    QString detail;
    bool operator==(const SpeechFailure&) const = default;
};
Q_DECLARE_METATYPE(SpeechFailure)

// The one interface through which the voice-input pipeline drives speech recognition: one
// utterance recorded at a time, results through signals.
//
// Contract shared by every recogniser:
// - The three operations are used, and the signals emitted, on the main thread only.
// - Each startRecording() begins a new utterance, numbered by utterance(). The final text and
//   the failure carry the number of the utterance they belong to, since an earlier one can
//   still end after a later one has begun.
// - Both signals are emitted always after the operation that led to them has returned (never
//   from inside stopRecording() or cancelRecording()).
// - A recogniser shows problems in its own observable state, and an utterance that cannot give
//   its final text says so once through recognitionFailed() (then no final text follows, or an
//   empty one on-device), so the user is told and keeps the words recognised so far.
//
// Recognisers are shared by reference and never copied.
class SpeechServiceProtocol : public TranscriptSource {
    Q_OBJECT
public:
    // Begins microphone capture for a new utterance.
    virtual void startRecording() = 0;
    // Ends capture; the final text (if any) follows later through finalResult().
    virtual void stopRecording() = 0;
    // Abandons the utterance (what remains of it is implementation-defined; see each recogniser).
    virtual void cancelRecording() = 0;

    // The latest utterance begun, counting from 1; 0 before the first.
    quint64 utterance() const { return m_utterance; }

Q_SIGNALS:
    // Final text of one utterance (0: the latest).
    void finalResult(const QString& text, quint64 utterance = 0);
    // Running text of the utterance being recognised.
    void partialResult(const QString& text);
    // The utterance cannot give its final text; at most once per utterance.
    void recognitionFailed(const SpeechFailure& failure, quint64 utterance = 0);

protected:
    using TranscriptSource::TranscriptSource;
    // Each startRecording() calls this first.
    quint64 beginUtterance() { return ++m_utterance; }

private:
    quint64 m_utterance = 0;
};
