#pragma once

#include "platform/GlobalKeySource.h"
#include "platform/linux/X11KeyReplay.h"
#include "platform/linux/X11KeyboardDevices.h"

#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <QTimer>

class QSocketNotifier;
struct _XDisplay;

// Raw events only observe, so the KeyGrabPlan becomes XGrabKey for keys that may start a hold and
// XGrabKeyboard while a hold needs the whole keyboard. A swallowed event that came without a grab
// still reaches the window (logged), and windows see a keyboard grab as a focus change.
//
// Under the evdev keymap X key codes are evdev codes plus 8, read by position; else by keysym.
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
    bool holdsKeyboard() override;

    // False: keys are read by keysym.
    bool readsPhysicalKeys() const { return m_evdevKeymap; }
    // Unknown keys give KeyCodes::unmappedKey(); the reverse gives 0 for none.
    quint16 keyCodeForXKeycode(int xkeycode) const;
    int xKeycodeForKeyCode(quint16 keyCode) const;

private:
    void readEvents();
    // viaGrab: a core event under our grab, which the focused window did not get; a raw event
    // reached it unless it activated a key grab.
    void handleRawKey(int xkeycode, bool press, int sourceId, bool viaGrab, unsigned long time);
    void applyGrabPlan();
    void grabKey(const KeyGrabPlan::Key& key, bool grab);
    unsigned xModifiersFor(quint64 flags) const;
    bool flagsHeld(quint64 required) const;
    quint64 currentFlags() const;
    // Keys passed under our grab, posted in the order they came once none of their presses is
    // still held; our grab is let go first.
    void queueReplay(int xkeycode, bool press);
    void dropReplay(int xkeycode);
    void flushReplays();
    void fail(const QString& error);
    void handleConnectionLost();
    void forgetKey(int xkeycode);
    static void connectionLostHandler(_XDisplay* display, void* self);

    // The press activating a key grab comes as a raw and then a core event.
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
    QHash<int, quint16> m_downKeyCodes;  // key code reported at the press
    QSet<quint16> m_heldModifiers;  // modifier key codes held now
    // Passed while grabbed, not yet posted, in the order they came.
    struct Replay {
        int xkeycode;
        bool press;
    };
    QList<Replay> m_replays;
    QSet<int> m_owedPresses;  // queued presses of keys still held
    bool m_keyboardGrabbed = false;
    QTimer m_grabRetry;
    QElapsedTimer m_grabRefusedSince;  // valid while this hold's keyboard grab is refused
    bool m_grabRefusalTold = false;
    QList<KeyGrabPlan::Key> m_grabbedKeys;
    int m_passiveActiveKey = 0;  // X keycode whose passive grab is active
    unsigned long m_activeWindowAtom = 0;
    unsigned m_optionMask = 0, m_commandMask = 0, m_numLockMask = 0;
};
