#pragma once

#include "platform/KeySynthesizer.h"

#include <QMutex>
#include <QSet>

#include <memory>

class WaylandClient;
struct wl_proxy;

// Keys posted through a virtual keyboard of our own (virtual-keyboard-unstable-v1), with a US
// keymap of its own, so a key code names the same key whatever the user's layout. The
// compositor sends them to the focused window, native Wayland or XWayland.
class WaylandKeySynthesizer : public KeySynthesizer {
public:
    // Null where the compositor offers no virtual keyboard.
    static std::unique_ptr<WaylandKeySynthesizer> create(WaylandClient& client);
    ~WaylandKeySynthesizer() override;

    bool postKeyChord(quint16 keyCode, quint64 modifierFlags) override;
    bool pressChord(quint16 keyCode, quint64 modifierFlags) override;
    bool releaseChord(quint16 keyCode, quint64 modifierFlags) override;
    // A Wayland client sees no keys but its own window's: the user's held modifiers cannot be
    // known here, so none are reported.
    quint64 heldModifiers() const override { return 0; }

private:
    WaylandKeySynthesizer(WaylandClient& client, wl_proxy* keyboard, quint32 shift, quint32 control, quint32 alt,
                          quint32 super);
    enum class Half { press, release, both };
    bool post(quint16 keyCode, quint64 modifierFlags, Half half);
    quint32 maskFor(quint64 modifierFlags) const;
    quint32 nowMs() const;

    WaylandClient& m_client;
    wl_proxy* m_keyboard = nullptr;
    quint32 m_shift = 0, m_control = 0, m_alt = 0, m_super = 0;
    QSet<quint32> m_held;
    QMutex m_mutex;
};
