#pragma once

#include <QString>

// Lengths as the user perceives them: extended grapheme clusters, not UTF-16 units.
namespace PersonaText {
qsizetype characterCount(const QString& text);
// The first `count` user-perceived characters (the whole text when shorter).
QString prefix(const QString& text, qsizetype count);
// Whitespace and line breaks removed at both ends.
QString trimmed(const QString& text);
}  // namespace PersonaText
