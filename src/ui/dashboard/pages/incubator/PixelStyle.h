#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>

class QPainter;

// The persona screen's green-on-black terminal look.
namespace PixelStyle {
inline QColor green(qreal opacity = 1.0)
{
    QColor c(52, 199, 89);
    c.setAlphaF(float(opacity));
    return c;
}
inline QColor grey(qreal opacity = 1.0)
{
    QColor c(142, 142, 147);
    c.setAlphaF(float(opacity));
    return c;
}
inline QColor errorRed()
{
    return QColor::fromRgbF(1.0f, 0.3f, 0.3f);
}
inline QColor replyGreen()
{
    return QColor::fromRgbF(0.4f, 1.0f, 0.4f);
}

void drawPixelBorder(QPainter& painter, const QRectF& rect);

QFont monoFont(int pixelSize, QFont::Weight weight = QFont::Normal);

// The raster painter hands a blit taller than about 96 rows to its threads; for a small screen
// waking them costs more than the copy.
constexpr int blitBandRows = 64;
}  // namespace PixelStyle
