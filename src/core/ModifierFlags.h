#pragma once

#include <QtGlobal>

// Modifier-flag bits as the settings store them and the key sources report them.
namespace ModifierFlag {
constexpr quint64 shift = 0x20000;
constexpr quint64 control = 0x40000;
constexpr quint64 option = 0x80000;
constexpr quint64 command = 0x100000;
constexpr quint64 function = 0x800000;
constexpr quint64 relevantMask = 0x9E0000;
}  // namespace ModifierFlag
