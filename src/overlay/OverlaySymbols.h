#pragma once

#include <QColor>
#include <QImage>
#include <QSizeF>
#include <QString>

// The small symbols the overlay and the result cards show ("waveform", "xmark.circle.fill",
// "xmark", "magnifyingglass", "doc.on.doc"), shipped as our own SVG drawings in the
// ":/overlay/icons" resource and tinted on use.
namespace OverlaySymbols {
// True when the symbol exists in the resource.
bool has(const QString& name);
// The symbol drawn into `size` logical pixels (at `dpr`) in one colour; a null image when the
// symbol does not exist.
QImage render(const QString& name, const QSizeF& size, const QColor& color, qreal dpr = 1.0);
}  // namespace OverlaySymbols

// A font of the application's UI family whose pixel size is `size` logical pixels (the
// platform's "points"), with the given weight.
class QFont;
QFont overlaySystemFont(double size, int weight);
