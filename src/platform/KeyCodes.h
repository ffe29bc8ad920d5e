#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

// The one table of key codes. Everything that stores or compares keys (hotkey settings, skill
// bindings, combinations, remaps, recorders) uses macOS virtual key codes and the settings'
// modifier-flag bits (settings/SettingsTypes.h ModifierFlag). This table turns physical keys
// (Linux evdev key codes), X11 keysyms and Qt keys into those codes and back.
//
// The stored codes name key positions (the code of "A" is the key right of Caps Lock whatever
// the layout prints on it), so keys are read from the physical key; keysyms only stand in where
// no physical key is known and for what a field shows.
//
// Modifier keys map literally: Option = Alt, Command = Super, Control = Control, Shift = Shift,
// with the left and right keys kept apart (AltGr / ISO_Level3_Shift counts as right Option).
// The Function key (63) has no X11 key: nothing produces it and it cannot be synthesised.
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

// A key with no entry in the table (media keys, ...) is handed on as unmappedKeyBase plus its
// platform key code: it is "another key" to the hotkey logic and never names a binding.
constexpr quint16 unmappedKeyBase = 0xF000;
constexpr quint16 unmappedKey(quint32 platformKeyCode)
{
    return quint16(unmappedKeyBase + (platformKeyCode & 0x0FFF));
}
constexpr bool isUnmappedKey(quint16 keyCode)
{
    return keyCode >= unmappedKeyBase;
}

// 54 to 63 (Caps Lock and Function included).
bool isModifierKeyCode(quint16 keyCode);
// The flag bit a modifier key sets (Shift, Control, Option, Command, Function); 0 for Caps Lock
// and every other key.
quint64 modifierFlagForKeyCode(quint16 keyCode);

// Level-0 (unshifted) keysyms and their shifted forms on a US layout; keypad keys with and
// without Num Lock. nullopt for keysyms with no macOS key.
std::optional<quint16> fromKeysym(quint32 keysym);
// The unshifted keysym to type a macOS key code; nullopt for keys without one (Function).
std::optional<quint32> toKeysym(quint16 keyCode);

// The physical key: a Linux evdev key code (KEY_A = 30, ...) and back. X servers with the evdev
// keymap (Xorg, Xvfb, XWayland) number their keys evdev + evdevXKeycodeOffset.
constexpr int evdevXKeycodeOffset = 8;
std::optional<quint16> fromEvdev(quint32 evdevKeyCode);
std::optional<quint32> toEvdev(quint16 keyCode);

// For recorders working from a QKeyEvent: the physical key from its nativeScanCode() (an X key
// code of the evdev keymap) when it names one, else its nativeVirtualKey() (the X11 keysym) when
// non-zero, else its Qt::Key. nullopt when none names a macOS key.
std::optional<quint16> fromQtKey(int qtKey, quint32 nativeVirtualKey = 0, quint32 nativeScanCode = 0);

// The name a hotkey field shows for a key ("A", "Return", "Option(R)", "F5", "←"); "Key" and the
// code for a key without a name ("Key10").
QString keyName(quint16 keyCode);

// A short English name for diagnostics ("A", "Return", "Left Option", "F5", "Key 52").
QString debugName(quint16 keyCode);

}  // namespace KeyCodes
