#include "DashboardWindowController.h"

#include "components/DS.h"
#include "core/Log.h"
#include "core/SharedInstance.h"
#include "platform/HeapTrim.h"
#include "platform/WindowManagerHints.h"
#include "core/UserDefaults.h"

#include <QApplication>
#include <QDebug>
#include <QEvent>
#include <QFont>
#include <QLayout>
#include <QPixmapCache>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantMap>
#include <QWindow>

#include <utility>

namespace {
// While closed, the native window and its screen buffer go too.
class DashboardWindow : public QWidget {
public:
    using QWidget::QWidget;
    void releaseNativeWindow()
    {
        if (!isVisible() && backingStore())
            destroy();
    }
};

bool isPanel(const QWidget* w)
{
    const Qt::WindowType type = w->windowType();
    return type == Qt::Tool || type == Qt::ToolTip || type == Qt::Popup || type == Qt::SplashScreen ||
           w->testAttribute(Qt::WA_ShowWithoutActivating);
}
}  // namespace

DashboardWindowController& DashboardWindowController::shared()
{
    return SharedInstance<DashboardWindowController>::instance([] { return new DashboardWindowController; });
}

DashboardWindowController::DashboardWindowController()
{
    m_frameSave.setSingleShot(true);
    m_frameSave.setInterval(kFrameSaveDelayMs);
    connect(&m_frameSave, &QTimer::timeout, this, &DashboardWindowController::saveWindowFrame);
}

DashboardWindowController::~DashboardWindowController()
{
    delete m_window;
}

bool DashboardWindowController::makeWindow()
{
    if (!m_environment) {
        qCWarning(lcUi).noquote() << "[Dashboard] ⚠️ No services were handed over; the window is not made";
        return false;
    }
    auto* w = new DashboardWindow(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                               Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint);
    w->setObjectName(QStringLiteral("DashboardWindow"));
    w->setWindowTitle(QStringLiteral("ORLUNE"));
    w->setAttribute(Qt::WA_DeleteOnClose, false);
    // Not resizable: 1000 x 700 content (above the 900 x 600 minimum).
    w->setFixedSize(kWidth, kHeight);
    auto* layout = new QVBoxLayout(w);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new DashboardView(*m_environment, w);
    layout->addWidget(m_view);
    w->installEventFilter(this);
    m_window = w;
    qCInfo(lcUi).noquote() << "[Dashboard] Window created";
    return true;
}

void DashboardWindowController::discardWindowForTesting()
{
    delete m_window;
    m_regular = false;
}

void DashboardWindowController::bringUp()
{
    if (m_view)
        m_view->ensureContent();
    restoreWindowFrame();
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    m_regular = true;
    ++m_showCount;
    Q_EMIT shown();
}

void DashboardWindowController::show()
{
    m_prepareWanted = false;
    if (!m_window && !makeWindow())
        return;
    bringUp();
}

void DashboardWindowController::prepare()
{
    m_prepareWanted = true;
    QTimer::singleShot(kPrepareDelayMs, this, [this] {
        if (std::exchange(m_prepareWanted, false))
            buildHidden();
    });
}

void DashboardWindowController::buildHidden()
{
    if (m_window && m_window->isVisible())
        return;
    if (!m_window) {
        if (!makeWindow())
            return;
    } else if (m_view) {
        m_view->ensureContent();
    }
    // What the first show does before painting: style, layout (loads the fonts), native window.
    m_window->ensurePolished();
    if (QLayout* layout = m_window->layout())
        layout->activate();
    (void)m_window->winId();
    if (m_view && m_view->layout())
        m_view->layout()->activate();
}

void DashboardWindowController::cancelPrepared()
{
    m_prepareWanted = false;
    // The menu hides before the chosen row acts.
    QTimer::singleShot(0, this, &DashboardWindowController::releasePages);
}

void DashboardWindowController::hide()
{
    if (!m_window)
        return;
    saveWindowFrame();
    m_window->hide();
    for (const QWidget* w : QApplication::topLevelWidgets())
        if (w != m_window && w->isVisible() && !isPanel(w))
            return;  // another ordinary window keeps the application regular
    m_regular = false;
}

