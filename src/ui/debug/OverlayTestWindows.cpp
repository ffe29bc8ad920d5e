#include "OverlayTestWindows.h"
#include "core/SharedInstance.h"

#include "OverlayAnimationTestView.h"
#include "OverlaySizeTestView.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

OverlayTestWindowControllerBase::OverlayTestWindowControllerBase(QString title, QSize size,
                                                                 std::function<QWidget*()> makeView)
    : m_title(std::move(title)), m_size(size), m_makeView(std::move(makeView))
{}

QWidget* OverlayTestWindowControllerBase::window()
{
    if (!m_window) {
        auto* w = new QWidget(nullptr, Qt::Window);
        w->setWindowTitle(m_title);
        // Closing hides: the same window and view come back with their state.
        w->setAttribute(Qt::WA_DeleteOnClose, false);
        auto* layout = new QVBoxLayout(w);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_makeView());
        w->resize(m_size);
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            w->move(screen->availableGeometry().center() - w->rect().center());
        m_window = w;
    }
    return m_window;
}

void OverlayTestWindowControllerBase::show()
{
    QWidget* w = window();
    w->show();
    w->raise();
    w->activateWindow();
}

OverlayTestWindowController::OverlayTestWindowController()
    : OverlayTestWindowControllerBase(QStringLiteral("Overlay 动画测试"), QSize(900, 700),
                                      [] { return new OverlayAnimationTestView; })
{}

OverlayTestWindowControllerBase::~OverlayTestWindowControllerBase()
{
    delete m_window;
}

OverlayTestWindowController& OverlayTestWindowController::shared()
{
    return SharedInstance<OverlayTestWindowController>::instance([] { return new OverlayTestWindowController; });
}

OverlaySizeTestWindowController::OverlaySizeTestWindowController()
    : OverlayTestWindowControllerBase(QStringLiteral("Overlay Size Debug"), QSize(520, 650),
                                      [] { return new OverlaySizeTestView; })
{}

OverlaySizeTestWindowController& OverlaySizeTestWindowController::shared()
{
    return SharedInstance<OverlaySizeTestWindowController>::instance(
        [] { return new OverlaySizeTestWindowController; });
}
