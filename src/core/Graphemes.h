#pragma once

#include <QString>
#include <QStringView>

// Characters as the user perceives them (extended grapheme clusters): an emoji, a flag or a
// letter with its accents is one, however many UTF-16 units it takes. Counts, limits and
// previews shown to the user go through here.
namespace Graphemes {

qsizetype count(QStringView text);
// The same count for a text given as UTF-8.
qsizetype countUtf8(const char* utf8, qsizetype bytes);
// The first `n` characters (the whole text when shorter; empty for n <= 0).
QString first(const QString& text, qsizetype n);
// The last `n` characters (the whole text when shorter; empty for n <= 0).
QString last(const QString& text, qsizetype n);

}  // namespace Graphemes
