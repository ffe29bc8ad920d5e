#pragma once

#include <QString>
#include <QStringView>

// A "character" is a user-perceived character (an extended grapheme cluster): an emoji, a letter
// with its combining marks and a CR LF pair each count one.
namespace RecordText {

int characterCount(QStringView text);

QString leftCharacters(const QString& text, int count);

// Every line-break character becomes one space (so CR LF gives two).
QString previewLine(const QString& text, int maxLength);

// Search fields trim white space and line breaks at both ends of what was typed.
QString trimmedQuery(const QString& typed);

}  // namespace RecordText
