#pragma once

#include <QImage>

// A Gaussian-like blur (three box passes) of a premultiplied ARGB image, in place. `radius` is the
// standard deviation in logical pixels; 0 or less leaves the image as it is.
void blurImage(QImage& image, double radius);
