#include "hotkey/DictationRemote.h"

#include "core/Log.h"
#include "hotkey/HotkeyManager.h"


DictationRemote::DictationRemote(HotkeyManager& hotkeys, QObject* parent) : QObject(parent), m_hotkeys(hotkeys) {}

QString DictationRemote::swayConfiguration(const QString& program)
{
    // sway runs `exec` through the shell: the path is quoted whole.
    QString quoted = program;
    quoted.replace(QLatin1String("'"), QLatin1String("'\\''"));
    quoted = u'\'' + quoted + u'\'';
    return QStringLiteral(
               "bindsym --no-repeat F9 exec %1 --dictation start\n"
               "bindsym --release F9 exec %1 --dictation stop\n"
               "no_focus [app_id=\"orlune\"]\n"
               "for_window [app_id=\"orlune\"] floating enable")
        .arg(quoted);
}

bool DictationRemote::run(const QString& verb)
{
    const bool holding = m_hotkeys.isHotkeyPressed();
    if (verb == QLatin1String("start") || (verb == QLatin1String("toggle") && !holding)) {
        qCInfo(lcHotkey).noquote() << "[Hotkey] Dictation started from outside (" + verb + ")";
        m_hotkeys.startRemoteHold();
        return true;
    }
    if (verb == QLatin1String("stop") || verb == QLatin1String("toggle")) {
        qCInfo(lcHotkey).noquote() << "[Hotkey] Dictation stopped from outside (" + verb + ")";
        m_hotkeys.endRemoteHold();
        return true;
    }
    return false;
}
