#include "skills/SkillModel.h"

#include "strings/L.h"

#include <QHash>
#include <QJsonValue>

QJsonObject ModifierKeyBinding::toJson() const
{
    return QJsonObject{{"keyCode", int(keyCode)}, {"isSystemModifier", isSystemModifier}, {"displayName", displayName}};
}

std::optional<ModifierKeyBinding> ModifierKeyBinding::fromJson(const QJsonObject& o)
{
    const QJsonValue code = o.value("keyCode");
    const QJsonValue system = o.value("isSystemModifier");
    const QJsonValue display = o.value("displayName");
    if (!code.isDouble() || !system.isBool() || !display.isString())
        return std::nullopt;
    const double c = code.toDouble();
    if (c < 0 || c > 65535 || c != double(qint64(c)))
        return std::nullopt;
    return ModifierKeyBinding{quint16(c), system.toBool(), display.toString()};
}

QString SkillModel::localizedName() const
{
    if (id == QLatin1String(BuiltinSkillId::kestrinCommand))
        return L::Skill::builtinKestrinCommandName();
    if (id == QLatin1String(BuiltinSkillId::kestrinTwin))
        return L::Skill::builtinKestrinTwinName();
    if (id == QLatin1String(BuiltinSkillId::memo))
        return L::Skill::builtinMemoName();
    if (id == QLatin1String(BuiltinSkillId::translate))
        return L::Skill::builtinTranslateName();
    return name;
}

QString SkillModel::localizedDescription() const
{
    if (id == QLatin1String(BuiltinSkillId::kestrinCommand))
        return L::Skill::builtinKestrinCommandDesc();
    if (id == QLatin1String(BuiltinSkillId::kestrinTwin))
        return L::Skill::builtinKestrinTwinDesc();
    if (id == QLatin1String(BuiltinSkillId::memo))
        return L::Skill::builtinMemoDesc();
    if (id == QLatin1String(BuiltinSkillId::translate))
        return L::Skill::builtinTranslateDesc();
    return description;
}

const QSet<quint16>& systemModifierKeyCodes()
{
    static const QSet<quint16> codes = [] {
        QSet<quint16> s;
        for (quint16 c = 54; c <= 63; ++c)
            s.insert(c);
        return s;
    }();
    return codes;
}

QString displayNameForKeyCode(quint16 keyCode)
{
    static const QHash<quint16, QString> names = {
        // Letters
        {0, "A"},
        {1, "S"},
        {2, "D"},
        {3, "F"},
        {4, "H"},
        {5, "G"},
        {6, "Z"},
        {7, "X"},
        {8, "C"},
        {9, "V"},
        {11, "B"},
        {12, "Q"},
        {13, "W"},
        {14, "E"},
        {15, "R"},
        {16, "Y"},
        {17, "T"},
        {31, "O"},
        {32, "U"},
        {34, "I"},
        {35, "P"},
        {37, "L"},
        {38, "J"},
        {40, "K"},
        {45, "N"},
        {46, "M"},
        // Digits
        {18, "1"},
        {19, "2"},
        {20, "3"},
        {21, "4"},
        {22, "6"},
        {23, "5"},
        {25, "9"},
        {26, "7"},
        {28, "8"},
        {29, "0"},
        // Punctuation
        {24, "="},
        {27, "-"},
        {30, "]"},
        {33, "["},
        {39, "'"},
        {41, ";"},
        {42, "\\"},
        {43, ","},
        {44, "/"},
        {47, "."},
        {50, "`"},
        // Editing and control keys
        {36, QString(QChar(0x21A9))},
        {48, QString(QChar(0x21E5))},
        {49, "Space"},
        {51, QString(QChar(0x232B))},
        {53, QString(QChar(0x238B))},
        {71, "Clear"},
        {76, QString(QChar(0x2305))},
        // Modifier keys
        {54, QString(QChar(0x2318)) + "R"},
        {55, QString(QChar(0x2318))},
        {56, QString(QChar(0x21E7))},
        {57, QString(QChar(0x21EA))},
        {58, QString(QChar(0x2325))},
        {59, QString(QChar(0x2303))},
        {60, QString(QChar(0x21E7)) + "R"},
        {61, QString(QChar(0x2325)) + "R"},
        {62, QString(QChar(0x2303)) + "R"},
        {63, "Fn"},
        // Keypad
        {65, "KP."},
        {67, "KP*"},
        {69, "KP+"},
        {75, "KP/"},
        {78, "KP-"},
        {81, "KP="},
        {82, "KP0"},
        {83, "KP1"},
        {84, "KP2"},
        {85, "KP3"},
        {86, "KP4"},
        {87, "KP5"},
        {88, "KP6"},
        {89, "KP7"},
        {91, "KP8"},
        {92, "KP9"},
        // Function keys
        {122, "F1"},
        {120, "F2"},
        {99, "F3"},
        {118, "F4"},
        {96, "F5"},
        {97, "F6"},
        {98, "F7"},
        {100, "F8"},
        {101, "F9"},
        {109, "F10"},
        {103, "F11"},
        {111, "F12"},
        {105, "F13"},
        {107, "F14"},
        {113, "F15"},
        // Arrows
        {123, QString(QChar(0x2190))},
        {124, QString(QChar(0x2192))},
        {125, QString(QChar(0x2193))},
        {126, QString(QChar(0x2191))},
    };
    const auto it = names.constFind(keyCode);
    if (it != names.constEnd())
        return *it;
    return QStringLiteral("Key") + QString::number(keyCode);
}
