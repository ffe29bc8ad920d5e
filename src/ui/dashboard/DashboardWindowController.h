#pragma once

#include "DashboardView.h"
#include "PermissionReminderBanner.h"
#include "SidebarView.h"
#include "platform/FreedMemory.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QWidget>

// The one dashboard window of the process: made on the first show() or toggle(), then kept.
// Closing hides it and lets its pages go (sidebar, page, banner), so what they held goes back to
// the system; the window, its place and the dashboard's state (the selected page) stay, and the
// next show() builds the pages again. Its position survives launches under "dashboardWindowFrame"
// ({"x", "y", "width", "height"}, the frame with its title bar); a restore puts the window at the
// saved origin when that 1000 x 700 rectangle still meets a screen, otherwise centres it, and
// always keeps the 1000 x 700 content size.
class DashboardWindowController : public QObject {
    Q_OBJECT
public:
    static constexpr int kWidth = 1000;
    static constexpr int kHeight = 700;
    static constexpr const char* kFrameKey = "dashboardWindowFrame";
    // From the menu opening to prepare()'s work, so the menu is on screen first.
    static constexpr int kPrepareDelayMs = 60;

    static DashboardWindowController& shared();

    // The launch is done: the code and constant data mapped now (the tray's, the hotkey's and
    // the launch's own) stay mapped for as long as the process runs; what the tray menu, the
    // pages or other work map after it is handed back whenever the dashboard closes, and mapped
    // again from the files when it runs again.
    void noteLaunchDone();

    // What the root view is built with (before the first show; tests and the composition root).
    void setEnvironment(DashboardEnvironment environment) { m_environment = std::move(environment); }
    // Tests: drop the window so the next show() builds one on a new environment.
    void discardWindowForTesting();

    void show();
    void hide();
    void toggle();
    // The tray menu is open, and its dashboard row may be chosen next: a moment after the menu
    // has drawn itself, the window and its pages are built and laid out and its screen buffer is
    // made, still hidden, so that choosing the row only has to draw them and put them on screen.
    // Nothing is asked of a server until then.
    void prepare();
    // The menu closed: what prepare() built goes again, unless the dashboard came on screen.
    void cancelPrepared();
    void saveWindowFrame();
    void restoreWindowFrame();

    QWidget* window() const { return m_window; }
    DashboardView* dashboardView() const { return m_view; }
    int showCount() const { return m_showCount; }
    // The platform's activation policy in spirit: regular while the dashboard is up, accessory
    // once it is hidden with no other ordinary window visible (Linux has no Dock to change).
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
    // Code mapped before the pages were first built, for the launch that did not say when it
    // was done.
    void noteCodeBeforePages();
    void prepareScreenBuffer();

    DashboardEnvironment m_environment;
    QPointer<QWidget> m_window;
    QPointer<DashboardView> m_view;
    int m_showCount = 0;
    bool m_regular = false;
    bool m_prepareWanted = false;
    FreedMemory::ResidentCode m_launchCode;
};
