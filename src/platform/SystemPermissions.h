#pragma once

#include <QString>

#include <functional>

// The permissions the system grants the process, in the role of the platform's Accessibility
// trust, listen-event preflight and capture authorisation.
//
// On X11 there is no per-process grant: Accessibility (global keys, synthetic paste) means the
// display offers XTest and XInput2, Input Monitoring means it offers XInput2, and the
// microphone means an audio input device is reachable. Settings panes do not exist; opening
// one only logs.
class SystemPermissions {
public:
    enum class CaptureAuthorization { notDetermined, restricted, denied, authorized };

    static SystemPermissions& shared();
    static void setSharedOverride(SystemPermissions* instance);

    virtual ~SystemPermissions() = default;
    // `prompt`: ask the system to show its own prompt when not yet trusted.
    virtual bool isAccessibilityTrusted(bool prompt) = 0;
    // Never prompts.
    virtual bool listenEventPreflight() = 0;
    virtual CaptureAuthorization microphoneAuthorization() = 0;
    // The answer may come on any thread.
    virtual void requestMicrophoneAccess(std::function<void(bool granted)> answer) = 0;
    // A privacy settings pane ("x-apple.systempreferences:..."); false when nothing was opened.
    virtual bool openSettingsPane(const QString& url) = 0;
    // Starts the readings of the display and of the sound server on pool threads and returns at
    // once: a check made a little later finds the answer ready, or waits only for what is left.
    virtual void readAhead() {}
};

// Where an audio input device is looked for (the audio layer installs one; tests may too).
// Without a probe the microphone reads as not determined.
void setAudioInputProbe(std::function<bool()> probe);
bool audioInputReachable();
bool hasAudioInputProbe();
// Whether the sound server lists an input, a microphone (the monitor of an output does not
// count), asked of the server itself in one short exchange rather than through an audio stack
// that stays connected. Waits at most timeoutMs; false when no answer came by then.
bool soundServerListsAnInput(int timeoutMs);
