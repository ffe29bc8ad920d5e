#pragma once

#include <QString>

// Text that comes from outside (a server's error message, a recogniser's error frame, a script's
// output, a name in a remote listing) is logged and shown through here: a line break, an escape
// sequence or any other control character in it would start a forged log line, move the
// terminal's cursor or break a one-line label. Control characters (C0, DEL, C1, the Unicode line
// and paragraph separators and the bidirectional embedding, override and isolate marks) become
// visible escapes: "\n", "\r", "\t", "\x1b", "\u2028". Everything else is kept as it is.
namespace OutsideText {
QString escaped(const QString& text);
}
