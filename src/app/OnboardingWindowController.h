#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

#include "ui/onboarding/OnboardingWindow.h"
class PermissionManager;

// Hosts the onboarding window. `window` is kept after the window closes.
class OnboardingWindowController : public QObject {
    Q_OBJECT
public:
    static constexpr int kWidth = 480;
    static constexpr int kHeight = 520;

    using QObject::QObject;
    ~OnboardingWindowController() override;

    void show(PermissionManager* permissionManager, std::function<void()> onComplete);
    OnboardingWindow* window() const { return m_window; }

private:
    QPointer<OnboardingWindow> m_window;
};
