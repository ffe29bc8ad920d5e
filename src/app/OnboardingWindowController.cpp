#include "OnboardingWindowController.h"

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
    qInfo().noquote() << "[Onboarding] Creating onboarding window...";
    QPointer<OnboardingWindowController> self(this);
    auto* window = new OnboardingWindow(permissionManager, AppSettings::shared(), 0, [self, onComplete]() {
        if (self && self->m_window)
            self->m_window->close();
        if (onComplete)
            onComplete();
    });
    // Titled and closable, neither resizable nor miniaturisable, no title text.
    window->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    window->setWindowTitle(QString());
    window->setFixedSize(kWidth, kHeight);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(0, 0), window->size());
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
    qInfo().noquote() << "[Onboarding] Window created, showing...";
    window->show();
    window->raise();
    window->activateWindow();
    m_window = window;
    const QRect f = window->frameGeometry();
    qInfo().noquote() << QStringLiteral("[Onboarding] Window should be visible now. Frame: (%1, %2, %3, %4)")
                             .arg(f.x()).arg(f.y()).arg(f.width()).arg(f.height());
}
