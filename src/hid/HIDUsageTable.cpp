#include "core/Log.h"
#include "hid/HIDUsageTable.h"

#include <QDebug>
#include <QHash>

namespace HIDUsageTable {
namespace {

// Virtual key code -> keyboard-page usage.
const QHash<quint16, quint32>& usageTable()
{
    static const QHash<quint16, quint32> table = {
        {0, 0x04},
        {1, 0x16},
        {2, 0x07},
        {3, 0x09},
        {4, 0x0B},
        {5, 0x0A},
        {6, 0x1D},
        {7, 0x1B},
        {8, 0x06},
        {9, 0x19},
        {10, 0x64},
        {11, 0x05},
        {12, 0x14},
        {13, 0x1A},
        {14, 0x08},
        {15, 0x15},
        {16, 0x1C},
        {17, 0x17},
        {18, 0x1E},
        {19, 0x1F},
        {20, 0x20},
        {21, 0x21},
        {22, 0x23},
        {23, 0x22},
        // "=" is 0x2E, "-" 0x2D, "]" 0x30, "[" 0x2F (the usages keyName() names).
        {24, 0x2E},
        {25, 0x26},
        {26, 0x24},
        {27, 0x2D},
        {28, 0x25},
        {29, 0x27},
        {30, 0x30},
        {31, 0x12},
        {32, 0x18},
        {33, 0x2F},
        {34, 0x0C},
        {35, 0x13},
        {36, 0x28},
        {37, 0x0F},
        {38, 0x0D},
        {39, 0x34},
        {40, 0x0E},
        {41, 0x33},
        {42, 0x31},
        {43, 0x36},
        {44, 0x38},
        {45, 0x11},
        {46, 0x10},
        {47, 0x37},
        {48, 0x2B},
        {49, 0x2C},
        {50, 0x35},
        {51, 0x2A},
        {53, 0x29},
        {54, 0xE7},
        {55, 0xE3},
        {56, 0xE1},
        {57, 0x39},
        {58, 0xE2},
        {59, 0xE0},
        {60, 0xE5},
        {61, 0xE6},
        {62, 0xE4},
        {63, 0x03},
        {64, 0x6C},
        {65, 0x63},
        {67, 0x55},
        {69, 0x57},
        {71, 0x53},
        {75, 0x54},
        {76, 0x58},
        {78, 0x56},
        {79, 0x6D},
        {80, 0x6E},
        {81, 0x67},
        {82, 0x62},
        {83, 0x59},
        {84, 0x5A},
        {85, 0x5B},
        {86, 0x5C},
        {87, 0x5D},
        {88, 0x5E},
        {89, 0x5F},
        {90, 0x6F},
        {91, 0x60},
        {92, 0x61},
        {96, 0x3E},
        {97, 0x3F},
        {98, 0x40},
        {99, 0x3C},
        {100, 0x41},
        {101, 0x42},
        {103, 0x44},
        {105, 0x68},
        {106, 0x6B},
        {107, 0x69},
        {109, 0x43},
        {111, 0x45},
        {113, 0x6A},
        {114, 0x49},
        {115, 0x4A},
        {116, 0x4B},
        {117, 0x4C},
        {118, 0x3D},
        {119, 0x4D},
        {120, 0x3B},
        {121, 0x4E},
        {122, 0x3A},
        {123, 0x50},
        {124, 0x4F},
        {125, 0x51},
        {126, 0x52},
    };
    return table;
}

}  // namespace

std::optional<quint32> hidUsageForKeyCode(quint16 keyCode)
{
    const auto it = usageTable().constFind(keyCode);
    if (it == usageTable().constEnd())
        return std::nullopt;
    return *it;
}

std::optional<quint16> keyCodeForHidUsage(quint32 usage)
{
    static const QHash<quint32, quint16> reverse = [] {
        QHash<quint32, quint16> r;
        for (auto it = usageTable().cbegin(); it != usageTable().cend(); ++it)
            if (it.value() != 0x03)
                r.insert(it.value(), it.key());
        return r;
    }();
    const auto it = reverse.constFind(usage);
    if (it == reverse.constEnd())
        return std::nullopt;
    return *it;
}

QString keyName(quint32 usagePage, quint32 u)
{
    Q_UNUSED(usagePage);
    if (u >= 4 && u <= 29)
        return QString(QChar(char16_t(u + 61)));
    if (u >= 30 && u <= 38)
        return QString::number(u - 29);
    if (u >= 58 && u <= 69)
        return QStringLiteral("F%1").arg(u - 57);
    if (u >= 89 && u <= 97)
        return QStringLiteral("Numpad %1").arg(u - 88);
    if (u >= 104 && u <= 115)
        return QStringLiteral("F%1").arg(u - 91);
    switch (u) {
    case 39: return QStringLiteral("0");
    case 40: return QStringLiteral("Return");
    case 41: return QStringLiteral("Escape");
    case 42: return QStringLiteral("Backspace");
    case 43: return QStringLiteral("Tab");
    case 44: return QStringLiteral("Space");
    case 45: return QStringLiteral("-");
    case 46: return QStringLiteral("=");
    case 47: return QStringLiteral("[");
    case 48: return QStringLiteral("]");
    case 49: return QStringLiteral("\\");
    case 51: return QStringLiteral(";");
    case 52: return QStringLiteral("'");
    case 53: return QStringLiteral("`");
    case 54: return QStringLiteral(",");
    case 55: return QStringLiteral(".");
    case 56: return QStringLiteral("/");
    case 57: return QStringLiteral("Caps Lock");
    case 73: return QStringLiteral("Insert");
    case 74: return QStringLiteral("Home");
    case 75: return QStringLiteral("Page Up");
    case 76: return QStringLiteral("Forward Delete");
    case 77: return QStringLiteral("End");
    case 78: return QStringLiteral("Page Down");
    case 79: return QStringLiteral("→");
    case 80: return QStringLiteral("←");
    case 81: return QStringLiteral("↓");
    case 82: return QStringLiteral("↑");
    case 83: return QStringLiteral("Clear");
    case 84: return QStringLiteral("Numpad /");
    case 85: return QStringLiteral("Numpad *");
    case 86: return QStringLiteral("Numpad -");
    case 87: return QStringLiteral("Numpad +");
    case 88: return QStringLiteral("Numpad Enter");
    case 98: return QStringLiteral("Numpad 0");
    case 99: return QStringLiteral("Numpad .");
    case 103: return QStringLiteral("Numpad =");
    case 224: return QStringLiteral("Control");
    case 225: return QStringLiteral("Shift");
    case 226: return QStringLiteral("Option");
    case 227: return QStringLiteral("Command");
    case 228: return QStringLiteral("Right Control");
    case 229: return QStringLiteral("Right Shift");
    case 230: return QStringLiteral("Right Option");
    case 231: return QStringLiteral("Right Command");
    default: return QStringLiteral("Key %1").arg(u);
    }
}

std::pair<quint32, quint32> targetHIDUsageAndPage(quint16 keyCode)
{
    if (keyCode == 63)
        return {0xFF, 0x03};
    if (auto usage = hidUsageForKeyCode(keyCode))
        return {7, *usage};
    qCWarning(lcHid).noquote()
        << QStringLiteral("[HID] ⚠️ No HID usage for keyCode %1, defaulting to Option (0xE2)").arg(keyCode);
    return {7, 0xE2};
}

}  // namespace HIDUsageTable
