#pragma once

#include <QColor>
#include <QString>

namespace ModeColors {
inline QColor defaultBlue()
{
    return QColor(0x00, 0x7A, 0xFF);
}  // "#007AFF"
inline QColor polishGreen()
{
    return QColor(0x34, 0xC7, 0x59);
}  // "#34C759"
inline QColor translatePurple()
{
    return QColor(0xAF, 0x52, 0xDE);
}  // "#AF52DE"
inline QColor memoOrange()
{
    return QColor(0xFF, 0x95, 0x00);
}  // "#FF9500"
}  // namespace ModeColors

// 3, 6 or 8 hexadecimal digits (RGB, RRGGBB, AARRGGBB) once non-alphanumeric ends are trimmed;
// any other length gives opaque black.
QColor colorFromHex(const QString& hex);
