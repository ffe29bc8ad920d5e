#include "platform/KeyCodes.h"

#include "core/ModifierFlags.h"

#include <QHash>

namespace KeyCodes {
namespace {

struct Entry {
    quint32 from;  // a keysym, or an evdev key code in kEvdevTable
    quint16 keyCode;
};

// Unshifted keysyms first: the reverse table takes each key code's first keysym.
constexpr Entry kTable[] = {
    {0x61, 0},
    {0x73, 1},
    {0x64, 2},
    {0x66, 3},
    {0x68, 4},
    {0x67, 5},
    {0x7a, 6},
    {0x78, 7},
    {0x63, 8},
    {0x76, 9},
    {0x62, 11},
    {0x71, 12},
    {0x77, 13},
    {0x65, 14},
    {0x72, 15},
    {0x79, 16},
    {0x74, 17},
    {0x31, 18},
    {0x32, 19},
    {0x33, 20},
    {0x34, 21},
    {0x36, 22},
    {0x35, 23},
    {0x3d, 24},
    {0x39, 25},
    {0x37, 26},
    {0x2d, 27},
    {0x38, 28},
    {0x30, 29},
    {0x5d, 30},
    {0x6f, 31},
    {0x75, 32},
    {0x5b, 33},
    {0x69, 34},
    {0x70, 35},
    {0xff0d, 36},
    {0x6c, 37},
    {0x6a, 38},
    {0x27, 39},
    {0x6b, 40},
    {0x3b, 41},
    {0x5c, 42},
    {0x2c, 43},
    {0x2f, 44},
    {0x6e, 45},
    {0x6d, 46},
    {0x2e, 47},
    {0xff09, 48},
    {0x20, 49},
    {0x60, 50},
    {0xff08, 51},
    {0xff1b, 53},
    // Modifiers: Super = Command, Alt = Option, AltGr = right Option.
    {0xffec, 54},
    {0xffeb, 55},
    {0xffe1, 56},
    {0xffe5, 57},
    {0xffe9, 58},
    {0xffe3, 59},
    {0xffe2, 60},
    {0xffea, 61},
    {0xffe4, 62},
    {0xffce, 64},
    {0xffae, 65},
    {0xffaa, 67},
    {0xffab, 69},
    {0xff7f, 71},
    {0x1008ff13, 72},
    {0x1008ff11, 73},
    {0x1008ff12, 74},
    {0xffaf, 75},
    {0xff8d, 76},
    {0xffad, 78},
    {0xffcf, 79},
    {0xffd0, 80},
    {0xffbd, 81},
    {0xffb0, 82},
    {0xffb1, 83},
    {0xffb2, 84},
    {0xffb3, 85},
    {0xffb4, 86},
    {0xffb5, 87},
    {0xffb6, 88},
    {0xffb7, 89},
    {0xffd1, 90},
    {0xffb8, 91},
    {0xffb9, 92},
    {0xffc2, 96},
    {0xffc3, 97},
    {0xffc4, 98},
    {0xffc0, 99},
    {0xffc5, 100},
    {0xffc6, 101},
    {0xffc8, 103},
    {0xffca, 105},
    {0xffcd, 106},
    {0xffcb, 107},
    {0xffc7, 109},
    {0xffc9, 111},
    {0xffcc, 113},
    {0xff63, 114},
    {0xff50, 115},
    {0xff55, 116},
    {0xffff, 117},
    {0xffc1, 118},
    {0xff57, 119},
    {0xffbf, 120},
    {0xff56, 121},
    {0xffbe, 122},
    {0xff51, 123},
    {0xff53, 124},
    {0xff54, 125},
    {0xff52, 126},
    // Second keysyms: upper case, shifted symbols, Meta, AltGr, keypad without Num Lock, Help.
    {0x41, 0},
    {0x53, 1},
    {0x44, 2},
    {0x46, 3},
    {0x48, 4},
    {0x47, 5},
    {0x5a, 6},
    {0x58, 7},
    {0x43, 8},
    {0x56, 9},
    {0x42, 11},
    {0x51, 12},
    {0x57, 13},
    {0x45, 14},
    {0x52, 15},
    {0x59, 16},
    {0x54, 17},
    {0x4f, 31},
    {0x55, 32},
    {0x49, 34},
    {0x50, 35},
    {0x4c, 37},
    {0x4a, 38},
    {0x4b, 40},
    {0x4e, 45},
    {0x4d, 46},
    {0x21, 18},
    {0x40, 19},
    {0x23, 20},
    {0x24, 21},
    {0x5e, 22},
    {0x25, 23},
    {0x2b, 24},
    {0x28, 25},
    {0x26, 26},
    {0x5f, 27},
    {0x2a, 28},
    {0x29, 29},
    {0x7d, 30},
    {0x7b, 33},
    {0x22, 39},
    {0x3a, 41},
    {0x7c, 42},
    {0x3c, 43},
    {0x3f, 44},
    {0x3e, 47},
    {0x7e, 50},
    {0xfe20, 48},
    {0xffe8, 54},
    {0xffe7, 55},
    {0xfe03, 61},
    {0xff9e, 82},
    {0xff9c, 83},
    {0xff99, 84},
    {0xff9b, 85},
    {0xff96, 86},
    {0xff9d, 87},
    {0xff98, 88},
    {0xff95, 89},
    {0xff97, 91},
    {0xff9a, 92},
    {0xff9f, 65},
    {0xff6a, 114},
};

// evdev -> macOS by position (ISO key left of Z is 10, left of 1 is 50; JIS Eisu and Kana sit
// where Muhenkan and Henkan are).
constexpr Entry kEvdevTable[] = {
    {1, 53},    {2, 18},    {3, 19},    {4, 20},    {5, 21},    {6, 23},    {7, 22},    {8, 26},    {9, 28},
    {10, 25},   {11, 29},   {12, 27},   {13, 24},   {14, 51},   {15, 48},   {16, 12},   {17, 13},   {18, 14},
    {19, 15},   {20, 17},   {21, 16},   {22, 32},   {23, 34},   {24, 31},   {25, 35},   {26, 33},   {27, 30},
    {28, 36},   {29, 59},   {30, 0},    {31, 1},    {32, 2},    {33, 3},    {34, 5},    {35, 4},    {36, 38},
    {37, 40},   {38, 37},   {39, 41},   {40, 39},   {41, 50},   {42, 56},   {43, 42},   {44, 6},    {45, 7},
    {46, 8},    {47, 9},    {48, 11},   {49, 45},   {50, 46},   {51, 43},   {52, 47},   {53, 44},   {54, 60},
    {55, 67},   {56, 58},   {57, 49},   {58, 57},   {59, 122},  {60, 120},  {61, 99},   {62, 118},  {63, 96},
    {64, 97},   {65, 98},   {66, 100},  {67, 101},  {68, 109},  {69, 71},   {71, 89},   {72, 91},   {73, 92},
    {74, 78},   {75, 86},   {76, 87},   {77, 88},   {78, 69},   {79, 83},   {80, 84},   {81, 85},   {82, 82},
    {83, 65},   {86, 10},   {87, 103},  {88, 111},  {89, 94},   {92, 104},  {94, 102},  {95, 95},   {96, 76},
    {97, 62},   {98, 75},   {100, 61},  {102, 115}, {103, 126}, {104, 116}, {105, 123}, {106, 124}, {107, 119},
    {108, 125}, {109, 121}, {110, 114}, {111, 117}, {113, 74},  {114, 73},  {115, 72},  {117, 81},  {121, 95},
    {124, 93},  {125, 55},  {126, 54},  {138, 114}, {183, 105}, {184, 107}, {185, 113}, {186, 106}, {187, 64},
    {188, 79},  {189, 80},  {190, 90},
};

// The first entry of each key wins.
template <size_t N>
QHash<quint32, quint16> forwardOf(const Entry (&table)[N])
{
    QHash<quint32, quint16> t;
    for (const Entry& e : table)
        if (!t.contains(e.from))
            t.insert(e.from, e.keyCode);
    return t;
}

template <size_t N>
QHash<quint16, quint32> reverseOf(const Entry (&table)[N])
{
    QHash<quint16, quint32> t;
    for (const Entry& e : table)
        if (!t.contains(e.keyCode))
            t.insert(e.keyCode, e.from);
    return t;
}

const QHash<quint32, quint16>& evdevForward()
{
    static const QHash<quint32, quint16> table = forwardOf(kEvdevTable);
    return table;
}

const QHash<quint16, quint32>& evdevReverse()
{
    static const QHash<quint16, quint32> table = reverseOf(kEvdevTable);
    return table;
}

const QHash<quint32, quint16>& forward()
{
    static const QHash<quint32, quint16> table = forwardOf(kTable);
    return table;
}

const QHash<quint16, quint32>& reverse()
{
    static const QHash<quint16, quint32> table = reverseOf(kTable);
    return table;
}

}  // namespace

bool isModifierKeyCode(quint16 keyCode)
{
    return keyCode >= 54 && keyCode <= 63;
}

quint64 modifierFlagForKeyCode(quint16 keyCode)
{
    switch (keyCode) {
    case leftShift:
    case rightShift: return ModifierFlag::shift;
    case leftControl:
    case rightControl: return ModifierFlag::control;
    case leftOption:
    case rightOption: return ModifierFlag::option;
    case leftCommand:
    case rightCommand: return ModifierFlag::command;
    case function: return ModifierFlag::function;
    default: return 0;
    }
}

std::optional<quint16> fromKeysym(quint32 keysym)
{
    const auto it = forward().constFind(keysym);
    if (it == forward().constEnd())
        return std::nullopt;
    return *it;
}

std::optional<quint32> toKeysym(quint16 keyCode)
{
    const auto it = reverse().constFind(keyCode);
    if (it == reverse().constEnd())
        return std::nullopt;
    return *it;
}

std::optional<quint16> fromEvdev(quint32 evdevKeyCode)
{
    const auto it = evdevForward().constFind(evdevKeyCode);
    if (it == evdevForward().constEnd())
        return std::nullopt;
    return *it;
}

std::optional<quint32> toEvdev(quint16 keyCode)
{
    const auto it = evdevReverse().constFind(keyCode);
    if (it == evdevReverse().constEnd())
        return std::nullopt;
    return *it;
}

std::optional<quint16> fromQtKey(int qtKey, quint32 nativeVirtualKey, quint32 nativeScanCode)
{
    if (nativeScanCode > quint32(evdevXKeycodeOffset)) {
        if (auto code = fromEvdev(nativeScanCode - evdevXKeycodeOffset))
            return code;
    }
    if (nativeVirtualKey != 0) {
        if (auto code = fromKeysym(nativeVirtualKey))
            return code;
    }
    // Printable Qt keys carry their Latin-1 code, which is also the keysym.
    if (qtKey >= 0x20 && qtKey <= 0x7e)
        return fromKeysym(quint32(qtKey));
    switch (qtKey) {
    case Qt::Key_Escape: return escape;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return tab;
    case Qt::Key_Backspace: return 51;
    case Qt::Key_Return: return returnKey;
    case Qt::Key_Enter: return 76;
    case Qt::Key_Insert:
    case Qt::Key_Help: return 114;
    case Qt::Key_Delete: return 117;
    case Qt::Key_Home: return 115;
    case Qt::Key_End: return 119;
    case Qt::Key_Left: return 123;
    case Qt::Key_Right: return 124;
    case Qt::Key_Down: return 125;
    case Qt::Key_Up: return 126;
    case Qt::Key_PageUp: return 116;
    case Qt::Key_PageDown: return 121;
    case Qt::Key_Shift: return leftShift;
    case Qt::Key_Control: return leftControl;
    case Qt::Key_Alt: return leftOption;
    case Qt::Key_AltGr: return rightOption;
    case Qt::Key_Meta:
    case Qt::Key_Super_L: return leftCommand;
    case Qt::Key_Super_R: return rightCommand;
    case Qt::Key_CapsLock: return capsLock;
    case Qt::Key_NumLock:
    case Qt::Key_Clear: return 71;
    case Qt::Key_VolumeUp: return 72;
    case Qt::Key_VolumeDown: return 73;
    case Qt::Key_VolumeMute: return 74;
    default: break;
    }
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F20)
        return fromKeysym(0xffbe + quint32(qtKey - Qt::Key_F1));
    return std::nullopt;
}

