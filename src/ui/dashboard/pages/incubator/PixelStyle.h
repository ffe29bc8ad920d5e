#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>

class QPainter;

// The green-on-black terminal look of the persona screen: the system green and grey of the
// original platform, the double pixel border of its boxes, and its monospaced type.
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
// The error and reply texts of the dialog box.
inline QColor errorRed()
{
    return QColor::fromRgbF(1.0f, 0.3f, 0.3f);
}
inline QColor replyGreen()
{
    return QColor::fromRgbF(0.4f, 1.0f, 0.4f);
}

// A 2-px bright green line, a 1-px black gap, a 2-px dim green line and a black inside.
void drawPixelBorder(QPainter& painter, const QRectF& rect);

QFont monoFont(int pixelSize, QFont::Weight weight = QFont::Normal);

// The screen's layers are redrawn at its frame rate. The raster painter hands a blit taller than
// about 96 rows to its painting threads; waking them for a small screen costs more than the copy,
// so the layers blit in bands of this many rows.
constexpr int blitBandRows = 64;
}  // namespace PixelStyle
