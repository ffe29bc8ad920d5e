#pragma once

#include <QColor>
#include <QList>
#include <QString>

#include <optional>

// The skill colour as the sheets store it: "#" and six upper-case hexadecimal digits.
namespace SkillColor {

struct Preset {
    const char* name;  // never shown
    const char* hex;
};
// The nine swatches, in their order.
const QList<Preset>& presets();

// "#RRGGBB" of a colour once converted to sRGB; each component is rounded (halves away from
// zero) and clamped to 0...255, so an extended-range colour still gives a valid text. The alpha
// is ignored. nullopt for an invalid colour.
std::optional<QString> toHex(const QColor& color);

// Return in the hex field: spaces and tabs trimmed, "#" added when missing, upper case; the
// text when it is then "#" and six hexadecimal digits, else nullopt.
std::optional<QString> fromTypedText(const QString& text);
// Every keystroke: accepted only when the trimmed text already is "#" and six hexadecimal
// digits (in either case); the upper-case form, else nullopt.
std::optional<QString> fromLiveText(const QString& text);

// A swatch is selected when its hex equals the colour text ignoring case.
bool isSelected(const QString& colorHex, const char* presetHex);

}  // namespace SkillColor
