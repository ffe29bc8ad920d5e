#include "core/Graphemes.h"

#include <QTextBoundaryFinder>

namespace {

// Code units that are graphemes on their own, so most dictated text skips the boundary finder.
bool isSimpleUnit(char16_t c)
{
    return c < 0x0300 || (c >= 0x2010 && c <= 0x2027) || (c >= 0x3001 && c <= 0x3029) || (c >= 0x3041 && c <= 0x3096) ||
           (c >= 0x30A1 && c <= 0x30FA) || (c >= 0x3400 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7A3) ||
           (c >= 0xFF01 && c <= 0xFF5E);
}

qsizetype boundaryCount(QStringView text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), int(text.size()));
    qsizetype n = 0;
    while (finder.toNextBoundary() > 0)
        ++n;
    return n;
}

}  // namespace

namespace Graphemes {

qsizetype count(QStringView text)
{
    const qsizetype n = text.size();
    qsizetype crlf = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (!isSimpleUnit(c))
            return boundaryCount(text);
        if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n')
            ++crlf;
    }
    return n - crlf;
}

qsizetype countUtf8(const char* utf8, qsizetype bytes)
{
    // Falls back to UTF-16 at the first code point outside these ranges.
    const auto* s = reinterpret_cast<const unsigned char*>(utf8);
    qsizetype n = 0;
    qsizetype i = 0;
    while (i < bytes) {
        const unsigned char b = s[i];
        if (b < 0x80) {
            if (b == '\r' && i + 1 < bytes && s[i + 1] == '\n')
                --n;
            ++n;
            ++i;
            continue;
        }
        char32_t cp = 0;
        if (b >= 0xC2 && b <= 0xDF && i + 1 < bytes && (s[i + 1] & 0xC0) == 0x80) {
            cp = char32_t(b & 0x1F) << 6 | (s[i + 1] & 0x3F);
            i += 2;
        } else if (b >= 0xE0 && b <= 0xEF && i + 2 < bytes && (s[i + 1] & 0xC0) == 0x80 && (s[i + 2] & 0xC0) == 0x80) {
            cp = char32_t(b & 0x0F) << 12 | char32_t(s[i + 1] & 0x3F) << 6 | (s[i + 2] & 0x3F);
            i += 3;
            if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))
                return count(QString::fromUtf8(utf8, bytes));
        } else {
            return count(QString::fromUtf8(utf8, bytes));
        }
        if (!isSimpleUnit(char16_t(cp)))
            return count(QString::fromUtf8(utf8, bytes));
        ++n;
    }
    return n;
}

QString first(const QString& text, qsizetype n)
{
    if (n <= 0)
        return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            return text;
        end = next;
    }
    return text.left(end);
}

QString last(const QString& text, qsizetype n)
{
    if (n <= 0)
        return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toEnd();
    qsizetype start = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const qsizetype prev = finder.toPreviousBoundary();
        if (prev < 0)
            return text;
        start = prev;
    }
    return text.mid(start);
}

}  // namespace Graphemes
