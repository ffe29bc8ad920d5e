#pragma once

#include <QObject>
#include <QString>

class HotkeyManager;

// Dictation held and let go of from outside, where no key reaches this process (a Wayland
// compositor without the global shortcuts portal): the compositor's key binding runs
// `orlune --dictation start` on the press and `stop` on the release (or `toggle` where it sends
// presses only), or calls the same verbs on the session bus (platform/DictationBus). Each acts
// as the hotkey would.
class DictationRemote : public QObject {
    Q_OBJECT

public:
    // hotkeys outlives this.
    explicit DictationRemote(HotkeyManager& hotkeys, QObject* parent = nullptr);

    // The lines for sway's configuration (other wlroots compositors bind keys alike) that hold
    // dictation on F9 through `program`, and keep our windows from the focus.
    static QString swayConfiguration(const QString& program);

    // "start", "stop" or "toggle"; false for anything else.
    bool run(const QString& verb);

private:
    HotkeyManager& m_hotkeys;
};
