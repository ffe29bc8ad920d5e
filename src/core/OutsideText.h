#pragma once

#include <QString>

// Control characters in outside text could forge log lines, move the terminal cursor or break
// one-line labels.
namespace OutsideText {
QString escaped(const QString& text);
// For text typed into another window: a terminal would act on ESC, ETX or backspace as keys.
// Keeps line feeds and tabs; a carriage return (alone or before a line feed) becomes one line feed.
QString typeable(const QString& text);
// Valid UTF-16: each lone surrogate (a JSON "\ud800" without its pair) becomes U+FFFD, so the text
// stored, typed and counted is the same text (SQLite would pair it with the next character).
QString wellFormed(const QString& text);
}  // namespace OutsideText
