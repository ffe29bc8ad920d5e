#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

#include "ui/onboarding/OnboardingWindow.h"
class PermissionManager;

// Hosts the onboarding window. `window` is kept after the window closes. The window has no
// title-bar buttons; should a window manager close it all the same, the onboarding stays pending
// and bringBackIfPending() (a later launch asks for it) shows it again, so the process never
// sits without a window or a tray icon.
class OnboardingWindowController : public QObject {
    Q_OBJECT
public:
    static constexpr int kWidth = 480;
    static constexpr int kHeight = 520;

    using QObject::QObject;
    ~OnboardingWindowController() override;

    void show(PermissionManager* permissionManager, std::function<void()> onComplete);
    OnboardingWindow* window() const { return m_window; }
    bool isPending() const { return m_window && !m_completed; }
    // Shows the window again when onboarding was closed before it completed; true when it did.
    bool bringBackIfPending();

private:
    QPointer<OnboardingWindow> m_window;
    bool m_completed = false;
};
