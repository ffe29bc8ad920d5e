#pragma once

#include <QString>

#include <functional>

// The one interface through which the voice-input pipeline drives speech recognition: one
// utterance at a time, results through two callback slots.
//
// Contract shared by every recogniser:
// - The three operations and both slots are used on the main thread only.
// - Both callbacks are invoked on the main thread, always after the operation that led to them
//   has returned (never from inside stopRecording() or cancelRecording()).
// - A slot holds at most one callback; assigning replaces it; an empty slot drops results.
// - No failure travels through the interface: a recogniser shows problems in its own observable
//   state, or delivers no final text (cloud) or an empty one (on-device).
//
// Recognisers are shared by reference and never copied.
class SpeechServiceProtocol {
public:
    using TextCallback = std::function<void(const QString&)>;

    // Final text of one utterance.
    TextCallback onFinalResult;
    // Running text while an utterance is recognised.
    TextCallback onPartialResult;

    virtual ~SpeechServiceProtocol() = default;

    // Begins microphone capture for a new utterance.
    virtual void startRecording() = 0;
    // Ends capture; the final text (if any) follows later through onFinalResult.
    virtual void stopRecording() = 0;
    // Abandons the utterance (what remains of it is implementation-defined; see each recogniser).
    virtual void cancelRecording() = 0;

protected:
    SpeechServiceProtocol() = default;
    SpeechServiceProtocol(const SpeechServiceProtocol&) = delete;
    SpeechServiceProtocol& operator=(const SpeechServiceProtocol&) = delete;

    // Invoke a slot if it holds a callback; a copy is taken so the callback may replace the slot.
    static void deliver(const TextCallback& slot, const QString& text)
    {
        if (slot) {
            const TextCallback copy = slot;
            copy(text);
        }
    }
};
