#pragma once

#include "overlay/OverlayWindowShape.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>

class CompositorMonitor;
class OverlayStateManager;

class QScreen;
class TranscriptSource;

// Owns the floating overlay panel at the bottom centre of the primary screen: a window that
// never takes the keyboard focus or becomes the active window, stays on top and lets clicks
// through. What it shows follows OverlayStateManager; the content view is replaceable.
class OverlayWindowManager : public QObject {
    Q_OBJECT
public:
    static constexpr int kPanelHeight = 100;
    // Gap between the panel's bottom edge and the bottom of the screen's available area.
    static constexpr int kBottomMargin = 20;

    // After a memo commit the panel stays up until the capsule has shown the memo caption and
    // cleared the phase; this bounds the wait when nothing clears it.
    static constexpr int kPhaseClearFallbackMs = 5000;

    // Makes the view shown inside the panel; the default is the capsule (OverlayView).
    using ContentFactory = std::function<QWidget*(QWidget* parent)>;

    explicit OverlayWindowManager(QObject* parent = nullptr);
    ~OverlayWindowManager() override;

    void setContentFactory(ContentFactory factory) { m_contentFactory = std::move(factory); }
    // The compositor watch the panel's shape follows; nullptr (the default) = the platform's.
    void setCompositorMonitor(CompositorMonitor* monitor) { m_compositor = monitor; }
    // The panel's window shape (cut to the capsule while no compositor runs); nullptr before setup.
    OverlayWindowShape* windowShape() const { return m_shape.data(); }

    // Builds the panel on the primary screen (nothing when there is no screen). Not shown.
    // speechService: the cloud recogniser whose transcript and recording state the capsule shows.
    void setup(TranscriptSource* speechService = nullptr);
    // Centres the panel on the primary screen, 20 px above the bottom of its available area.
    void positionAtBottom();

    // Absent until setup() built it; callers treat an absent panel as nothing to show.
    QWidget* overlayWindow() const { return m_panel.data(); }
    // Shows the panel without activating it / hides it; both do nothing without a panel. The
    // first showing of the process comes once the font database is filled (FontWarmup), off the
    // interface thread; isShown() is true from the call on.
    void orderFront();
    void orderOut();
    bool isShown() const;

    // Orders the panel out once the phase is cleared (the capsule does so at the end of a memo
    // commit's fade), provided `stillCurrent()` is then true; any other phase arriving first
    // (a new dictation, a sign-in notice) cancels the wait. Replaces an earlier wait.
    // state: nullptr = OverlayStateManager::shared().
    void orderOutWhenPhaseClears(std::function<bool()> stillCurrent, OverlayStateManager* state = nullptr);

    // Top-left of the panel for a screen geometry, its available area and the panel's size.
    static QPoint bottomCentreOrigin(const QRect& screenGeometry, const QRect& available, const QSize& panelSize);

private:
    QPointer<QWidget> m_panel;
    // Ordered front and not out since (the panel may still wait for the font database).
    bool m_frontWanted = false;
    ContentFactory m_contentFactory;
    CompositorMonitor* m_compositor = nullptr;
    QPointer<OverlayWindowShape> m_shape;
    QMetaObject::Connection m_clearWait;
    quint64 m_clearWaitSerial = 0;
};
