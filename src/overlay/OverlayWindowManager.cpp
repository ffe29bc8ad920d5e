#include "overlay/OverlayWindowManager.h"

#include "overlay/OverlayPhaseView.h"
#include "overlay/OverlayStateManager.h"

#include <QDebug>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QScreen>

OverlayWindowManager::OverlayWindowManager(QObject* parent) : QObject(parent) {}

OverlayWindowManager::~OverlayWindowManager()
{
    delete m_panel.data();
}

void OverlayWindowManager::setup()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        qInfo().noquote() << "[Overlay] ⚠️ No screen, overlay panel not built";
        return;
    }
    delete m_panel.data();

    // A tool window that never takes the focus or becomes active, stays above the others and
    // lets every click through to the window underneath.
    auto* panel = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                                           | Qt::WindowDoesNotAcceptFocus
                                           | Qt::WindowTransparentForInput
                                           | Qt::X11BypassWindowManagerHint);
    panel->setObjectName(QStringLiteral("OrluneOverlayPanel"));
    panel->setAttribute(Qt::WA_ShowWithoutActivating);
    panel->setAttribute(Qt::WA_TranslucentBackground);
    panel->setAttribute(Qt::WA_TransparentForMouseEvents);
    panel->setFocusPolicy(Qt::NoFocus);
    panel->setFixedSize(screen->geometry().width(), kPanelHeight);

    auto* layout = new QHBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    QWidget* content = m_contentFactory ? m_contentFactory(panel)
                                        : new OverlayPhaseView(OverlayStateManager::shared(), panel);
    if (content) {
        content->setFocusPolicy(Qt::NoFocus);
        layout->addWidget(content, 0, Qt::AlignCenter);
    }
    m_panel = panel;
    positionAtBottom();
}

QPoint OverlayWindowManager::bottomCentreOrigin(const QRect& screenGeometry, const QRect& available,
                                                const QSize& panelSize)
{
    const int x = screenGeometry.x() + (screenGeometry.width() - panelSize.width()) / 2;
    const int y = available.y() + available.height() - kBottomMargin - panelSize.height();
    return {x, y};
}

void OverlayWindowManager::positionAtBottom()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen || !m_panel)
        return;
    m_panel->move(bottomCentreOrigin(screen->geometry(), screen->availableGeometry(), m_panel->size()));
}

void OverlayWindowManager::orderFront()
{
    if (m_panel)
        m_panel->show();
}

void OverlayWindowManager::orderOut()
{
    if (m_panel)
        m_panel->hide();
}

bool OverlayWindowManager::isShown() const
{
    return m_panel && m_panel->isVisible();
}
