#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

// Stored keys are macOS virtual key codes, which name positions; keysyms stand in only where none is
// known. Option = Alt, Command = Super, AltGr = right Option; Function (63) has no X11 key.
namespace KeyCodes {

constexpr quint16 returnKey = 36;
constexpr quint16 tab = 48;
constexpr quint16 space = 49;
constexpr quint16 escape = 53;
constexpr quint16 rightCommand = 54;
constexpr quint16 leftCommand = 55;
constexpr quint16 leftShift = 56;
constexpr quint16 capsLock = 57;
constexpr quint16 leftOption = 58;
constexpr quint16 leftControl = 59;
constexpr quint16 rightShift = 60;
constexpr quint16 rightOption = 61;
constexpr quint16 rightControl = 62;
constexpr quint16 function = 63;
constexpr quint16 keyA = 0;
constexpr quint16 keyV = 9;
constexpr quint16 keyK = 40;

// A key the table lacks is "another key" to the hotkey logic, never a binding.
constexpr quint16 unmappedKeyBase = 0xF000;
constexpr quint16 unmappedKey(quint32 platformKeyCode)
{
    return quint16(unmappedKeyBase + (platformKeyCode & 0x0FFF));
}
constexpr bool isUnmappedKey(quint16 keyCode)
{
    return keyCode >= unmappedKeyBase;
}

// 54 to 63, Caps Lock and Function included.
bool isModifierKeyCode(quint16 keyCode);
// 0 for Caps Lock.
quint64 modifierFlagForKeyCode(quint16 keyCode);

// Shifted keysyms of a US layout; keypad keys with and without Num Lock.
std::optional<quint16> fromKeysym(quint32 keysym);
std::optional<quint32> toKeysym(quint16 keyCode);

constexpr int evdevXKeycodeOffset = 8;
std::optional<quint16> fromEvdev(quint32 evdevKeyCode);
std::optional<quint32> toEvdev(quint16 keyCode);

// nativeScanCode() first, then nativeVirtualKey(), then the Qt::Key.
std::optional<quint16> fromQtKey(int qtKey, quint32 nativeVirtualKey = 0, quint32 nativeScanCode = 0);

// "Option(R)", "←"; "Key10" when unnamed.
QString keyName(quint16 keyCode);

// English, for diagnostics.
QString debugName(quint16 keyCode);

}  // namespace KeyCodes
