#pragma once

#include "platform/GlobalKeySource.h"

#include <QHash>
#include <QSet>

class QSocketNotifier;

// XInput2 raw key events on a display connection of its own, read through a QSocketNotifier.
//
// Raw events only observe: the focused window gets the key as well. An event can be kept from
// it only under a grab taken before the event arrived, so the hotkey layer's KeyGrabPlan is
// turned into grabs (XGrabKey for keys that may start a hold, XGrabKeyboard while a hold needs
// the whole keyboard). An event that arrived under a grab but is answered "pass" is replayed to
// the focused window through XTest (ungrab, replay, grab again). Cases that cannot match:
// an event answered "swallow" that arrived without a grab still reaches the window (logged), and
// a window sees the grab as a focus change while the keyboard is held.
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
    void setRemaps(const QList<KeyRemap>& remaps) override { m_remaps = remaps; }
    QList<KeyboardDevice> keyboards() const override { return m_keyboards; }

private:
    void readEvents();
    void handleRawKey(int xkeycode, bool press, int sourceId);
    void refreshKeyboards();
    void applyGrabPlan();
    void grabKey(const KeyGrabPlan::Key& key, bool grab);
    unsigned xModifiersFor(quint64 flags) const;
    bool flagsHeld(quint64 required) const;
    quint64 currentFlags() const;
    void replay(int xkeycode, bool press);
    void fail(const QString& error);
    bool seen(int xkeycode, bool press, unsigned long time);

    struct Recent {
        int keycode;
        bool press;
        unsigned long time;
        bool operator==(const Recent&) const = default;
    };
    static constexpr int kRecentEvents = 16;
    QList<Recent> m_recent;

    void* m_display = nullptr;  // Display*
    QSocketNotifier* m_notifier = nullptr;
    int m_xiOpcode = -1;
    bool m_running = false;
    QString m_error;
    Filter m_filter;
    KeyGrabPlan m_plan;
    QList<KeyboardDevice> m_keyboards;
    QList<KeyRemap> m_remaps;

    QSet<int> m_downKeys;                 // X keycodes held now
    QHash<int, quint16> m_downKeyCodes;   // X keycode -> key code reported at its press
    QSet<quint16> m_heldModifiers;        // modifier key codes held now
    bool m_keyboardGrabbed = false;
    QList<KeyGrabPlan::Key> m_grabbedKeys;
    int m_passiveActiveKey = 0;           // X keycode whose passive grab is active
    QList<QPair<int, bool>> m_expectedReplays;
    unsigned m_optionMask = 0, m_commandMask = 0, m_numLockMask = 0;
};
