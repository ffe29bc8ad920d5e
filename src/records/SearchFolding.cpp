#include "SearchFolding.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

namespace {

// The fast form for texts made only of ASCII and of code units without any case mapping (CJK,
// kana, Hangul, CJK and general punctuation): these fold to themselves, ASCII letters to lower
// case. False, with `out` unchanged, for any other text.
bool appendFoldedFast(QStringView text, QByteArray& out)
{
    const qsizetype start = out.size();
    // Room for the longest form (three bytes a unit), trimmed to what was written.
    out.resize(start + text.size() * 3);
    char* p = out.data() + start;
    for (const QChar qc : text) {
        const char16_t c = qc.unicode();
        if (c < 0x80) {
            *p++ = char(c >= u'A' && c <= u'Z' ? c + 0x20 : c);
        } else if (c >= 0x800 && SearchFolding::foldsToItself(c)) {
            *p++ = char(0xE0 | (c >> 12));
            *p++ = char(0x80 | ((c >> 6) & 0x3F));
            *p++ = char(0x80 | (c & 0x3F));
        } else {
            out.truncate(start);
            return false;
        }
    }
    out.truncate(p - out.constData());
    return true;
}

// The same on UTF-8: a three-byte sequence of such a unit is copied as it stands.
bool appendFoldedFastUtf8(const unsigned char* s, qsizetype bytes, QByteArray& out)
{
    const qsizetype start = out.size();
    out.resize(start + bytes);
    char* p = out.data() + start;
    for (qsizetype i = 0; i < bytes;) {
        const unsigned char b = s[i];
        if (b < 0x80) {
            *p++ = char(b >= 'A' && b <= 'Z' ? b + 0x20 : b);
            ++i;
            continue;
        }
        if ((b & 0xF0) == 0xE0 && i + 2 < bytes && (s[i + 1] & 0xC0) == 0x80 && (s[i + 2] & 0xC0) == 0x80) {
            const char16_t c = char16_t(((b & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F));
            if (c >= 0x800 && SearchFolding::foldsToItself(c)) {
                *p++ = char(s[i]);
                *p++ = char(s[i + 1]);
                *p++ = char(s[i + 2]);
                i += 3;
                continue;
            }
        }
        out.truncate(start);
        return false;
    }
    out.truncate(p - out.constData());
    return true;
}

// The places where both the needle's first and last bytes stand, a block at a time, are compared
// in full; the first hit, or null with *stop at the first place a block no longer covers. For
// needles of two bytes or more.
const char* findIn16(const char* text, qsizetype size, const char* needle, qsizetype needleSize, qsizetype* stop)
{
    qsizetype i = 0;
#if defined(__SSE2__)
    const __m128i first = _mm_set1_epi8(needle[0]);
    const __m128i last = _mm_set1_epi8(needle[needleSize - 1]);
    for (; i + needleSize - 1 + 16 <= size; i += 16) {
        const __m128i atFirst = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
        const __m128i atLast = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i + needleSize - 1));
        unsigned mask =
            unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(atFirst, first), _mm_cmpeq_epi8(atLast, last))));
        while (mask) {
            const int bit = __builtin_ctz(mask);
            if (std::memcmp(text + i + bit + 1, needle + 1, size_t(needleSize - 2)) == 0)
                return text + i + bit;
            mask &= mask - 1;
        }
    }
#else
    (void)text, (void)size, (void)needle, (void)needleSize;
#endif
    *stop = i;
    return nullptr;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
__attribute__((target("avx2"))) const char* findIn32(const char* text, qsizetype size, const char* needle,
                                                     qsizetype needleSize, qsizetype* stop)
{
    qsizetype i = 0;
    const __m256i first = _mm256_set1_epi8(needle[0]);
    const __m256i last = _mm256_set1_epi8(needle[needleSize - 1]);
    for (; i + needleSize - 1 + 32 <= size; i += 32) {
        const __m256i atFirst = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + i));
        const __m256i atLast = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + i + needleSize - 1));
        unsigned mask = unsigned(
            _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(atFirst, first), _mm256_cmpeq_epi8(atLast, last))));
        while (mask) {
            const int bit = __builtin_ctz(mask);
            if (std::memcmp(text + i + bit + 1, needle + 1, size_t(needleSize - 2)) == 0)
                return text + i + bit;
            mask &= mask - 1;
        }
    }
    *stop = i;
    return nullptr;
}
#else
const char* findIn32(const char* text, qsizetype size, const char* needle, qsizetype needleSize, qsizetype* stop)
{
    return findIn16(text, size, needle, needleSize, stop);
}
#endif

const char* findInBlocks(int bytes, const char* text, qsizetype size, const char* needle, qsizetype needleSize)
{
    if (needleSize <= 0)
        return text;
    if (size < needleSize)
        return nullptr;
    qsizetype i = 0;
    const char* found = nullptr;
    if (needleSize >= 2 && bytes == 32)
        found = findIn32(text, size, needle, needleSize, &i);
    else if (needleSize >= 2 && bytes == 16)
        found = findIn16(text, size, needle, needleSize, &i);
    if (found)
        return found;
    return static_cast<const char*>(memmem(text + i, size_t(size - i), needle, size_t(needleSize)));
}

}  // namespace

namespace SearchFolding {

bool foldsToItself(char16_t c)
{
    return (c >= 0x2010 && c <= 0x2027) || (c >= 0x3000 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7A3);
}

void appendFolded(QStringView text, QByteArray& out)
{
    if (!appendFoldedFast(text, out))
        out += text.toString().toCaseFolded().toUtf8();
}

void appendFoldedUtf8(const char* utf8, qsizetype bytes, QByteArray& out)
{
    if (!appendFoldedFastUtf8(reinterpret_cast<const unsigned char*>(utf8), bytes, out))
        appendFolded(QString::fromUtf8(utf8, bytes), out);
}

QByteArray foldedTexts(const char* content, qsizetype contentBytes, const char* original, qsizetype originalBytes)
{
    QByteArray out;
    out.reserve(contentBytes + originalBytes + 2);
    if (content)
        appendFoldedUtf8(content, contentBytes, out);
    out += '\0';
    if (original)
        appendFoldedUtf8(original, originalBytes, out);
    out += '\0';
    return out;
}

std::optional<QByteArray> needle(const QString& query)
{
    const QString folded = query.toCaseFolded();
    if (folded.isEmpty() || folded.contains(QChar(u'\0')) || !folded.isValidUtf16())
        return std::nullopt;
    return folded.toUtf8();
}

bool hasBlocksOf(int bytes)
{
    switch (bytes) {
    case 0: return true;
#if defined(__SSE2__)
    case 16: return true;
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    case 32: return __builtin_cpu_supports("avx2");
#endif
    default: return false;
    }
}

const char* findWithBlocks(int bytes, const char* text, qsizetype size, const char* needle, qsizetype needleSize)
{
    return findInBlocks(hasBlocksOf(bytes) ? bytes : 0, text, size, needle, needleSize);
}

const char* find(const char* text, qsizetype size, const char* needle, qsizetype needleSize)
{
    static const int widest = hasBlocksOf(32) ? 32 : hasBlocksOf(16) ? 16 : 0;
    return findInBlocks(widest, text, size, needle, needleSize);
}

}  // namespace SearchFolding
