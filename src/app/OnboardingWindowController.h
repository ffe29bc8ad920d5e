#pragma once

#include <QObject>
#include <QPointer>

#include <QPoint>

#include <functional>
#include <optional>

#include "ui/onboarding/OnboardingWindow.h"
class AppSettings;
class AuthManager;
class PermissionManager;

// The window is frameless, so a drag in its top strip moves it. Closing it before onboarding
// completes quits, so the next launch shows onboarding again.
class OnboardingWindowController : public QObject {
    Q_OBJECT
public:
    static constexpr int kWidth = 480;
    static constexpr int kHeight = 520;
    static constexpr int kDragStripHeight = 28;

    // Both outlive this.
    OnboardingWindowController(AppSettings& settings, AuthManager& auth, QObject* parent = nullptr);
    ~OnboardingWindowController() override;

    void show(PermissionManager* permissionManager, std::function<void()> onComplete);
    OnboardingWindow* window() const { return m_window; }
    bool isPending() const { return m_window && !m_completed; }
    bool bringBackIfPending();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void quitBeforeCompleting();

    AppSettings& m_settings;
    AuthManager& m_auth;
    QPointer<OnboardingWindow> m_window;
    bool m_completed = false;
    bool m_quitting = false;
    std::optional<QPoint> m_dragFrom;  // the press's offset from the window's corner
};
