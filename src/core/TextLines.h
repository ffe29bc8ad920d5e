#pragma once

#include <QString>

// Texts that a one-line field stores: a line break pasted into a name or a title would split
// the line wherever it is shown or written out, so each break (CR LF, CR, LF, NEL, U+2028,
// U+2029) becomes one space.
namespace TextLines {
QString joined(const QString& text);
}
