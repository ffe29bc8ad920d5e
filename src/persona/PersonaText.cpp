#include "PersonaText.h"

#include "core/Graphemes.h"

namespace PersonaText {

qsizetype characterCount(const QString& text)
{
    return Graphemes::count(text);
}

QString prefix(const QString& text, qsizetype count)
{
    return Graphemes::first(text, count);
}

QString trimmed(const QString& text)
{
    return text.trimmed();
}

}  // namespace PersonaText
