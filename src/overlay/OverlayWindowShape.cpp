#include "overlay/OverlayWindowShape.h"

#include "platform/CompositorMonitor.h"

#include <QPainterPath>

namespace {
// A window cut to nothing: an empty mask would mean "no mask" to Qt, so the window keeps one
// pixel outside itself.
const QRegion kNothingShown(-1, -1, 1, 1);
}  // namespace

OverlayWindowShape::OverlayWindowShape(QWidget* window, Outline outline, CompositorMonitor& monitor)
    : QObject(window), m_window(window), m_outline(std::move(outline)), m_monitor(monitor)
{
    connect(&m_monitor, &CompositorMonitor::compositingChanged, this, &OverlayWindowShape::update);
    update();
}

void OverlayWindowShape::update()
{
    if (!m_window)
        return;
    if (m_monitor.isCompositing()) {
        if (m_shaped)
            m_window->clearMask();
        m_shaped = false;
        return;
    }
    QRegion region = m_outline ? m_outline() : QRegion(m_window->rect());
    if (region.isEmpty())
        region = kNothingShown;
    if (!m_shaped || m_window->mask() != region)
        m_window->setMask(region);
    m_shaped = true;
}

QRegion OverlayWindowShape::shape() const
{
    return m_window && m_shaped ? m_window->mask() : QRegion();
}

QRegion OverlayWindowShape::roundedRegion(const QRectF& rect, double radius)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return QRegion(path.toFillPolygon().toPolygon());
}
