#pragma once

#include "speech/TranscriptSource.h"

#include <QString>

// The one interface through which the voice-input pipeline drives speech recognition: one
// utterance at a time, results through two signals.
//
// Contract shared by every recogniser:
// - The three operations are used, and both signals emitted, on the main thread only.
// - Both signals are emitted always after the operation that led to them has returned (never
//   from inside stopRecording() or cancelRecording()).
// - No failure travels through the interface: a recogniser shows problems in its own observable
//   state, or delivers no final text (cloud) or an empty one (on-device).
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

protected:
    using TranscriptSource::TranscriptSource;
};
