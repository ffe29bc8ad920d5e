#pragma once

#include "platform/KeySynthesizer.h"

#include <QList>

// Records every chord instead of posting it.
class FakeKeySynthesizer : public KeySynthesizer {
public:
    struct Chord {
        quint16 keyCode;
        quint64 modifiers;
        bool operator==(const Chord&) const = default;
    };
    bool postKeyChord(quint16 keyCode, quint64 modifierFlags) override {
        chords.append({keyCode, modifierFlags});
        return succeed;
    }
    quint64 heldModifiers() const override { return held; }

    QList<Chord> chords;
    quint64 held = 0;
    bool succeed = true;
};
