#pragma once

#include <QImage>

// Three box passes, in place, on premultiplied ARGB. `radius` is the standard deviation in
// logical pixels.
void blurImage(QImage& image, double radius);

// In device pixels; 0 for no blur.
int blurReach(double radius, qreal devicePixelRatio);

// Repeats the middle column (or drops columns around it): exact for a drawing whose middle columns
// are all alike, such as a blurred stadium whose straight part is longer than twice the blur's reach.
QImage stretchHorizontally(const QImage& image, int width);
