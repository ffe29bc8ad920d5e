#include "core/Log.h"
#include "overlay/OverlayWindowManager.h"

#include "overlay/FontWarmup.h"
#include "overlay/OverlayStateManager.h"
#include "overlay/OverlayView.h"
#include "overlay/OverlayWindowShape.h"

#include <QDebug>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QScreen>
#include <QTimer>

OverlayWindowManager::OverlayWindowManager(CompositorMonitor& compositor, OverlayStateManager& state, QObject* parent)
    : QObject(parent), m_state(state), m_compositor(compositor)
{}

OverlayWindowManager::~OverlayWindowManager()
{
    delete m_panel.data();
}

void OverlayWindowManager::setup(TranscriptSource* speechService)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        qCInfo(lcOverlay).noquote() << "[Overlay] ⚠️ No screen, overlay panel not built";
        return;
    }
    delete m_panel.data();
    m_frontWanted = false;

    // Never takes the focus, so dictation types into the window the user was in.
    auto* panel = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                           Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput |
                                           Qt::X11BypassWindowManagerHint);
    panel->setObjectName(QStringLiteral("OrluneOverlayPanel"));
    panel->setAttribute(Qt::WA_ShowWithoutActivating);
    panel->setAttribute(Qt::WA_TranslucentBackground);
    panel->setAttribute(Qt::WA_TransparentForMouseEvents);
    panel->setFocusPolicy(Qt::NoFocus);
    panel->setFixedSize(screen->geometry().width(), kPanelHeight);

    auto* layout = new QHBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    QWidget* content = m_contentFactory ? m_contentFactory(panel) : new OverlayView(speechService, m_state, panel);
    if (content) {
        content->setFocusPolicy(Qt::NoFocus);
        content->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(content);
    }
    // Without a compositor the transparent band would cover the bottom of the screen in black.
    auto* capsule = qobject_cast<OverlayView*>(content);
    QPointer<QWidget> contentView = content;
    m_shape = new OverlayWindowShape(
        panel,
        [contentView, capsule]() -> QRegion {
            if (!contentView)
                return {};
            if (!capsule)
                return QRegion(contentView->geometry());
            return capsule->capsuleOutline().translated(contentView->pos());
        },
        m_compositor);
    if (capsule)
        connect(capsule, &OverlayView::capsuleOutlineChanged, m_shape, &OverlayWindowShape::update);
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
    if (!m_panel)
        return;
    // The first showing waits for the font database, filled off this thread while it starts the recording.
    m_frontWanted = true;
    FontWarmup::whenReady(this, [this] {
        if (m_frontWanted && m_panel)
            m_panel->show();
    });
}

void OverlayWindowManager::orderOut()
{
    m_frontWanted = false;
    if (m_panel)
        m_panel->hide();
}

bool OverlayWindowManager::isShown() const
{
    return m_panel && (m_panel->isVisible() || m_frontWanted);
}

void OverlayWindowManager::orderOutWhenPhaseClears(std::function<bool()> stillCurrent)
{
    QObject::disconnect(m_clearWait);
    OverlayStateManager& manager = m_state;
    const quint64 serial = ++m_clearWaitSerial;
    auto guard = std::make_shared<std::function<bool()>>(std::move(stillCurrent));
    auto finish = [this, serial, guard](bool orderOutNow) {
        if (serial != m_clearWaitSerial)
            return;
        ++m_clearWaitSerial;
        QObject::disconnect(m_clearWait);
        if (orderOutNow && (!*guard || (*guard)()))
            orderOut();
    };
    m_clearWait =
        connect(&manager, &OverlayStateManager::phaseChanged, this, [finish](const std::optional<OverlayPhase>& phase) {
            if (!phase)
                finish(true);
            else if (phase->kind != OverlayPhase::Kind::committing)
                finish(false);
        });
    QTimer::singleShot(kPhaseClearFallbackMs, this, [finish] { finish(true); });
}
