#pragma once

#include "DashboardView.h"
#include "PermissionReminderBanner.h"
#include "SidebarView.h"
#include "platform/FreedMemory.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QWidget>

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
    // From the menu opening to prepare()'s work, so the menu is on screen first.
    static constexpr int kPrepareDelayMs = 60;

    static DashboardWindowController& shared();

    // The launch is done: code mapped after now is handed back whenever the dashboard closes.
    void noteLaunchDone();

    // What the root view is built with (before the first show; tests and the composition root).
    void setEnvironment(DashboardEnvironment environment) { m_environment = std::move(environment); }
    // Tests: drop the window so the next show() builds one on a new environment.
    void discardWindowForTesting();

    void show();
    void hide();
    void toggle();
    // The tray menu is open: once it has drawn, the window and pages are built, laid out and
    // given a screen buffer, hidden, so choosing the row only draws them. No server is asked.
    void prepare();
    // The menu closed: what prepare() built goes again, unless the dashboard came on screen.
    void cancelPrepared();
    void saveWindowFrame();
    void restoreWindowFrame();

    QWidget* window() const { return m_window; }
    DashboardView* dashboardView() const { return m_view; }
    int showCount() const { return m_showCount; }
    // Regular while the dashboard is up; accessory once hidden with no other ordinary window.
    bool isRegularPolicy() const { return m_regular; }

    // True when `frame` overlaps the available area of any screen.
    static bool isFrameOnScreen(const QRect& frame);

Q_SIGNALS:
    void shown();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
    void makeWindow();
    void bringUp();
    void releasePages();
    void buildHidden();
    // For a launch that did not say when it was done.
    void noteCodeBeforePages();
    void prepareScreenBuffer();
    void placeFrameAt(const QPoint& origin);

    DashboardEnvironment m_environment;
    QPointer<QWidget> m_window;
    QPointer<DashboardView> m_view;
    int m_showCount = 0;
    bool m_regular = false;
    bool m_prepareWanted = false;
    FreedMemory::ResidentCode m_launchCode;
};
