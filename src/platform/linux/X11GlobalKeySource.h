#pragma once

#include "platform/GlobalKeySource.h"
#include "platform/linux/X11KeyReplay.h"
#include "platform/linux/X11KeyboardDevices.h"

#include <QHash>
#include <QSet>

class QSocketNotifier;
struct _XDisplay;

// XInput2 raw key events on a display connection of its own, read through a QSocketNotifier.
//
// Raw events only observe: the focused window gets the key as well. An event can be kept from
// it only under a grab taken before the event arrived, so the hotkey layer's KeyGrabPlan is
// turned into grabs (XGrabKey for keys that may start a hold, XGrabKeyboard while a hold needs
// the whole keyboard). An event that arrived under a grab but is answered "pass" is replayed to
// the focused window (X11KeyReplay). Cases that cannot match: an event answered "swallow" that
// arrived without a grab still reaches the window (logged), and a window sees the grab as a
// focus change while the keyboard is held.
//
// Keys are read by position: under the evdev keymap (every current X server) the X key code is
// the evdev key code plus 8, and the key-code table turns that into the stored code; on another
// keymap the keysym stands in. A key the table lacks is handed on as KeyCodes::unmappedKey().
//
// A lost connection (the server closed it) stops the source and emits failed(); a refused
// passive grab emits grabRefused().
class X11GlobalKeySource : public GlobalKeySource {
    Q_OBJECT
public:
    explicit X11GlobalKeySource(QObject* parent = nullptr);
    ~X11GlobalKeySource() override;

    bool isAvailable() const override;
    bool start() override;
    bool isRunning() const override { return m_running; }
    QString errorString() const override { return m_error; }
    void setFilter(Filter filter) override { m_filter = std::move(filter); }
    void setGrabPlan(const KeyGrabPlan& plan) override;
    void setRemaps(const QList<KeyRemap>& remaps) override { m_devices.setRemaps(remaps); }
    QList<KeyboardDevice> keyboards() const override { return m_devices.list(); }
    std::optional<QSet<quint16>> keysDown() override;

    // Whether the keys are read by position (the evdev keymap) or, failing that, by keysym.
    bool readsPhysicalKeys() const { return m_evdevKeymap; }
    // The key code an X key code stands for (an unmapped key included), and back (0: none).
    quint16 keyCodeForXKeycode(int xkeycode) const;
    int xKeycodeForKeyCode(quint16 keyCode) const;

private:
    void readEvents();
    // viaGrab: the event came to us under one of our grabs (a core event), so the focused
    // window did not get it; a raw event reached the window unless it activated a key grab.
    void handleRawKey(int xkeycode, bool press, int sourceId, bool viaGrab);
    void applyGrabPlan();
    void grabKey(const KeyGrabPlan::Key& key, bool grab);
    unsigned xModifiersFor(quint64 flags) const;
    bool flagsHeld(quint64 required) const;
    quint64 currentFlags() const;
    void replay(int xkeycode, bool press);
    void fail(const QString& error);
    void handleConnectionLost();
    void forgetKey(int xkeycode);
    static void connectionLostHandler(_XDisplay* display, void* self);

    // The last key event read, when it was a raw one: the press that activates a key grab
    // comes as its raw event and at once again as the grab's core event.
    struct RawKey {
        int keycode;
        bool press;
        unsigned long time;
        bool operator==(const RawKey&) const = default;
    };
    std::optional<RawKey> m_lastRaw;

    void* m_display = nullptr;  // Display*
    QSocketNotifier* m_notifier = nullptr;
    int m_xiOpcode = -1;
    bool m_running = false;
    bool m_connectionLost = false;
    bool m_evdevKeymap = false;
    QString m_error;
    Filter m_filter;
    KeyGrabPlan m_plan;
    X11KeyboardDevices m_devices;
    X11KeyReplay m_replay;

    QSet<int> m_downKeys;  // X keycodes held now
    QHash<int, quint16> m_downKeyCodes;  // X keycode -> key code reported at its press
    QSet<quint16> m_heldModifiers;  // modifier key codes held now
    QSet<int> m_replayedPresses;  // X keycodes whose press we posted and whose release we did not
    bool m_keyboardGrabbed = false;
    QList<KeyGrabPlan::Key> m_grabbedKeys;
    int m_passiveActiveKey = 0;  // X keycode whose passive grab is active
    unsigned long m_activeWindowAtom = 0;
    unsigned m_optionMask = 0, m_commandMask = 0, m_numLockMask = 0;
};
