#pragma once

#include <QString>

// Outside text is escaped before logging or display: a control character could forge a log
// line, move the terminal cursor or break a one-line label. Covers C0, DEL, C1, U+2028/9 and the
// bidi controls.
namespace OutsideText {
QString escaped(const QString& text);
}
