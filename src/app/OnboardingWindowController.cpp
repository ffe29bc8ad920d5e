#include "OnboardingWindowController.h"

#include "core/Log.h"
#include "settings/AppSettings.h"
#include "ui/onboarding/OnboardingWindow.h"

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

bool OnboardingWindowController::bringBackIfPending()
{
    if (!isPending() || m_window->isVisible())
        return false;
    qCInfo(lcApp).noquote() << "[Onboarding] Window was closed before completing; showing it again";
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    return true;
}