QString keyName(quint16 keyCode)
{
    struct Name {
        quint16 code;
        const char16_t* name;
    };
    static constexpr Name kNames[] = {
        {0, u"A"},           {1, u"S"},       {2, u"D"},           {3, u"F"},           {4, u"H"},
        {5, u"G"},           {6, u"Z"},       {7, u"X"},           {8, u"C"},           {9, u"V"},
        {11, u"B"},          {12, u"Q"},      {13, u"W"},          {14, u"E"},          {15, u"R"},
        {16, u"Y"},          {17, u"T"},      {18, u"1"},          {19, u"2"},          {20, u"3"},
        {21, u"4"},          {22, u"6"},      {23, u"5"},          {24, u"-"},          {25, u"9"},
        {26, u"7"},          {27, u"="},      {28, u"8"},          {29, u"0"},          {30, u"["},
        {31, u"O"},          {32, u"U"},      {33, u"]"},          {34, u"I"},          {35, u"P"},
        {36, u"Return"},     {37, u"L"},      {38, u"J"},          {39, u"'"},          {40, u"K"},
        {41, u";"},          {42, u"\\"},     {43, u","},          {44, u"/"},          {45, u"N"},
        {46, u"M"},          {47, u"."},      {48, u"Tab"},        {49, u"Space"},      {50, u"`"},
        {51, u"Delete"},     {53, u"Esc"},    {54, u"Command(R)"}, {55, u"Command"},    {56, u"Shift"},
        {57, u"Caps Lock"},  {58, u"Option"}, {59, u"Control"},    {60, u"Shift(R)"},   {61, u"Option(R)"},
        {62, u"Control(R)"}, {63, u"Fn"},     {64, u"F17"},        {71, u"Clear"},      {76, u"Numpad Enter"},
        {79, u"F18"},        {80, u"F19"},    {90, u"F20"},        {96, u"F5"},         {97, u"F6"},
        {98, u"F7"},         {99, u"F3"},     {100, u"F8"},        {101, u"F9"},        {103, u"F11"},
        {105, u"F13"},       {106, u"F16"},   {107, u"F14"},       {109, u"F10"},       {111, u"F12"},
        {113, u"F15"},       {114, u"Help"},  {115, u"Home"},      {116, u"Page Up"},   {117, u"Fwd Del"},
        {118, u"F4"},        {119, u"End"},   {120, u"F2"},        {121, u"Page Down"}, {122, u"F1"},
        {123, u"←"},         {124, u"→"},     {125, u"↓"},         {126, u"↑"},
    };
    for (const Name& n : kNames)
        if (n.code == keyCode)
            return QString::fromUtf16(n.name);
    return QStringLiteral("Key") + QString::number(keyCode);
}

