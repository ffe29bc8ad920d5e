#pragma once

#include <QColor>
#include <QPainter>
#include <QRectF>

// The frame the records pages put around cards, fields and badges: 4-px corners, a 1-px outline.
namespace RecordsPaint {
constexpr qreal cornerRadius = 4;
// Fills the rounded rectangle and strokes its outline inside `rect` (outline skipped when invalid).
void roundedFrame(QPainter& p, const QRectF& rect, const QColor& fill, const QColor& outline,
                  qreal radius = cornerRadius);
}  // namespace RecordsPaint
