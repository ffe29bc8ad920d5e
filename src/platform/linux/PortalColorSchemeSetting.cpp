#include "PortalColorSchemeSetting.h"
#include "platform/linux/KdeColorSchemeSetting.h"
#include "platform/linux/LinuxPlatform.h"

#include "core/Log.h"
#include "core/SharedInstance.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>

#include <optional>

namespace {

class NoColorScheme : public ColorSchemeSetting {
public:
    using ColorSchemeSetting::ColorSchemeSetting;
    Preference preference() const override { return Preference::noPreference; }
};

// Settings.Read wraps the value in one more variant than SettingChanged does; unwrap both.
std::optional<quint32> unwrap(QVariant v)
{
    for (int depth = 0; depth < 3 && v.canConvert<QDBusVariant>() && v.userType() == qMetaTypeId<QDBusVariant>();
         ++depth)
        v = v.value<QDBusVariant>().variant();
    if (v.userType() == QMetaType::UInt || v.userType() == QMetaType::Int)
        return v.toUInt();
    return std::nullopt;
}

}  // namespace

std::unique_ptr<ColorSchemeSetting> LinuxPlatform::makeColorSchemeSetting()
{
    // Headless platforms have no desktop whose choice could apply.
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
        return std::make_unique<NoColorScheme>();
    auto portal = std::make_unique<PortalColorSchemeSetting>(QDBusConnection::sessionBus());
    // Qt reads KDE's colour scheme once, at start: its files and change notices stand in where the
    // portal gives no color-scheme.
    if (!KdeColorSchemeSetting::isKdeDesktop())
        return portal;
    return std::make_unique<LayeredColorSchemeSetting>(
        std::move(portal), std::make_unique<KdeColorSchemeSetting>(QDBusConnection::sessionBus()));
}

ColorSchemeSetting& ColorSchemeSetting::shared()
{
    return SharedInstance<ColorSchemeSetting>::instance(
        [] { return LinuxPlatform::makeColorSchemeSetting().release(); });
}

ColorSchemeSetting::Preference ColorSchemeSetting::fromPortalValue(quint32 value)
{
    switch (value) {
    case 1: return Preference::preferDark;
    case 2: return Preference::preferLight;
    default: return Preference::noPreference;
    }
}

PortalColorSchemeSetting::PortalColorSchemeSetting(const QDBusConnection& bus, const QString& service, QObject* parent)
    : ColorSchemeSetting(parent), m_bus(bus), m_service(service)
{
    if (!m_bus.isConnected()) {
        m_read = true;
        qCInfo(lcPlatform).noquote() << "[Appearance] no session bus: the look follows the palette";
        return;
    }
    // Subscribed before the read, so a change made meanwhile is not lost: by path and interface
    // from any sender (the portal starts on demand), into a slot that takes the message and checks
    // its arguments itself. With a slot typed (QString, QString, QDBusVariant) connect() failed in
    // the application, unnoticed, and no match rule was added.
    m_following = m_bus.connect(QString(), QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
                                QStringLiteral("SettingChanged"), this, SLOT(onSettingChanged(QDBusMessage)));
    if (!m_following)
        qCWarning(lcPlatform).noquote() << "[Appearance] ⚠️ the desktop's color-scheme changes cannot be followed:"
                                        << m_bus.lastError().message();
    QDBusMessage call = QDBusMessage::createMethodCall(m_service, QString::fromLatin1(kPath),
                                                       QString::fromLatin1(kInterface), QStringLiteral("Read"));
    call << QString::fromLatin1(kNamespace) << QString::fromLatin1(kKey);
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, kReadTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusMessage reply = w->reply();
        const bool changedMeanwhile = m_read;
        m_read = true;
        if (changedMeanwhile)
            return;
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            qCInfo(lcPlatform).noquote() << "[Appearance] the desktop portal gives no color-scheme ("
                                         << reply.errorName() << "): the look follows the palette";
            return;
        }
        if (const std::optional<quint32> value = unwrap(reply.arguments().constFirst()))
            set(fromPortalValue(*value));
    });
}

void PortalColorSchemeSetting::onSettingChanged(const QDBusMessage& message)
{
    const QList<QVariant> args = message.arguments();
    if (args.size() < 3 || args.at(0).toString() != QLatin1String(kNamespace) ||
        args.at(1).toString() != QLatin1String(kKey))
        return;
    // The signal is newer than any read still under way.
    m_read = true;
    if (const std::optional<quint32> v = unwrap(args.at(2)))
        set(fromPortalValue(*v));
}

void PortalColorSchemeSetting::set(Preference preference)
{
    if (preference == m_preference)
        return;
    m_preference = preference;
    qCInfo(lcPlatform).noquote() << "[Appearance] desktop color-scheme:" << int(preference);
    Q_EMIT preferenceChanged(preference);
}
