#include "OnboardingWindowController.h"

#include "core/Log.h"
#include "platform/WindowManagerHints.h"
#include "settings/AppSettings.h"
#include "ui/onboarding/OnboardingWindow.h"

#include <QCloseEvent>
#include <QDebug>
#include <QGuiApplication>
#include <QScreen>

OnboardingWindowController::~OnboardingWindowController()
{
    delete m_window;
}

void OnboardingWindowController::show(PermissionManager* permissionManager, std::function<void()> onComplete)
{
    qCInfo(lcApp).noquote() << "[Onboarding] Creating onboarding window...";
    QPointer<OnboardingWindowController> self(this);
    m_completed = false;
    auto* window = new OnboardingWindow(permissionManager, AppSettings::shared(), 0, [self, onComplete]() {
        if (self)
            self->m_completed = true;
        if (self && self->m_window)
            self->m_window->close();
        if (onComplete)
            onComplete();
    });
    // Titled, without close, minimise or zoom buttons; neither resizable nor miniaturisable.
    window->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    window->setWindowTitle(QString());
    window->setFixedSize(kWidth, kHeight);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(0, 0), window->size());
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
    // Without title-bar buttons Qt leaves the manager's actions alone and a manager offers close,
    // minimise and maximise all the same: ask for moving only (openbox still keeps its close).
    WindowManagerHints::offerMoveOnly(window->winId());
    // A close from outside (a manager that ignores the request, a key binding) would leave the
    // process with no window and no tray icon: the window stays until onboarding completes.
    window->installEventFilter(this);
    qCInfo(lcApp).noquote() << "[Onboarding] Window created, showing...";
    window->show();
    window->raise();
    window->activateWindow();
    m_window = window;
    const QRect f = window->frameGeometry();
    qCInfo(lcApp).noquote() << QStringLiteral("[Onboarding] Window should be visible now. Frame: (%1, %2, %3, %4)")
                                   .arg(f.x())
                                   .arg(f.y())
                                   .arg(f.width())
                                   .arg(f.height());
}

bool OnboardingWindowController::eventFilter(QObject* watched, QEvent* event)
{
    // Only the window system's close (a title-bar button, a key binding, a task bar): the
    // application's own quit closes every window and must not be held up.
    if (watched == m_window && event->type() == QEvent::Close && event->spontaneous() && isPending()) {
        qCInfo(lcApp).noquote() << "[Onboarding] Close refused: onboarding is not complete";
        event->ignore();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

bool OnboardingWindowController::bringBackIfPending()
{
    if (!isPending() || (m_window->isVisible() && !m_window->isMinimized()))
        return false;
    qCInfo(lcApp).noquote() << "[Onboarding] Window was closed before completing; showing it again";
    m_window->showNormal();
    m_window->raise();
    m_window->activateWindow();
    return true;
}
