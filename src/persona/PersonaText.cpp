#include "PersonaText.h"

#include <QTextBoundaryFinder>

namespace PersonaText {

qsizetype characterCount(const QString& text)
{
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

QString prefix(const QString& text, qsizetype count)
{
    if (count <= 0)
        return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype seen = 0;
    qsizetype pos = 0;
    while (seen < count) {
        pos = finder.toNextBoundary();
        if (pos == -1)
            return text;
        ++seen;
    }
    return text.left(pos);
}

QString trimmed(const QString& text) { return text.trimmed(); }

}
