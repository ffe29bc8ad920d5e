#include "ui/dashboard/pages/aiskills/SkillColor.h"

#include <algorithm>
#include <cmath>

namespace {

QString trimSpacesAndTabs(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (begin < end && blank(text.at(begin)))
        ++begin;
    while (end > begin && blank(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

bool isHashAndSixHexDigits(const QString& text)
{
    if (text.size() != 7 || text.at(0) != u'#')
        return false;
    return std::all_of(text.cbegin() + 1, text.cend(), [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    });
}

int component(float value)
{
    return std::clamp(int(std::lround(double(value) * 255.0)), 0, 255);
}

}  // namespace

const QList<SkillColor::Preset>& SkillColor::presets()
{
    static const QList<Preset> list = {
        {"蓝", "#007AFF"}, {"绿", "#34C759"}, {"橙", "#FF9500"}, {"紫", "#AF52DE"}, {"粉", "#FF2D55"},
        {"青", "#5AC8FA"}, {"红", "#FF3B30"}, {"黄", "#FFCC00"}, {"靛", "#5856D6"},
    };
    return list;
}

std::optional<QString> SkillColor::toHex(const QColor& color)
{
    if (!color.isValid())
        return std::nullopt;
    // Extended RGB keeps components beyond 0...1, which are then clamped here.
    const QColor srgb = color.spec() == QColor::ExtendedRgb ? color : color.toRgb();
    if (!srgb.isValid())
        return std::nullopt;
    float r = 0, g = 0, b = 0;
    srgb.getRgbF(&r, &g, &b);
    return QStringLiteral("#%1%2%3")
        .arg(component(r), 2, 16, QChar(u'0'))
        .arg(component(g), 2, 16, QChar(u'0'))
        .arg(component(b), 2, 16, QChar(u'0'))
        .toUpper();
}

std::optional<QString> SkillColor::fromTypedText(const QString& text)
{
    QString t = trimSpacesAndTabs(text);
    if (!t.startsWith(u'#'))
        t.prepend(u'#');
    t = t.toUpper();
    if (!isHashAndSixHexDigits(t))
        return std::nullopt;
    return t;
}

std::optional<QString> SkillColor::fromLiveText(const QString& text)
{
    const QString t = trimSpacesAndTabs(text);
    if (!isHashAndSixHexDigits(t))
        return std::nullopt;
    return t.toUpper();
}

bool SkillColor::isSelected(const QString& colorHex, const char* presetHex)
{
    return colorHex.toUpper() == QString::fromLatin1(presetHex).toUpper();
}
