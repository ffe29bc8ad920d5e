#pragma once

#include <QColor>
#include <QString>

// The shared colour definitions of the overlay and the dashboard.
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

// A colour from 3 (RGB), 6 (RRGGBB) or 8 (AARRGGBB) hexadecimal digits once leading and trailing
// non-alphanumeric characters are trimmed. The length counts the trimmed text's characters; the
// value is read from its leading hexadecimal digits (none reads as 0). Any other length gives
// opaque black.
QColor colorFromHex(const QString& hex);
