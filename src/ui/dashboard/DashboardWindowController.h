#pragma once

#include "DashboardView.h"
#include "PermissionReminderBanner.h"
#include "SidebarView.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QTimer>
#include <QWidget>

#include <optional>

// The process's one dashboard window, made on the first show() or toggle() and kept. Closing
// hides it and lets its pages go; the next show() builds them again. Its place survives launches
// under "dashboardWindowFrame" ({"x", "y", "width", "height"} of the frame, title bar included):
// the frame goes back to the saved corner while a 1000 x 700 rectangle there meets a screen,
// otherwise the window is centred; the content stays 1000 x 700.
class DashboardWindowController : public QObject {
    Q_OBJECT
public:
    static constexpr int kWidth = 1000;
    static constexpr int kHeight = 700;
    static constexpr const char* kFrameKey = "dashboardWindowFrame";
    // Lets the menu reach the screen first.
    static constexpr int kPrepareDelayMs = 60;
    // A moved window is saved once it stays put, not at every step of a drag.
    static constexpr int kFrameSaveDelayMs = 500;

    static DashboardWindowController& shared();
    // Its window goes with it, and the pages with the services they use.
    ~DashboardWindowController() override;

    // Set by the composition root before the first show; without it the window is not made.
    void setEnvironment(const std::optional<DashboardEnvironment>& environment)
    {
        m_environment.reset();
        if (environment)
            m_environment.emplace(*environment);
    }
    void discardWindowForTesting();

    void show();
    void hide();
    void toggle();
    // The tray menu is open: builds the window hidden, so choosing its row only paints it.
    void prepare();
    void cancelPrepared();
    void saveWindowFrame();
    void restoreWindowFrame();

    QWidget* window() const { return m_window; }
    DashboardView* dashboardView() const { return m_view; }
    int showCount() const { return m_showCount; }
    // Regular while an ordinary window is up, accessory otherwise.
    bool isRegularPolicy() const { return m_regular; }

    static bool isFrameOnScreen(const QRect& frame);

Q_SIGNALS:
    void shown();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    DashboardWindowController();
    bool makeWindow();
    void bringUp();
    void releasePages();
    void buildHidden();
    void placeFrameAt(const QPoint& origin);

    std::optional<DashboardEnvironment> m_environment;
    QPointer<QWidget> m_window;
    QPointer<DashboardView> m_view;
    QTimer m_frameSave;
    int m_showCount = 0;
    bool m_regular = false;
    bool m_prepareWanted = false;
};
