#include "platform/DictationBus.h"

#include "core/Log.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QRegularExpression>

QString DictationBus::busName(const QString& instanceKey, const QString& defaultKey)
{
    if (instanceKey == defaultKey)
        return defaultKey;
    // A bus name's elements hold only letters, digits, "_" and "-", and start with no digit.
    QString element = instanceKey;
    element.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_]")), QStringLiteral("_"));
    return defaultKey + QStringLiteral(".instance_") + element.left(200);
}

DictationBus* DictationBus::create(const QString& busName, Handler handler, QObject* parent)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        qCWarning(lcPlatform).noquote() << "[App] ⚠️ No session bus: the D-Bus dictation methods are not offered";
        return nullptr;
    }
    auto* object = new DictationBus(std::move(handler), parent);
    if (!bus.registerObject(QString::fromLatin1(kObjectPath), object, QDBusConnection::ExportScriptableSlots)) {
        qCWarning(lcPlatform).noquote() << "[App] ⚠️ Could not export the D-Bus dictation methods:"
                                        << bus.lastError().message();
        delete object;
        return nullptr;
    }
    // Another process holding the name keeps it; the session bus is this user's alone.
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = bus.interface()->registerService(
        busName, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) {
        qCWarning(lcPlatform).noquote() << "[App] ⚠️ The bus name" << busName
                                        << "is taken: the D-Bus dictation methods are not offered";
        bus.unregisterObject(QString::fromLatin1(kObjectPath));
        delete object;
        return nullptr;
    }
    qCInfo(lcPlatform).noquote() << "[App] ✅ Dictation methods on the session bus:" << busName << kObjectPath;
    return object;
}
