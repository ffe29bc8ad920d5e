#pragma once

#include <QString>

// Lengths as the user perceives them: extended grapheme clusters, not UTF-16 units.
namespace PersonaText {
qsizetype characterCount(const QString& text);
QString prefix(const QString& text, qsizetype count);
QString trimmed(const QString& text);
}  // namespace PersonaText