QString debugName(quint16 keyCode)
{
    switch (keyCode) {
    case returnKey: return QStringLiteral("Return");
    case tab: return QStringLiteral("Tab");
    case space: return QStringLiteral("Space");
    case 51: return QStringLiteral("Backspace");
    case escape: return QStringLiteral("Escape");
    case rightCommand: return QStringLiteral("Right Command");
    case leftCommand: return QStringLiteral("Left Command");
    case leftShift: return QStringLiteral("Left Shift");
    case capsLock: return QStringLiteral("Caps Lock");
    case leftOption: return QStringLiteral("Left Option");
    case leftControl: return QStringLiteral("Left Control");
    case rightShift: return QStringLiteral("Right Shift");
    case rightOption: return QStringLiteral("Right Option");
    case rightControl: return QStringLiteral("Right Control");
    case function: return QStringLiteral("Function");
    default: break;
    }
    if (auto sym = toKeysym(keyCode)) {
        if (*sym > 0x20 && *sym < 0x7f)
            return QString(QChar(char16_t(*sym))).toUpper();
        if (*sym >= 0xffbe && *sym <= 0xffd5)
            return QStringLiteral("F%1").arg(*sym - 0xffbe + 1);
    }
    return QStringLiteral("Key %1").arg(keyCode);
}

}  // namespace KeyCodes
