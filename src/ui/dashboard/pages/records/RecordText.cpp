#include "RecordText.h"

#include "core/Graphemes.h"

namespace {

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
    return int(Graphemes::count(text));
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
