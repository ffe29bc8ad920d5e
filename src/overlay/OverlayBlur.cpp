#include "overlay/OverlayBlur.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {
inline void accumulate(int* sum, quint32 px, int sign)
{
    sum[0] += sign * int(px & 0xFF);
    sum[1] += sign * int((px >> 8) & 0xFF);
    sum[2] += sign * int((px >> 16) & 0xFF);
    sum[3] += sign * int(px >> 24);
}

// A multiply and shift: a division per channel and pixel made the blur slow.
inline quint32 average(const int* sum, quint32 reciprocal)
{
    const auto div = [reciprocal](int v) { return std::min<quint32>(255, (quint32(v) * reciprocal) >> 16); };
    return div(sum[0]) | (div(sum[1]) << 8) | (div(sum[2]) << 16) | (div(sum[3]) << 24);
}

inline quint32 reciprocalOf(int window)
{
    return (65536u + quint32(window) - 1) / quint32(window);
}

// Pixels beyond the edges count as transparent.
void horizontalPass(QImage& image, int r, std::vector<quint32>& padded)
{
    const int w = image.width();
    const int window = 2 * r + 1;
    const quint32 reciprocal = reciprocalOf(window);
    padded.assign(size_t(w + 2 * r + 1), 0);
    for (int y = 0; y < image.height(); ++y) {
        quint32* row = reinterpret_cast<quint32*>(image.scanLine(y));
        std::copy(row, row + w, padded.begin() + r);
        int sum[4] = {0, 0, 0, 0};
        for (int i = 0; i < window; ++i)
            accumulate(sum, padded[size_t(i)], 1);
        for (int x = 0; x < w; ++x) {
            row[x] = average(sum, reciprocal);
            accumulate(sum, padded[size_t(x)], -1);
            accumulate(sum, padded[size_t(x + window)], 1);
        }
    }
}

// Walks the rows in order so memory is read line by line.
void verticalPass(QImage& image, int r, std::vector<quint32>& copy, std::vector<int>& sums)
{
    const int w = image.width();
    const int h = image.height();
    const int window = 2 * r + 1;
    const quint32 reciprocal = reciprocalOf(window);
    copy.resize(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
        const quint32* row = reinterpret_cast<const quint32*>(image.constScanLine(y));
        std::copy(row, row + w, copy.begin() + qsizetype(y) * w);
    }
    sums.assign(size_t(w) * 4, 0);
    const auto addRow = [&](int y, int sign) {
        if (y < 0 || y >= h)
            return;
        const quint32* src = copy.data() + qsizetype(y) * w;
        int* sum = sums.data();
        for (int x = 0; x < w; ++x, sum += 4)
            accumulate(sum, src[x], sign);
    };
    for (int y = -r; y <= r; ++y)
        addRow(y, 1);
    for (int y = 0; y < h; ++y) {
        quint32* dst = reinterpret_cast<quint32*>(image.scanLine(y));
        const int* sum = sums.data();
        for (int x = 0; x < w; ++x, sum += 4)
            dst[x] = average(sum, reciprocal);
        addRow(y - r, -1);
        addRow(y + r + 1, 1);
    }
}
}  // namespace

namespace {
// Three box passes of this half-width approximate a Gaussian of deviation `sigma` (device pixels).
int boxHalfWidth(double sigma)
{
    return std::max(1, int(std::lround((std::sqrt(4 * sigma * sigma + 1) - 1) / 2)));
}
}  // namespace

int blurReach(double radius, qreal devicePixelRatio)
{
    if (!(radius > 0))
        return 0;
    return 3 * boxHalfWidth(radius * devicePixelRatio);
}

QImage stretchHorizontally(const QImage& image, int width)
{
    if (image.isNull() || width <= 0 || width == image.width())
        return image;
    const QImage source = image.format() == QImage::Format_ARGB32_Premultiplied
                              ? image
                              : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage out(width, source.height(), QImage::Format_ARGB32_Premultiplied);
    out.setDevicePixelRatio(source.devicePixelRatio());
    const int middle = source.width() / 2;
    const int left = std::min(middle, width);
    const int right = std::min(source.width() - middle - 1, width - left);
    for (int y = 0; y < source.height(); ++y) {
        const quint32* src = reinterpret_cast<const quint32*>(source.constScanLine(y));
        quint32* dst = reinterpret_cast<quint32*>(out.scanLine(y));
        std::copy(src, src + left, dst);
        std::fill(dst + left, dst + width - right, src[middle]);
        std::copy(src + source.width() - right, src + source.width(), dst + width - right);
    }
    return out;
}

void blurImage(QImage& image, double radius)
{
    if (!(radius > 0) || image.isNull())
        return;
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const double sigma = radius * image.devicePixelRatio();
    const int half = boxHalfWidth(sigma);
    std::vector<quint32> line;
    std::vector<int> sums;
    for (int pass = 0; pass < 3; ++pass) {
        horizontalPass(image, half, line);
        verticalPass(image, half, line, sums);
    }
}
