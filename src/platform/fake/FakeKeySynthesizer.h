#pragma once

#include "platform/KeySynthesizer.h"

#include <QElapsedTimer>
#include <QList>

// Whole or pressed chords go to `chords`, releases to `releases`, with ms on `clock`.
class FakeKeySynthesizer : public KeySynthesizer {
public:
    struct Chord {
        quint16 keyCode;
        quint64 modifiers;
        bool operator==(const Chord&) const = default;
    };
    FakeKeySynthesizer() { clock.start(); }
    bool postKeyChord(quint16 keyCode, quint64 modifierFlags) override
    {
        chords.append({keyCode, modifierFlags});
        chordAtMs.append(clock.elapsed());
        return succeed;
    }
    bool pressChord(quint16 keyCode, quint64 modifierFlags) override { return postKeyChord(keyCode, modifierFlags); }
    bool releaseChord(quint16 keyCode, quint64 modifierFlags) override
    {
        releases.append({keyCode, modifierFlags});
        releaseAtMs.append(clock.elapsed());
        return succeed;
    }
    quint64 heldModifiers() const override { return held; }
    bool keyboardHeldByOther() const override { return heldByOther; }

    QElapsedTimer clock;
    QList<Chord> chords;
    QList<qint64> chordAtMs;
    QList<Chord> releases;
    QList<qint64> releaseAtMs;
    quint64 held = 0;
    bool heldByOther = false;
    bool succeed = true;
};
