#pragma once

#include <QObject>
#include <QString>

class HotkeyManager;

// Dictation held and let go of from outside, where no key reaches this process (a Wayland
// compositor without the global shortcuts portal): the compositor's key binding runs
// `orlune --dictation start` on the press and `stop` on the release (or `toggle` where it sends
// presses only), or calls these methods on the session bus. Each acts as the hotkey would.
class DictationRemote : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.brevane.orlune.Dictation")

public:
    static constexpr const char* kObjectPath = "/com/brevane/orlune/Dictation";
    static constexpr const char* kInterface = "com.brevane.orlune.Dictation";

    // hotkeys outlives this.
    explicit DictationRemote(HotkeyManager& hotkeys, QObject* parent = nullptr);

    // The bus name of the instance with this key: the default key is a bus name itself; any
    // other (a test's) gets one of its own below it.
    static QString busName(const QString& instanceKey, const QString& defaultKey);
    // Takes the bus name and exports the methods; false (logged) when the bus or the name is
    // not to be had, the command over the instance socket still works then.
    bool registerOnSessionBus(const QString& busName);

    // The lines for sway's configuration (other wlroots compositors bind keys alike) that hold
    // dictation on F9 through `program`, and keep our windows from the focus.
    static QString swayConfiguration(const QString& program);

    // "start", "stop" or "toggle"; false for anything else.
    bool run(const QString& verb);

public Q_SLOTS:
    Q_SCRIPTABLE void Start();
    Q_SCRIPTABLE void Stop();
    Q_SCRIPTABLE void Toggle();

private:
    HotkeyManager& m_hotkeys;
};