void DashboardWindowController::toggle()
{
    if (!m_window) {
        if (makeWindow())
            bringUp();
    } else if (!m_window->isVisible() || m_window->isMinimized()) {
        show();
    } else if (m_window->isActiveWindow()) {
        hide();
    } else {
        m_window->raise();
        m_window->activateWindow();
    }
}

void DashboardWindowController::saveWindowFrame()
{
    m_frameSave.stop();
    if (!m_window || !m_environment)
        return;
    // Read from the server: just after the window was framed (opened, then a quit at once) Qt
    // may not have taken the frame's extents yet and gives the content's corner as the frame's.
    const std::optional<QRect> onScreen = m_window->isVisible() && m_window->internalWinId()
                                              ? WindowManagerHints::frameOnScreen(m_window->internalWinId())
                                              : std::nullopt;
    const QRect f = onScreen.value_or(m_window->frameGeometry());
    m_environment->defaults.set(QString::fromLatin1(kFrameKey),
                                QVariantMap{{QStringLiteral("x"), double(f.x())},
                                            {QStringLiteral("y"), double(f.y())},
                                            {QStringLiteral("width"), double(f.width())},
                                            {QStringLiteral("height"), double(f.height())}});
}

void DashboardWindowController::restoreWindowFrame()
{
    if (!m_window || !m_environment)
        return;
    const QVariant stored = m_environment->defaults.object(QString::fromLatin1(kFrameKey));
    const QVariantMap record = stored.toMap();
    const QVariant x = record.value(QStringLiteral("x")), y = record.value(QStringLiteral("y"));
    auto isNumber = [](const QVariant& v) {
        const int t = v.typeId();
        return t == QMetaType::Double || t == QMetaType::LongLong || t == QMetaType::Int;
    };
    if (stored.typeId() == QMetaType::QVariantMap && isNumber(x) && isNumber(y)) {
        const QPoint origin(qRound(x.toDouble()), qRound(y.toDouble()));
        if (isFrameOnScreen(QRect(origin, QSize(kWidth, kHeight)))) {
            placeFrameAt(origin);
            return;
        }
    }
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        const QSize size = m_window->frameGeometry().size();
        placeFrameAt({area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2});
    }
}

// Puts the frame's corner (title bar included) at `origin`, as saved; the size stays.
void DashboardWindowController::placeFrameAt(const QPoint& origin)
{
    m_window->move(origin);
    // Not framed yet (first opening, or its native window went): the title bar is unknown, so
    // the manager is asked to place the frame itself (north-west gravity).
    if (m_window->isVisible() && m_window->frameGeometry() != m_window->geometry())
        return;
    m_window->winId();
    if (QWindow* handle = m_window->windowHandle())
        handle->setFramePosition(origin);
}

bool DashboardWindowController::isFrameOnScreen(const QRect& frame)
{
    for (const QScreen* screen : QGuiApplication::screens())
        if (screen->availableGeometry().intersects(frame))
            return true;
    return false;
}

void DashboardWindowController::releasePages()
{
    if (!m_view || !m_window || m_window->isVisible() || !m_view->hasContent())
        return;
    // Not while a page waits in a dialog's event loop.
    if (QApplication::activeModalWidget() || QThread::currentThread()->loopLevel() > 1)
        return;
    m_view->releaseContent();
    static_cast<DashboardWindow*>(m_window.data())->releaseNativeWindow();
    // The dashboard is these caches' main user.
    DS::releaseDrawingCaches();
    QPixmapCache::clear();
    // Qt keeps up to some megabytes of font engines (faces, glyphs) for good; letting them go
    // takes about 2 MiB of private memory off a closed dashboard. The font database stays.
    QFont::cleanup();
    trimHeap();
    qCInfo(lcUi).noquote() << "[Dashboard] Pages released";
}

bool DashboardWindowController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window) {
        switch (event->type()) {
        case QEvent::Hide:
            // Closed or hidden (not minimised): the pages go after this event.
            if (!event->spontaneous())
                QTimer::singleShot(0, this, &DashboardWindowController::releasePages);
            break;
        case QEvent::Move:
        case QEvent::Resize:
            if (m_window->isVisible())
                m_frameSave.start();
            break;
        case QEvent::Close:
            // The close button only hides the window, and a quit closes it too: written now.
            if (m_window->isVisible())
                saveWindowFrame();
            break;
        default: break;
        }
    }
    return QObject::eventFilter(watched, event);
}
