#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

class AppSettings;
class PermissionManager;
class QPushButton;

// The onboarding view: sign-in, hotkey and permission steps; the start button of the last step
// is enabled only while both Accessibility and the microphone are granted, and calls onComplete.
// This build shows the permission step as a plain window until onboarding itself is built.
class OnboardingWindow : public QWidget {
    Q_OBJECT
public:
    OnboardingWindow(PermissionManager* permissionManager, AppSettings& settings, int currentStep,
        std::function<void()> onComplete, QWidget* parent = nullptr);

    int currentStep() const { return m_currentStep; }
    QPushButton* startButton() const { return m_start; }

private:
    void updateStartButton();

    QPointer<PermissionManager> m_permissionManager;
    AppSettings& m_settings;
    int m_currentStep;
    std::function<void()> m_onComplete;
    QPushButton* m_start = nullptr;
};
