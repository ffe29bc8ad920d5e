#pragma once

#include <QString>

#include <functional>

// X11 has no per-process grant: each permission means the display offers XTest / XInput2, or a
// microphone is reachable. There are no settings panes, so opening one only logs.
class SystemPermissions {
public:
    enum class CaptureAuthorization { notDetermined, restricted, denied, authorized };

    static SystemPermissions& shared();
    static void setSharedOverride(SystemPermissions* instance);

    virtual ~SystemPermissions() = default;
    virtual bool isAccessibilityTrusted(bool prompt) = 0;
    virtual bool listenEventPreflight() = 0;
    virtual CaptureAuthorization microphoneAuthorization() = 0;
    // The answer may come on any thread.
    virtual void requestMicrophoneAccess(std::function<void(bool granted)> answer) = 0;
    virtual bool openSettingsPane(const QString& url) = 0;
    // Starts the slow probes on pool threads so a later check finds them done.
    virtual void readAhead() {}
};

// Without a probe the microphone reads as not determined.
void setAudioInputProbe(std::function<bool()> probe);
bool audioInputReachable();
bool hasAudioInputProbe();
// One short exchange with the sound server, not a lasting connection; output monitors do not
// count as microphones.
bool soundServerListsAnInput(int timeoutMs);
