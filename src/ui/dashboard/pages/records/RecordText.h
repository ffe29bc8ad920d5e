#pragma once

#include <QString>
#include <QStringView>

// Text measures shared by the statistics, the library rows and the memo editor. A "character"
// is a user-perceived character (an extended grapheme cluster): an emoji, a CJK character, a
// letter with its combining marks and a CR LF pair each count one.
namespace RecordText {

int characterCount(QStringView text);

// The first `count` characters of text (all of it when it has fewer).
QString leftCharacters(const QString& text, int count);

// A one-line preview: every line-break character becomes one space (so CR LF gives two), the
// ends are trimmed, and a text longer than maxLength characters is cut to maxLength followed
// by "…".
QString previewLine(const QString& text, int maxLength);

// Search fields trim white space and line breaks at both ends of what was typed.
QString trimmedQuery(const QString& typed);

}  // namespace RecordText
