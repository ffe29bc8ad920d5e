#include "OnboardingWindowController.h"

#include "core/Log.h"
#include "platform/WindowManagerHints.h"
#include "settings/AppSettings.h"
#include "ui/onboarding/OnboardingWindow.h"

#include <QCloseEvent>
#include <QMouseEvent>
#include <QDebug>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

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
    // Without close, minimise or zoom buttons; neither resizable nor miniaturisable. Openbox (like
    // several managers) keeps Close and Minimise on any window it frames, whatever the window
    // asks, and only a splash window is offered nothing but moving; the content already fills the
    // window to its edges with no title shown, so the manager's frame adds nothing. The top strip,
    // where a title bar would be, moves the window.
    window->setWindowFlags(Qt::SplashScreen | Qt::CustomizeWindowHint);
    window->setWindowTitle(QString());
    window->setFixedSize(kWidth, kHeight);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(0, 0), window->size());
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
    // For managers that do not go by the window type: moving only, and no frame.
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
    // A press no control took, in the strip a title bar would take: the manager moves the window.
    if (watched == m_window && event->type() == QEvent::MouseButtonPress) {
        const auto* press = static_cast<QMouseEvent*>(event);
        if (press->button() == Qt::LeftButton && press->position().y() < kDragStripHeight && m_window->windowHandle() &&
            m_window->windowHandle()->startSystemMove())
            return true;
    }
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
