#pragma once

#include <QColor>
#include <QList>
#include <QString>

#include <optional>

// "#" and six upper-case hexadecimal digits.
namespace SkillColor {

struct Preset {
    const char* name;  // never shown
    const char* hex;
};
const QList<Preset>& presets();

// Converted to sRGB, rounded and clamped, so an extended-range colour still gives a valid text.
// The alpha is ignored.
std::optional<QString> toHex(const QColor& color);

// For Return in the hex field: lenient (trimmed, "#" added, any case).
std::optional<QString> fromTypedText(const QString& text);
// For every keystroke: only a whole "#RRGGBB" (either case) counts.
std::optional<QString> fromLiveText(const QString& text);

// Case-insensitive.
bool isSelected(const QString& colorHex, const char* presetHex);

}  // namespace SkillColor
