#include "RecordsPaint.h"

#include <QPainterPath>

namespace RecordsPaint {
void roundedFrame(QPainter& p, const QRectF& rect, const QColor& fill, const QColor& outline, qreal radius)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect.adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(outline.isValid() && outline.alpha() > 0 ? QPen(outline, 1) : QPen(Qt::NoPen));
    p.setBrush(fill.isValid() ? QBrush(fill) : QBrush(Qt::NoBrush));
    p.drawRoundedRect(r, radius, radius);
    p.restore();
}
}  // namespace RecordsPaint
