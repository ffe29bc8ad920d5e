#pragma once

#include <QtGlobal>

// Modifiers map literally (Command -> Super): paste on Linux is Control+V.
class KeySynthesizer {
public:
    virtual ~KeySynthesizer() = default;
    virtual bool postKeyChord(quint16 keyCode, quint64 modifierFlags) = 0;
    // One that cannot hold keys posts the whole chord on the press.
    virtual bool pressChord(quint16 keyCode, quint64 modifierFlags) { return postKeyChord(keyCode, modifierFlags); }
    virtual bool releaseChord(quint16 keyCode, quint64 modifierFlags)
    {
        Q_UNUSED(keyCode);
        Q_UNUSED(modifierFlags);
        return true;
    }
    // A chord posted while the user holds keys would merge with them.
    virtual quint64 heldModifiers() const = 0;
    // Another program has grabbed the keyboard (an open menu): posted keys go to it.
    virtual bool keyboardHeldByOther() const { return false; }
};
