#pragma once

#include "platform/KeySynthesizer.h"

#include <QMutex>
#include <QSet>

// XTest on a display connection of its own.
class X11KeySynthesizer : public KeySynthesizer {
public:
    X11KeySynthesizer();
    ~X11KeySynthesizer() override;

    bool postKeyChord(quint16 keyCode, quint64 modifierFlags) override;
    bool pressChord(quint16 keyCode, quint64 modifierFlags) override;
    bool releaseChord(quint16 keyCode, quint64 modifierFlags) override;
    quint64 heldModifiers() const override;
    // Presses or releases one key (key adaptor replay, tests).
    bool postKey(quint16 keyCode, bool press);

private:
    bool ensureDisplay() const;
    enum class Half { press, release, both };
    bool post(quint16 keyCode, quint64 modifierFlags, Half half);
    // Fake key presses not yet released: the X server keeps such a key down after we are gone,
    // and its auto-repeat would go on typing into whatever has the focus.
    void releaseHeldLocked();
    QSet<unsigned> m_held;
    mutable QMutex m_mutex;
    mutable void* m_display = nullptr;  // Display*
    mutable bool m_triedOpen = false;
};
