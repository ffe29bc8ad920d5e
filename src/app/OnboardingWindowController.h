#pragma once

#include <QObject>
#include <QPointer>

#include <QPoint>

#include <functional>
#include <optional>

#include "ui/onboarding/OnboardingWindow.h"
class PermissionManager;

// Hosts the onboarding window, kept after it closes. The window has no title bar or buttons; the
// manager is asked for moving and closing only, and a drag in its top strip moves it. Closing it
// before onboarding completes (the manager's close, Ctrl+W, Ctrl+Q) quits the application, so
// the next launch shows onboarding again; a window hidden or minimised anyway comes back through
// bringBackIfPending() (a later launch asks for it).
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
    // Shows the window again when onboarding was hidden before it completed; true when it did.
    bool bringBackIfPending();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void quitBeforeCompleting();

    QPointer<OnboardingWindow> m_window;
    bool m_completed = false;
    bool m_quitting = false;
    std::optional<QPoint> m_dragFrom;  // the press's offset from the window's corner
};
