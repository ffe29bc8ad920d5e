#pragma once

#include <QString>

// A pasted line break would split a name wherever it is written out, so each one becomes a space.
namespace TextLines {
QString joined(const QString& text);
}
