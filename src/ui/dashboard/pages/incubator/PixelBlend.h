#pragma once

#include <QtGlobal>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

// The raster painter's 8-bit arithmetic on premultiplied ARGB32 pixels, for the screen's layers
// composed by hand: a pixel comes out exactly as QPainter would draw it.
namespace PixelBlend {

// x * a / 255 per 8-bit channel, rounded the way the raster painter rounds it (its BYTE_MUL).
inline quint32 byteMul(quint32 x, quint32 a)
{
    quint64 t = ((quint64(x) | (quint64(x) << 24)) & 0x00ff00ff00ff00ffULL) * a;
    t = (t + ((t >> 8) & 0x00ff00ff00ff00ffULL) + 0x0080008000800080ULL) >> 8;
    t &= 0x00ff00ff00ff00ffULL;
    return quint32(t) | quint32(t >> 24);
}

#ifdef __SSE2__
// byteMul() on four pixels; `a` holds the factor in every 16-bit lane of a pixel.
inline __m128i byteMul4(__m128i px, __m128i a)
{
    const __m128i mask = _mm_set1_epi32(0x00ff00ff);
    const __m128i half = _mm_set1_epi16(0x80);
    __m128i ag = _mm_mullo_epi16(_mm_srli_epi16(px, 8), a);
    __m128i rb = _mm_mullo_epi16(_mm_and_si128(px, mask), a);
    ag = _mm_add_epi16(_mm_add_epi16(ag, _mm_srli_epi16(ag, 8)), half);
    rb = _mm_add_epi16(_mm_add_epi16(rb, _mm_srli_epi16(rb, 8)), half);
    return _mm_or_si128(_mm_andnot_si128(mask, ag), _mm_srli_epi16(rb, 8));
}
#endif

// `src` drawn over `dst` (source-over, both premultiplied), as QPainter::drawImage() draws it.
inline void sourceOverRow(quint32* dst, const quint32* src, int pixels)
{
    int x = 0;
#ifdef __SSE2__
    const __m128i full = _mm_set1_epi16(0xff);
    for (; x + 4 <= pixels; x += 4) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x));
        __m128i alpha = _mm_srli_epi32(s, 24);
        alpha = _mm_sub_epi16(full, _mm_or_si128(alpha, _mm_slli_epi32(alpha, 16)));
        auto* d = reinterpret_cast<__m128i*>(dst + x);
        _mm_storeu_si128(d, _mm_add_epi32(s, byteMul4(_mm_loadu_si128(d), alpha)));
    }
#endif
    for (; x < pixels; ++x)
        dst[x] = src[x] + byteMul(dst[x], 255 - (src[x] >> 24));
}

// One premultiplied colour `src` drawn over a row of `dst` (source-over), as QPainter draws it.
inline void sourceOverRow(quint32* dst, quint32 src, int pixels)
{
    const quint32 inverse = 255 - (src >> 24);
    int x = 0;
#ifdef __SSE2__
    const __m128i s = _mm_set1_epi32(int(src));
    const __m128i a = _mm_set1_epi16(short(inverse));
    for (; x + 4 <= pixels; x += 4) {
        auto* d = reinterpret_cast<__m128i*>(dst + x);
        _mm_storeu_si128(d, _mm_add_epi32(s, byteMul4(_mm_loadu_si128(d), a)));
    }
#endif
    for (; x < pixels; ++x)
        dst[x] = src + byteMul(dst[x], inverse);
}

}  // namespace PixelBlend
