#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

class SystemPermissions;

// Notifies only on real changes. Instances agree only through the system. Main thread.
class PermissionManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isAccessibilityTrusted READ isAccessibilityTrusted NOTIFY isAccessibilityTrustedChanged)
    Q_PROPERTY(bool isInputMonitoringGranted READ isInputMonitoringGranted NOTIFY isInputMonitoringGrantedChanged)
    Q_PROPERTY(bool isMicrophoneGranted READ isMicrophoneGranted NOTIFY isMicrophoneGrantedChanged)
public:
    static constexpr int kPollIntervalMs = 2000;
    static constexpr int kMaxPollTicks = 150;
    static constexpr const char* kAccessibilitySettingsUrl =
        "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility";
    static constexpr const char* kContactsSettingsUrl =
        "x-apple.systempreferences:com.apple.preference.security?Privacy_Contacts";

    // atFirstCheck: construction starts the platform's readings (each asks another process) on pool
    // threads, so the first check finds them ready.
    enum class FirstReading { atConstruction, atFirstCheck };

    // The microphone reading needs an audio-input probe installed beforehand (the root does).
    explicit PermissionManager(SystemPermissions& system, QObject* parent = nullptr,
                               FirstReading first = FirstReading::atConstruction);
    ~PermissionManager() override;

    bool isAccessibilityTrusted() const { return m_accessibility; }
    bool isInputMonitoringGranted() const { return m_inputMonitoring; }
    bool isMicrophoneGranted() const { return m_microphone; }
    bool isPolling() const { return m_pollTimer != nullptr; }
    // A Wayland session: the hotkey and the paste keys work only with X11 (XWayland) windows.
    bool keysOnlyInX11Windows() const;
    bool hotkeyThroughCompositorBinding() const;

    void checkAccessibilityStatus();
    void promptForAccessibility();
    void checkMicrophoneStatus();
    void requestMicrophoneAccess();
    // True when Accessibility and the microphone are granted.
    bool refreshAll();
    // onAllGranted runs once, only if both are granted within kMaxPollTicks.
    // A new poll replaces the old one.
    void startPolling(std::function<void()> onAllGranted = {});
    void stopPolling();
    void openSettings(const QString& url);

Q_SIGNALS:
    void isAccessibilityTrustedChanged(bool value);
    void isInputMonitoringGrantedChanged(bool value);
    void isMicrophoneGrantedChanged(bool value);

private:
    void setAccessibility(bool v);
    void setInputMonitoring(bool v);
    void setMicrophone(bool v);

    SystemPermissions& m_system;
    bool m_inputMonitoringUnread = false;
    bool m_accessibility = false;
    bool m_inputMonitoring = false;
    bool m_microphone = false;
    QTimer* m_pollTimer = nullptr;
    int m_pollTicks = 0;
    std::function<void()> m_onAllGranted;
};
