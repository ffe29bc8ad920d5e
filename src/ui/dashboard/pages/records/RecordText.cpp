#include "RecordText.h"

#include "core/Graphemes.h"

namespace {

// Code units that always form a grapheme of their own next to each other: Latin-1 and the
// spacing Latin ranges below the combining marks, CJK ideographs, kana, precomposed Hangul
// syllables, CJK and general punctuation, full-width forms. A text made only of these (CR LF
// aside) has as many characters as code units, which spares the boundary finder for almost
// every dictated text.
bool isSimpleUnit(char16_t c)
{
    return c < 0x0300 || (c >= 0x2010 && c <= 0x2027) || (c >= 0x3001 && c <= 0x3029) || (c >= 0x3041 && c <= 0x3096) ||
           (c >= 0x30A1 && c <= 0x30FA) || (c >= 0x3400 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7A3) ||
           (c >= 0xFF01 && c <= 0xFF5E);
}

int boundaryCount(QStringView text)
{
    return int(Graphemes::count(text));
}

bool isLineBreak(QChar c)
{
    // The newline set: LF, VT, FF, CR, NEL, LINE SEPARATOR, PARAGRAPH SEPARATOR.
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

}  // namespace

namespace RecordText {

int characterCount(QStringView text)
{
    const qsizetype n = text.size();
    int crlf = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (!isSimpleUnit(c))
            return boundaryCount(text);
        if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n')
            ++crlf;
    }
    return int(n) - crlf;
}

qint64 characterCountUtf8(const char* utf8, qsizetype bytes)
{
    // Decodes as it counts while every code point is a simple unit; anything else (a code point
    // outside the simple ranges, one above U+FFFF, a malformed sequence) is counted through the
    // UTF-16 text.
    const auto* s = reinterpret_cast<const unsigned char*>(utf8);
    qint64 count = 0;
    qsizetype i = 0;
    while (i < bytes) {
        const unsigned char b = s[i];
        if (b < 0x80) {
            if (b == '\r' && i + 1 < bytes && s[i + 1] == '\n')
                --count;
            ++count;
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
                return characterCount(QString::fromUtf8(utf8, bytes));
        } else {
            return characterCount(QString::fromUtf8(utf8, bytes));
        }
        if (!isSimpleUnit(char16_t(cp)))
            return characterCount(QString::fromUtf8(utf8, bytes));
        ++count;
    }
    return count;
}

QString leftCharacters(const QString& text, int count)
{
    return Graphemes::first(text, count);
}

QString previewLine(const QString& text, int maxLength)
{
    QString joined = text;
    for (QChar& c : joined)
        if (isLineBreak(c))
            c = u' ';
    joined = joined.trimmed();
    if (characterCount(joined) <= maxLength)
        return joined;
    return leftCharacters(joined, maxLength) + QChar(0x2026);
}

QString trimmedQuery(const QString& typed)
{
    return typed.trimmed();
}

}  // namespace RecordText
