#pragma once

#include <QString>

#include <functional>

// X11 has no per-process grant: a permission means XTest / XInput2 is offered or a microphone is
// reachable. Opening a settings pane only logs.
class SystemPermissions {
public:
    enum class CaptureAuthorization { notDetermined, restricted, denied, authorized };

    static SystemPermissions& shared();

    virtual ~SystemPermissions() = default;
    virtual bool isAccessibilityTrusted(bool prompt) = 0;
    virtual bool listenEventPreflight() = 0;
    virtual CaptureAuthorization microphoneAuthorization() = 0;
    // The answer may come on any thread.
    virtual void requestMicrophoneAccess(std::function<void(bool granted)> answer) = 0;
    virtual bool openSettingsPane(const QString& url) = 0;
    // Starts the slow probes on pool threads ahead of the first check.
    virtual void readAhead() {}
    // Keys are read and posted through the X server: in a Wayland session (through XWayland) the
    // hotkey is seen only while an X11 window has the focus, and paste keys reach only X11 windows.
    virtual bool keysOnlyInX11Windows() { return false; }
    // A Wayland compositor that types for us (a virtual keyboard of its own, wlroots) but keeps
    // every key from us: dictation is held through a key binding of the compositor that runs
    // `orlune --dictation start` and `stop`.
    virtual bool hotkeyThroughCompositorBinding() { return false; }
};

// Without a probe the microphone is not determined.
void setAudioInputProbe(std::function<bool()> probe);
bool audioInputReachable();
bool hasAudioInputProbe();
// One short exchange with the sound server; output monitors are no microphones.
bool soundServerListsAnInput(int timeoutMs);
