#pragma once

#include <QString>

// Control characters in outside text could forge log lines, move the terminal cursor or break
// one-line labels.
namespace OutsideText {
QString escaped(const QString& text);
}
