#pragma once

#include <QString>

// A pasted line break would split a name wherever it is written, so each becomes a space.
namespace TextLines {
QString joined(const QString& text);
}
