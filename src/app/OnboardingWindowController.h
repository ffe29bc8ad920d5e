#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

#include "ui/onboarding/OnboardingWindow.h"
class PermissionManager;

// Hosts the onboarding window. `window` is kept after the window closes. The window has no
// title-bar buttons and is offered no close, minimise, maximise or resize action by the window
// manager (a splash window, with Motif hints for moving only), and a press in its top strip
// moves it. A close from the window system that reaches it all the same is refused until
// onboarding completes, and should the window be hidden or minimised anyway, bringBackIfPending()
// (a later launch asks for it) shows it again, so the process never sits without a window or a
// tray icon.
class OnboardingWindowController : public QObject {
    Q_OBJECT
public:
    static constexpr int kWidth = 480;
    static constexpr int kHeight = 520;
    // The height of a title bar over the content: dragging there moves the window.
    static constexpr int kDragStripHeight = 28;

    using QObject::QObject;
    ~OnboardingWindowController() override;

    void show(PermissionManager* permissionManager, std::function<void()> onComplete);
    OnboardingWindow* window() const { return m_window; }
    bool isPending() const { return m_window && !m_completed; }
    // Shows the window again when onboarding was closed before it completed; true when it did.
    bool bringBackIfPending();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<OnboardingWindow> m_window;
    bool m_completed = false;
};
