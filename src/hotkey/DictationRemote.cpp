#include "hotkey/DictationRemote.h"

#include "core/Log.h"
#include "hotkey/HotkeyManager.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QRegularExpression>

DictationRemote::DictationRemote(HotkeyManager& hotkeys, QObject* parent) : QObject(parent), m_hotkeys(hotkeys) {}

QString DictationRemote::busName(const QString& instanceKey, const QString& defaultKey)
{
    if (instanceKey == defaultKey)
        return defaultKey;
    // A bus name's elements hold only letters, digits, "_" and "-", and start with no digit.
    QString element = instanceKey;
    element.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_]")), QStringLiteral("_"));
    return defaultKey + QStringLiteral(".instance_") + element.left(200);
}

bool DictationRemote::registerOnSessionBus(const QString& busName)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        qCWarning(lcHotkey).noquote() << "[Hotkey] ⚠️ No session bus: the D-Bus dictation methods are not offered";
        return false;
    }
    if (!bus.registerObject(QString::fromLatin1(kObjectPath), this, QDBusConnection::ExportScriptableSlots)) {
        qCWarning(lcHotkey).noquote() << "[Hotkey] ⚠️ Could not export the D-Bus dictation methods:"
                                      << bus.lastError().message();
        return false;
    }
    // Another process holding the name (another user's session bus is never this one) keeps it.
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = bus.interface()->registerService(
        busName, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) {
        qCWarning(lcHotkey).noquote() << "[Hotkey] ⚠️ The bus name" << busName
                                      << "is taken: the D-Bus dictation methods are not offered";
        bus.unregisterObject(QString::fromLatin1(kObjectPath));
        return false;
    }
    qCInfo(lcHotkey).noquote() << "[Hotkey] ✅ Dictation methods on the session bus:" << busName << kObjectPath;
    return true;
}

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

void DictationRemote::Start()
{
    run(QStringLiteral("start"));
}

void DictationRemote::Stop()
{
    run(QStringLiteral("stop"));
}

void DictationRemote::Toggle()
{
    run(QStringLiteral("toggle"));
}
