#include "PixelStyle.h"

#include "ui/dashboard/components/DS.h"

#include <QPainter>

namespace PixelStyle {

void drawPixelBorder(QPainter& painter, const QRectF& rect)
{
    painter.fillRect(rect, green(0.7));
    painter.fillRect(rect.adjusted(2, 2, -2, -2), Qt::black);
    painter.fillRect(rect.adjusted(3, 3, -3, -3), green(0.35));
    painter.fillRect(rect.adjusted(5, 5, -5, -5), Qt::black);
}

QFont monoFont(int pixelSize, QFont::Weight weight)
{
    return DS::monospacedFont(pixelSize, weight);
}

}  // namespace PixelStyle
