#pragma once

#include <QtGlobal>

// Posts synthetic key events to the focused application (X11: XTest).
// Key codes are macOS virtual key codes and modifiers the settings' flag bits
// (settings/SettingsTypes.h ModifierFlag); the implementation maps them to the platform's keys
// literally (Control -> Control, Command -> Super). Callers choose the platform's chord, e.g.
// paste is Control+V on Linux.
class KeySynthesizer {
public:
    static KeySynthesizer& shared();
    static void setSharedOverride(KeySynthesizer* instance);

    virtual ~KeySynthesizer() = default;
    // Presses the modifiers, presses and releases the key, releases the modifiers.
    virtual bool postKeyChord(quint16 keyCode, quint64 modifierFlags) = 0;
    // The two halves of a chord held for a moment: the modifiers and the key go down, and later
    // the key and the modifiers come up. A synthesizer that cannot hold keys posts the whole
    // chord on the press and nothing on the release.
    virtual bool pressChord(quint16 keyCode, quint64 modifierFlags) { return postKeyChord(keyCode, modifierFlags); }
    virtual bool releaseChord(quint16 keyCode, quint64 modifierFlags)
    {
        Q_UNUSED(keyCode);
        Q_UNUSED(modifierFlags);
        return true;
    }
    // Modifier flags of the keys physically held now (a chord posted while the user still holds
    // keys would merge with them).
    virtual quint64 heldModifiers() const = 0;
};
