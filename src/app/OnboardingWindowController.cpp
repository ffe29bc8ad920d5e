#include "OnboardingWindowController.h"

#include "core/ApplicationQuit.h"
#include "core/Log.h"
#include "core/UnreadableFileNotice.h"
#include "platform/WindowManagerHints.h"
#include "settings/AppSettings.h"
#include "strings/L.h"
#include "ui/onboarding/OnboardingWindow.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDebug>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QShortcut>

#include <utility>

OnboardingWindowController::OnboardingWindowController(AppSettings& settings, AuthManager& auth, QObject* parent)
    : QObject(parent), m_settings(settings), m_auth(auth)
{}

OnboardingWindowController::~OnboardingWindowController()
{
    delete m_window;
}

void OnboardingWindowController::show(PermissionManager* permissionManager, std::function<void()> onComplete)
{
    qCInfo(lcApp).noquote() << "[Onboarding] Creating onboarding window...";
    QPointer<OnboardingWindowController> self(this);
    m_completed = false;
    auto* window = new OnboardingWindow(permissionManager, m_settings, m_auth, 0, [self, onComplete]() {
        if (self)
            self->m_completed = true;
        if (self && self->m_window)
            self->m_window->close();
        if (onComplete)
            onComplete();
    });
    // Not a tool window, so the window manager's close binding still applies.
    window->setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::CustomizeWindowHint);
    window->setWindowTitle(QString());
    window->setFixedSize(kWidth, kHeight);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(0, 0), window->size());
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
    WindowManagerHints::offerMoveAndClose(window->winId());
    for (const QKeySequence& keys : {QKeySequence(QKeySequence::Close), QKeySequence(QKeySequence::Quit)}) {
        auto* shortcut = new QShortcut(keys, window);
        connect(shortcut, &QShortcut::activated, this, &OnboardingWindowController::quitBeforeCompleting);
    }
    window->installEventFilter(this);
    // Setup starts again because the settings could not be read: the first thing the user sees
    // says so, and where the old file is.
    for (const UnreadableFileNotice::Entry& e : UnreadableFileNotice::take(UnreadableFileNotice::Kind::settings)) {
        window->setNotice(L::format(L::Onboarding::settingsUnreadableMsg(), e.keptAs));
        qCWarning(lcApp).noquote() << "[App] ⚠️ Told the user:" << L::Onboarding::settingsUnreadableTitle();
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

bool OnboardingWindowController::eventFilter(QObject* watched, QEvent* event)
{
    // Moved by hand: a manager may not move a window it does not frame. Check the event type
    // first, because during destruction `watched` is no longer an OnboardingWindow.
    const bool mouse = event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseMove ||
                       event->type() == QEvent::MouseButtonRelease;
    if (mouse && watched == m_window) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint at = mouse->globalPosition().toPoint();
        if (event->type() == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton &&
            mouse->position().y() < kDragStripHeight) {
            m_dragFrom = at - m_window->pos();
            return true;
        }
        if (m_dragFrom && event->type() == QEvent::MouseMove && (mouse->buttons() & Qt::LeftButton)) {
            m_window->move(at - *m_dragFrom);
            return true;
        }
        if (m_dragFrom && event->type() == QEvent::MouseButtonRelease) {
            m_dragFrom.reset();
            return true;
        }
    }
    // Only the window system's close is the user's; completion and quit close it too.
    if (event->type() == QEvent::Close && watched == m_window && event->spontaneous() && isPending())
        quitBeforeCompleting();
    return QObject::eventFilter(watched, event);
}

void OnboardingWindowController::quitBeforeCompleting()
{
    if (!isPending() || std::exchange(m_quitting, true))
        return;
    qCInfo(lcApp).noquote() << "[Onboarding] Window closed before onboarding completed; quitting";
    m_window->hide();
    // Queued until the close returns; nothing is stored, so onboarding comes back.
    QMetaObject::invokeMethod(QCoreApplication::instance(), &ApplicationQuit::request, Qt::QueuedConnection);
}

bool OnboardingWindowController::bringBackIfPending()
{
    if (!isPending() || m_quitting || (m_window->isVisible() && !m_window->isMinimized()))
        return false;
    qCInfo(lcApp).noquote() << "[Onboarding] Window was closed before completing; showing it again";
    m_window->showNormal();
    m_window->raise();
    m_window->activateWindow();
    return true;
}
