#pragma once

#include <QImage>

// A Gaussian-like blur (three box passes) of a premultiplied ARGB image, in place. `radius` is the
// standard deviation in logical pixels; 0 or less leaves the image as it is.
void blurImage(QImage& image, double radius);

// How far, in device pixels, blurImage() spreads a pixel at `radius` on an image of this device
// pixel ratio (0 for no blur).
int blurReach(double radius, qreal devicePixelRatio);

// `image` made `width` device pixels wide by repeating its middle column (or dropping columns
// around it): exact for a drawing whose middle columns are all alike, such as a blurred stadium
// whose straight part is longer than twice the blur's reach. Keeps the device pixel ratio.
QImage stretchHorizontally(const QImage& image, int width);
