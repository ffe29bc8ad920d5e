#include "core/TextLines.h"

QString TextLines::joined(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'\r') {
            if (i + 1 < text.size() && text.at(i + 1) == u'\n')
                ++i;
            out.append(u' ');
        } else if (c == u'\n' || c == QChar(0x0085) || c == QChar(0x2028) || c == QChar(0x2029)) {
            out.append(u' ');
        } else {
            out.append(c);
        }
    }
    return out;
}
