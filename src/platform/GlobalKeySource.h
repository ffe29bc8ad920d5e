#pragma once

#include "platform/KeyCodes.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

// One keyboard event seen system-wide, in the system's own key codes.
struct GlobalKeyEvent {
    enum class Type { keyDown = 10, keyUp = 11, flagsChanged = 12 };
    Type type = Type::keyDown;
    quint16 keyCode = 0;  // macOS virtual key code of the physical key (after any per-device
        // remap); KeyCodes::unmappedKey() for a key the table lacks
    quint64 flags = 0;  // modifier flags after the change (ModifierFlag bits)
    bool isAutoRepeat = false;
    int deviceId = 0;  // the physical keyboard it came from (0: unknown / synthetic)
    quint16 sourceKeyCode = 0;  // the key code before a per-device remap
};

// One physical keyboard attached now.
struct KeyboardDevice {
    int id = 0;  // the platform's device id for this run
    QString name;
    qint64 vendorId = 0;
    qint64 productId = 0;
    bool operator==(const KeyboardDevice&) const = default;
};

// A key of one keyboard model that counts as another key (external-keyboard remapping).
struct KeyRemap {
    qint64 vendorId = 0;
    qint64 productId = 0;
    quint16 sourceKeyCode = 0;
    quint16 targetKeyCode = 0;
    bool operator==(const KeyRemap&) const = default;
};

// Keys whose events must not reach the focused application in the current hotkey state.
// The platform can only keep an event from the application if it took a grab before the event
// arrived; the hotkey layer says in advance which keys it may swallow.
struct KeyGrabPlan {
    // Hold the whole keyboard (a hold is in progress, or a combination may be completing).
    bool keyboard = false;
    // Keys that may start a hold, each with the modifier flags that must be held for it.
    struct Key {
        quint16 keyCode = 0;
        quint64 requiredFlags = 0;
        bool operator==(const Key&) const = default;
    };
    QList<Key> keys;
    bool operator==(const KeyGrabPlan&) const = default;
};

// The global keyboard: every key event of the session in the role of the platform's event tap,
// with the ability to keep chosen events from the focused application.
//
// X11: XInput2 raw key events on a dedicated display connection; grabs per KeyGrabPlan; an
// event that arrived under a grab but is answered "pass" is replayed to the focused window.
// Key codes name the physical key (the evdev key code under the X key code), not its keysym.
class GlobalKeySource : public QObject {
    Q_OBJECT
public:
    static GlobalKeySource& shared();
    static void setSharedOverride(GlobalKeySource* instance);

    using QObject::QObject;

    // Returns true to swallow the event (keep it from the focused application).
    using Filter = std::function<bool(const GlobalKeyEvent&)>;

    // Can the source run at all here (display reachable, XInput2 present)? Cheap to call.
    virtual bool isAvailable() const = 0;
    // Starts delivering events to the filter; false with errorString() when it cannot.
    virtual bool start() = 0;
    virtual bool isRunning() const = 0;
    virtual QString errorString() const = 0;

    // Called for every event, on the GUI thread, before keyEvent() is emitted.
    virtual void setFilter(Filter filter) = 0;
    // Applied after every event and whenever the hotkey state changes outside an event.
    virtual void setGrabPlan(const KeyGrabPlan& plan) = 0;
    virtual void setRemaps(const QList<KeyRemap>& remaps) = 0;

    // Slave keyboards attached now (virtual and synthetic devices left out).
    virtual QList<KeyboardDevice> keyboards() const = 0;

    // The keys physically down now as the platform sees them (not as the events said), in key
    // codes; the source also forgets any key it believed held that is up. nullopt while not
    // running. Asked when a release may have been missed, so a grab never outlives its keys.
    virtual std::optional<QSet<quint16>> keysDown() = 0;

Q_SIGNALS:
    // Every event, after the filter answered (per-device watchers listen here).
    void keyEvent(const GlobalKeyEvent& event);
    // A keyboard was attached or removed.
    void keyboardsChanged();
    // The source stopped working (connection lost) or could not start; the text says why.
    void failed(const QString& error);
    // A grab the plan asked for was refused (another client holds that key): the key still
    // reaches the focused window. The text says which.
    void grabRefused(const QString& error);
    // Key releases may have been missed (the focus moved, a keyboard went away): the listener
    // checks keysDown().
    void keyStateMayBeStale();
};
