#include "RecordText.h"

#include <QTextBoundaryFinder>

namespace {

// Code units that always form a grapheme of their own next to each other: Latin-1 and the
// spacing Latin ranges below the combining marks, CJK ideographs, kana, precomposed Hangul
// syllables, CJK and general punctuation, full-width forms. A text made only of these (CR LF
// aside) has as many characters as code units, which spares the boundary finder for almost
// every dictated text.
bool isSimpleUnit(char16_t c)
{
    return c < 0x0300 || (c >= 0x2010 && c <= 0x2027) || (c >= 0x3001 && c <= 0x3029)
        || (c >= 0x3041 && c <= 0x3096) || (c >= 0x30A1 && c <= 0x30FA) || (c >= 0x3400 && c <= 0x9FFF)
        || (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xFF01 && c <= 0xFF5E);
}

int boundaryCount(QStringView text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), int(text.size()));
    int count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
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

QString leftCharacters(const QString& text, int count)
{
    if (count <= 0)
        return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int seen = 0;
    qsizetype pos = 0;
    while (seen < count && (pos = finder.toNextBoundary()) > 0)
        ++seen;
    return pos < 0 ? text : text.left(pos);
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

QString trimmedQuery(const QString& typed) { return typed.trimmed(); }

}  // namespace RecordText
