#include "core/Log.h"
#include "platform/linux/LinuxPlatform.h"
#include "platform/linux/AtspiFocusEventSource.h"
#include "platform/linux/AtspiFocusMemory.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDebug>
#include <QPointer>

namespace {

// Toolkits report a focus gain as "focused" once anyone listens for focus; registering for all
// state changes would make every Qt program broadcast every element's changes to the whole bus.
const QString kRegisteredEvent = QStringLiteral("focus:");
const QString kFocusedState = QStringLiteral("focused");

}  // namespace

std::unique_ptr<FocusEventSource> LinuxPlatform::makeFocusEventSource()
{
    return std::unique_ptr<FocusEventSource>(new AtspiFocusEventSource);
}

AtspiFocusEventSource::AtspiFocusEventSource(QObject* parent)
    : FocusEventSource(parent), m_connectionName(QStringLiteral("orlune-atspi-focus-events"))
{}

AtspiFocusEventSource::~AtspiFocusEventSource()
{
    if (m_started)
        QDBusConnection::disconnectFromBus(m_connectionName);
}

void AtspiFocusEventSource::start()
{
    if (m_started)
        return;
    m_started = true;
    QDBusConnection session = QDBusConnection::sessionBus();
    if (!session.isConnected()) {
        qCInfo(lcPlatform).noquote() << "[AX] no session bus: focus changes inside an application are not followed";
        return;
    }
    QDBusMessage m = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                    QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
    auto* watcher = new QDBusPendingCallWatcher(session.asyncCall(m, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                const QDBusPendingReply<QString> reply = *w;
                if (reply.isError() || reply.value().isEmpty()) {
                    qCInfo(lcPlatform).noquote()
                        << "[AX] no accessibility bus: focus changes inside an application are not followed";
                    return;
                }
                connectTo(reply.value());
            });
}

void AtspiFocusEventSource::connectTo(const QString& address)
{
    QDBusConnection bus = QDBusConnection::connectToBus(address, m_connectionName);
    if (!bus.isConnected()) {
        qCWarning(lcPlatform).noquote()
            << "[AX] the accessibility bus refused a connection: focus changes are not followed";
        return;
    }
    // Any sender, any object. Only "focused" changes are routed here; the bus drops the rest.
    bus.connect(QString(), QString(), QStringLiteral("org.a11y.atspi.Event.Object"), QStringLiteral("StateChanged"),
                QStringList{kFocusedState}, QString(), this, SLOT(onStateChanged(QDBusMessage)));
    QDBusMessage reg = QDBusMessage::createMethodCall(
        QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/registry"),
        QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("RegisterEvent"));
    reg.setArguments({kRegisteredEvent});
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(reg, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        if (w->isError()) {
            qCWarning(lcPlatform).noquote()
                << "[AX] the accessibility registry refused the focus listener:" << w->error().name();
            return;
        }
        m_listening = true;
        Q_EMIT listeningStarted();
    });
}

void AtspiFocusEventSource::onStateChanged(const QDBusMessage& message)
{
    // (state name, detail1 = 1 when the state was gained, detail2, value, properties)
    const QVariantList args = message.arguments();
    if (args.size() < 2 || args[0].toString() != kFocusedState || args[1].toInt() != 1)
        return;
    AtspiFocusMemory::remember(message.service(), message.path());
    Q_EMIT focusChanged();
}
