#include "strings/KeyNames.h"

#include "settings/SettingsTypes.h"
#include "strings/L.h"

#include <QStringList>

#include <iterator>

namespace KeyNames {
namespace {

struct Name {
    quint16 code;
    const char16_t* name;
};

// Keys whose name is the same in every interface language.
constexpr Name kNames[] = {
    {0, u"A"},          {1, u"S"},        {2, u"D"},          {3, u"F"},           {4, u"H"},
    {5, u"G"},          {6, u"Z"},        {7, u"X"},          {8, u"C"},           {9, u"V"},
    {11, u"B"},         {12, u"Q"},       {13, u"W"},         {14, u"E"},          {15, u"R"},
    {16, u"Y"},         {17, u"T"},       {18, u"1"},         {19, u"2"},          {20, u"3"},
    {21, u"4"},         {22, u"6"},       {23, u"5"},         {24, u"="},          {25, u"9"},
    {26, u"7"},         {27, u"-"},       {28, u"8"},         {29, u"0"},          {30, u"]"},
    {31, u"O"},         {32, u"U"},       {33, u"["},         {34, u"I"},          {35, u"P"},
    {36, u"Enter"},     {37, u"L"},       {38, u"J"},         {39, u"'"},          {40, u"K"},
    {41, u";"},         {42, u"\\"},      {43, u","},         {44, u"/"},          {45, u"N"},
    {46, u"M"},         {47, u"."},       {48, u"Tab"},       {49, u"Space"},      {50, u"`"},
    {51, u"Backspace"}, {53, u"Esc"},     {55, u"Super"},     {56, u"Shift"},      {57, u"Caps Lock"},
    {58, u"Alt"},       {59, u"Ctrl"},    {63, u"Fn"},        {64, u"F17"},        {65, u"Num ."},
    {67, u"Num *"},     {69, u"Num +"},   {71, u"Num Lock"},  {72, u"Volume Up"},  {73, u"Volume Down"},
    {74, u"Mute"},      {75, u"Num /"},   {76, u"Num Enter"}, {78, u"Num -"},      {79, u"F18"},
    {80, u"F19"},       {81, u"Num ="},   {82, u"Num 0"},     {83, u"Num 1"},      {84, u"Num 2"},
    {85, u"Num 3"},     {86, u"Num 4"},   {87, u"Num 5"},     {88, u"Num 6"},      {89, u"Num 7"},
    {90, u"F20"},       {91, u"Num 8"},   {92, u"Num 9"},     {96, u"F5"},         {97, u"F6"},
    {98, u"F7"},        {99, u"F3"},      {100, u"F8"},       {101, u"F9"},        {103, u"F11"},
    {105, u"F13"},      {106, u"F16"},    {107, u"F14"},      {109, u"F10"},       {111, u"F12"},
    {113, u"F15"},      {114, u"Insert"}, {115, u"Home"},     {116, u"Page Up"},   {117, u"Delete"},
    {118, u"F4"},       {119, u"End"},    {120, u"F2"},       {121, u"Page Down"}, {122, u"F1"},
    {123, u"←"},        {124, u"→"},      {125, u"↓"},        {126, u"↑"},
};

// The right-hand modifiers and the left-hand key they are named after.
constexpr Name kRightHand[] = {
    {54, u"Super"},
    {60, u"Shift"},
    {61, u"Alt"},
    {62, u"Ctrl"},
};

const char16_t* find(const Name* begin, const Name* end, quint16 code)
{
    for (const Name* n = begin; n != end; ++n)
        if (n->code == code)
            return n->name;
    return nullptr;
}

// The flag a modifier key sets itself, so that it is not named twice ("Alt", not "Alt+Alt").
quint64 ownFlag(quint16 keyCode)
{
    switch (keyCode) {
    case 54:
    case 55: return ModifierFlag::command;
    case 56:
    case 60: return ModifierFlag::shift;
    case 58:
    case 61: return ModifierFlag::option;
    case 59:
    case 62: return ModifierFlag::control;
    case 63: return ModifierFlag::function;
    default: return 0;
    }
}

}  // namespace

QString key(quint16 keyCode)
{
    if (const char16_t* name = find(std::begin(kNames), std::end(kNames), keyCode))
        return QString::fromUtf16(name);
    if (const char16_t* name = find(std::begin(kRightHand), std::end(kRightHand), keyCode))
        return L::format(L::Keys::rightHand(), QString::fromUtf16(name));
    return QStringLiteral("Key") + QString::number(keyCode);
}

QString modifiers(quint64 flags)
{
    QStringList parts;
    if (flags & ModifierFlag::control)
        parts << QStringLiteral("Ctrl");
    if (flags & ModifierFlag::option)
        parts << QStringLiteral("Alt");
    if (flags & ModifierFlag::shift)
        parts << QStringLiteral("Shift");
    if (flags & ModifierFlag::command)
        parts << QStringLiteral("Super");
    if (flags & ModifierFlag::function)
        parts << QStringLiteral("Fn");
    return parts.join(QLatin1Char('+'));
}

QString hotkey(quint64 modifierFlags, quint16 keyCode)
{
    const QString mods = modifiers(modifierFlags & ~ownFlag(keyCode));
    return mods.isEmpty() ? key(keyCode) : mods + QLatin1Char('+') + key(keyCode);
}

QString combination(quint16 key1, quint16 key2)
{
    return key(key1) + QLatin1Char('+') + key(key2);
}

}  // namespace KeyNames
