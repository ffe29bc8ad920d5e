#pragma once

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

#include "platform/Updater.h"

class SystemPermissions;
class PermissionManager;

class QAction;
class QMenu;
class QSystemTrayIcon;

// The menu is built once, so a later change of language or permission shows at the next launch;
// only the hotkey row follows changes.
class MenuBarManager : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kIconResource = ":/MenuBarIcon.png";
    static constexpr int kIconSize = 18;
    static constexpr int kFirstPaintWaitMs = 1000;

    // `system` opens the settings panes; it outlives this.
    explicit MenuBarManager(SystemPermissions& system, QObject* parent = nullptr);
    ~MenuBarManager() override;

    // Once. A missing `iconResource` falls back to a drawn "waveform" symbol.
    void setup(PermissionManager* permissionManager, const QString& iconResource = QString::fromLatin1(kIconResource));

    QSystemTrayIcon* statusItem() const { return m_statusItem; }
    QMenu* menu() const { return m_menu; }
    // At once when the icon is not ours to draw, else after its first paint (at most
    // kFirstPaintWaitMs).
    void whenStatusItemPainted(QObject* context, std::function<void()> next);
    bool isStatusItemPainted() const { return m_painted; }

    bool usesFallbackIcon() const { return m_fallbackIcon; }

    // The hotkey row says "unavailable" while false.
    void setHotkeyAvailable(bool available);
    bool isHotkeyAvailable() const { return m_hotkeyAvailable; }

    void showDashboard();
    void checkForUpdates();
    // In its own window: the menu has closed by then.
    void showUpdateAnswer(Updater::Answer answer);
    QMessageBox* updateAnswerBox() const { return m_updateAnswer; }
    void openAccessibilitySettings();
    void requestMic();
    void terminateApp();
    // No menu entry calls these.
    void showOverlayTestWindow();
    void showSizeDebugWindow();

    static QString symbolName(const QAction* action);

Q_SIGNALS:
    void statusItemShown();
    void statusItemPainted();
    // Hide comes before the chosen row acts.
    void menuAboutToShow();
    void menuAboutToHide();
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
    QPointer<QObject> m_iconWindow;  // until first painted
    bool m_painted = false;
    QMenu* m_menu = nullptr;
    QPointer<PermissionManager> m_permissionManager;
    bool m_fallbackIcon = false;
    QAction* m_hotkeyRow = nullptr;
    QString m_hotkeyRowText;
    bool m_hotkeyAvailable = true;
    SystemPermissions& m_system;
    QPointer<QMessageBox> m_updateAnswer;
};
