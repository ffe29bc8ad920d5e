#pragma once

#include <QColor>
#include <QImage>
#include <QSizeF>
#include <QString>

// Our own SVG drawings in ":/overlay/icons", tinted on use.
namespace OverlaySymbols {
bool has(const QString& name);
// A null image when the symbol does not exist.
QImage render(const QString& name, const QSizeF& size, const QColor& color, qreal dpr = 1.0);
}  // namespace OverlaySymbols

// `size` in logical pixels (the platform's "points").
class QFont;
QFont overlaySystemFont(double size, int weight);
