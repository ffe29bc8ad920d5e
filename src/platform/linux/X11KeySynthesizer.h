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
    bool keyboardHeldByOther() const override;
    // Key adaptor replay, tests.
    bool postKey(quint16 keyCode, bool press);

private:
    bool ensureDisplay() const;
    enum class Half { press, release, both };
    bool post(quint16 keyCode, quint64 modifierFlags, Half half);
    // The X server keeps unreleased fake presses down after we are gone, and auto-repeat would keep
    // typing into the focus.
    void releaseHeldLocked();
    QSet<unsigned> m_held;
    mutable QMutex m_mutex;
    mutable void* m_display = nullptr;  // Display*
    mutable bool m_triedOpen = false;
};
