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
// utterance at a time, results through two signals.
//
// Contract shared by every recogniser:
// - The three operations are used, and both signals emitted, on the main thread only.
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

Q_SIGNALS:
    // Final text of one utterance.
    void finalResult(const QString& text);
    // Running text while an utterance is recognised.
    void partialResult(const QString& text);
    // The current utterance cannot give its final text; at most once per utterance.
    void recognitionFailed(const SpeechFailure& failure);

protected:
    using TranscriptSource::TranscriptSource;
};
