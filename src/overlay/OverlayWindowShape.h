#pragma once

#include <QObject>
#include <QPointer>
#include <QRegion>
#include <QWidget>

#include <functional>

class CompositorMonitor;

// Keeps a floating translucent window honest on desktops without a compositing manager: there,
// every transparent pixel would show as opaque black, so the window is cut to its outline
// (QWidget::setMask) and only what it really draws reaches the screen. With a compositor the
// window keeps its full shape and its soft edges. The outline is read again whenever update()
// is called (the content changed size) and when a compositor starts or stops.
class OverlayWindowShape : public QObject {
    Q_OBJECT
public:
    // The outline in the window's coordinates; empty when nothing is drawn.
    using Outline = std::function<QRegion()>;

    // monitor: nullptr = CompositorMonitor::shared().
    OverlayWindowShape(QWidget* window, Outline outline, CompositorMonitor* monitor = nullptr);

    void update();
    // True while the window is cut to its outline.
    bool isShaped() const { return m_shaped; }
    // The region the window is cut to (what setMask was given).
    QRegion shape() const;

    // The outline of a rounded rectangle as a window shape.
    static QRegion roundedRegion(const QRectF& rect, double radius);

private:
    QPointer<QWidget> m_window;
    Outline m_outline;
    CompositorMonitor& m_monitor;
    bool m_shaped = false;
};
