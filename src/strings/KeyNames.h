#pragma once

#include <QString>
#include <QtGlobal>

// The names keys are shown and spoken by: the names a PC keyboard prints on its keys (Alt, Ctrl,
// Shift, Super, Enter, Backspace, ...), with "Right" before a right-hand modifier, in the
// interface language of the moment. Stored values (key codes, modifier flags and the display
// texts kept in the settings and skill bindings) are never made from these names; every place
// that shows or speaks a key (tray, onboarding, preferences, skills page, accessible names)
// names it through here.
//
// Key codes are the macOS virtual key codes the settings store (the key at that position of a
// US keyboard); modifier flags are the settings' ModifierFlag bits.
namespace KeyNames {

// "A", "Space", "Enter", "Alt", "Right Ctrl", "F5", "Num 7", "←"; "Key" and the decimal code
// for a key without a name ("Key10").
QString key(quint16 keyCode);

// The modifiers of `flags` (ModifierFlag bits, others ignored) in the order Ctrl, Alt, Shift,
// Super, Fn, joined with "+": "Ctrl+Shift". Empty for none.
QString modifiers(quint64 flags);

// A hotkey: its modifiers, then its key, joined with "+": "Alt+Space", "Ctrl+Shift+K"; a lone
// modifier key recorded without flags is its own name ("Right Alt").
QString hotkey(quint64 modifierFlags, quint16 keyCode);

// Two keys held together: "Ctrl+K".
QString combination(quint16 key1, quint16 key2);

}  // namespace KeyNames
