#pragma once

#include "platform/KeyCodes.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

struct GlobalKeyEvent {
    enum class Type { keyDown = 10, keyUp = 11, flagsChanged = 12 };
    Type type = Type::keyDown;
    quint16 keyCode = 0;  // macOS virtual key code, after any per-device remap
    quint64 flags = 0;  // ModifierFlag bits after the change
    bool isAutoRepeat = false;
    quint64 serverTimeMs = 0;  // the server's event time; 0: unknown
    int deviceId = 0;  // 0: unknown or synthetic
    quint16 sourceKeyCode = 0;
};

struct KeyboardDevice {
    int id = 0;  // valid for this run only
    QString name;
    qint64 vendorId = 0;
    qint64 productId = 0;
    bool operator==(const KeyboardDevice&) const = default;
};

struct KeyRemap {
    qint64 vendorId = 0;
    qint64 productId = 0;
    quint16 sourceKeyCode = 0;
    quint16 targetKeyCode = 0;
    bool operator==(const KeyRemap&) const = default;
};

// Swallowing needs a grab taken before the event arrives, so the hotkey layer declares the keys
// it may swallow in advance.
struct KeyGrabPlan {
    bool keyboard = false;
    struct Key {
        quint16 keyCode = 0;
        quint64 requiredFlags = 0;
        bool operator==(const Key&) const = default;
    };
    QList<Key> keys;
    bool operator==(const KeyGrabPlan&) const = default;
};

// X11: XInput2 raw events; grabbed keys the filter passes are replayed once they are released
// (the server drops a posted press of a held key), in the order they came, when none of them is
// still held. Key codes name physical keys, not keysyms.
class GlobalKeySource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // True swallows the event.
    using Filter = std::function<bool(const GlobalKeyEvent&)>;

    virtual bool isAvailable() const = 0;
    virtual bool start() = 0;
    virtual bool isRunning() const = 0;
    virtual QString errorString() const = 0;

    // Runs on the GUI thread before keyEvent().
    virtual void setFilter(Filter filter) = 0;
    virtual void setGrabPlan(const KeyGrabPlan& plan) = 0;
    virtual void setRemaps(const QList<KeyRemap>& remaps) = 0;

    // Virtual and synthetic devices left out.
    virtual QList<KeyboardDevice> keyboards() const = 0;

    // From the server, not the events seen, so a missed release never leaves a grab behind; nullopt
    // while stopped.
    virtual std::optional<QSet<quint16>> keysDown() = 0;
    // Whether a grab of ours holds the keyboard now, after the events already sent were read:
    // keys posted meanwhile reach this process, not the focused window.
    virtual bool holdsKeyboard() { return false; }

Q_SIGNALS:
    void keyEvent(const GlobalKeyEvent& event);
    void keyboardsChanged();
    void failed(const QString& error);
    // The key still reaches the focused window.
    void grabRefused(const QString& error);
    // A focus move or unplugged keyboard may have hidden a release.
    void keyStateMayBeStale();
};
