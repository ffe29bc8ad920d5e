#pragma once

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

#include "platform/Updater.h"

class PermissionManager;

class QAction;
class QMenu;
class QSystemTrayIcon;

// The application's item in the system tray with its menu: the product title, the hotkey,
// opening the dashboard, checking for updates, the Accessibility and microphone permissions
// and quit. The menu is built once in setup() and never rebuilt, so a later change of the
// language or a permission shows at the next launch. The hotkey row follows the hotkey, and says
// when the key capture cannot use it (failed, or the key is held by another client).
class MenuBarManager : public QObject {
    Q_OBJECT
public:
    // The bundle resource of the tray image (18 x 18 template image).
    static constexpr const char* kIconResource = ":/MenuBarIcon.png";
    static constexpr int kIconSize = 18;
    // How long whenStatusItemPainted() waits at most for a tray host to draw the icon.
    static constexpr int kFirstPaintWaitMs = 1000;

    explicit MenuBarManager(QObject* parent = nullptr);
    ~MenuBarManager() override;

    // Builds the tray item and its menu; once. `iconResource` is for tests (a missing one gives
    // the "waveform" symbol).
    void setup(PermissionManager* permissionManager, const QString& iconResource = QString::fromLatin1(kIconResource));

    QSystemTrayIcon* statusItem() const { return m_statusItem; }
    QMenu* menu() const { return m_menu; }
    // Runs `next` on `context` once the tray icon has been drawn on screen the first time: at
    // once when it already was, or when the icon is not one this process draws (a desktop that
    // draws it itself, no tray host); at the latest kFirstPaintWaitMs after setup().
    void whenStatusItemPainted(QObject* context, std::function<void()> next);
    bool isStatusItemPainted() const { return m_painted; }

    // True when the tray item fell back to the drawn "waveform" symbol.
    bool usesFallbackIcon() const { return m_fallbackIcon; }

    // The hotkey row says "unavailable" while false (the key capture failed).
    void setHotkeyAvailable(bool available);
    bool isHotkeyAvailable() const { return m_hotkeyAvailable; }

    // Menu actions.
    void showDashboard();
    void checkForUpdates();
    // Shows what a check asked for from the menu found, in a small window of its own (the menu
    // has closed by then). The window stays until closed; it is the same window on a repeat.
    void showUpdateAnswer(Updater::Answer answer);
    QMessageBox* updateAnswerBox() const { return m_updateAnswer; }
    void openAccessibilitySettings();
    void requestMic();
    void terminateApp();
    // Developer actions: no menu entry calls them.
    void showOverlayTestWindow();
    void showSizeDebugWindow();

    // The system-symbol name a menu action shows, empty for none (for tests and diagnostics).
    static QString symbolName(const QAction* action);

Q_SIGNALS:
    // The tray item is on screen (a tray host took it).
    void statusItemShown();
    // The icon has been drawn, or it will not be drawn by this process (whenStatusItemPainted).
    void statusItemPainted();
    // The menu is about to open, or it closed (before the row chosen in it acts).
    void menuAboutToShow();
    void menuAboutToHide();
    // Emitted by the actions of the same names (the start-up code connects them).
    void showDashboardRequested();
    void checkForUpdatesRequested();
    void showOverlayTestRequested();
    void showSizeDebugRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watchFirstPaint();
    void markPainted();
    QString hotkeyRowText() const;

    QSystemTrayIcon* m_statusItem = nullptr;
    QPointer<QObject> m_iconWindow;  // the icon's own window, until it is first painted
    bool m_painted = false;
    QMenu* m_menu = nullptr;
    QPointer<PermissionManager> m_permissionManager;
    bool m_fallbackIcon = false;
    QAction* m_hotkeyRow = nullptr;
    QString m_hotkeyRowText;  // the row as built
    bool m_hotkeyAvailable = true;
    QPointer<QMessageBox> m_updateAnswer;
};
