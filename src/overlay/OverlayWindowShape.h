#pragma once

#include <QObject>
#include <QPointer>
#include <QRegion>
#include <QWidget>

#include <functional>

class CompositorMonitor;

// Without a compositing manager every transparent pixel shows as opaque black, so the window is
// cut to its outline (QWidget::setMask); with one it keeps its soft edges. Call update() when the
// content changes size.
class OverlayWindowShape : public QObject {
    Q_OBJECT
public:
    // In window coordinates; empty when nothing is drawn.
    using Outline = std::function<QRegion()>;

    // monitor outlives this.
    OverlayWindowShape(QWidget* window, Outline outline, CompositorMonitor& monitor);

    void update();
    bool isShaped() const { return m_shaped; }
    // What setMask was given.
    QRegion shape() const;

    static QRegion roundedRegion(const QRectF& rect, double radius);

private:
    QPointer<QWidget> m_window;
    Outline m_outline;
    CompositorMonitor& m_monitor;
    bool m_shaped = false;
};
