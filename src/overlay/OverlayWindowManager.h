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

// The floating panel at the bottom centre of the primary screen: it never takes the keyboard
// focus or becomes the active window, so dictation types into the window the user was in.
class OverlayWindowManager : public QObject {
    Q_OBJECT
public:
    static constexpr int kPanelHeight = 100;
    // Above the bottom of the screen's available area.
    static constexpr int kBottomMargin = 20;

    // Bounds the wait for the capsule to clear the phase after a memo commit.
    static constexpr int kPhaseClearFallbackMs = 5000;

    // The default is the capsule (OverlayView).
    using ContentFactory = std::function<QWidget*(QWidget* parent)>;

    // compositor and state outlive this; the capsule and the phase waits follow `state`.
    OverlayWindowManager(CompositorMonitor& compositor, OverlayStateManager& state, QObject* parent = nullptr);
    ~OverlayWindowManager() override;

    void setContentFactory(ContentFactory factory) { m_contentFactory = std::move(factory); }
    // Cut to the capsule while no compositor runs; nullptr before setup.
    OverlayWindowShape* windowShape() const { return m_shape.data(); }

    // Not shown; nothing without a screen. `speechService` feeds the capsule's transcript.
    void setup(TranscriptSource* speechService = nullptr);
    void positionAtBottom();

    // Null until setup(); callers treat that as nothing to show.
    QWidget* overlayWindow() const { return m_panel.data(); }
    // The first showing waits for the font database (FontWarmup), off the interface thread;
    // isShown() is true from the call on.
    void orderFront();
    void orderOut();
    bool isShown() const;

    OverlayStateManager& state() const { return m_state; }

    // Only if `stillCurrent()` is then true; any other phase arriving first cancels the wait.
    void orderOutWhenPhaseClears(std::function<bool()> stillCurrent);

    static QPoint bottomCentreOrigin(const QRect& screenGeometry, const QRect& available, const QSize& panelSize);

private:
    OverlayStateManager& m_state;
    QPointer<QWidget> m_panel;
    // The panel may still wait for the font database.
    bool m_frontWanted = false;
    ContentFactory m_contentFactory;
    CompositorMonitor& m_compositor;
    QPointer<OverlayWindowShape> m_shape;
    QMetaObject::Connection m_clearWait;
    quint64 m_clearWaitSerial = 0;
};
