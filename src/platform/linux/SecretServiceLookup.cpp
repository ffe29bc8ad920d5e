#include "SecretServiceLookup.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QMap>
#include <QPointer>

#include <memory>
#include <mutex>

namespace {

const QString kBusName = QStringLiteral("org.freedesktop.secrets");
const QString kServicePath = QStringLiteral("/org/freedesktop/secrets");
const QString kServiceInterface = QStringLiteral("org.freedesktop.Secret.Service");
const QString kItemInterface = QStringLiteral("org.freedesktop.Secret.Item");
const QString kSessionInterface = QStringLiteral("org.freedesktop.Secret.Session");

using Attributes = QMap<QString, QString>;
using Answer = SecretServiceLookup::Answer;
using Next = std::function<void(const QDBusMessage& reply)>;
// Sends one call and hands its reply on (at once or later, depending on the caller).
using Caller = std::function<void(const QDBusMessage& call, Next next)>;

// QtKeychain prefers KWallet on KDE desktops even where a Secret Service runs: its items are
// there, and only QtKeychain knows where to look.
bool keychainKeepsItemsElsewhere()
{
    const auto has = [](const char* variable, const char* part) {
        return qEnvironmentVariable(variable).contains(QLatin1String(part), Qt::CaseInsensitive);
    };
    return has("XDG_CURRENT_DESKTOP", "kde") || has("DESKTOP_SESSION", "kde") || has("DESKTOP_SESSION", "plasma") ||
           !qEnvironmentVariableIsEmpty("KDE_FULL_SESSION");
}

SecretStore::Result timedOut()
{
    SecretStore::Result r;
    r.status = SecretStore::Status::failed;
    r.errorMessage = QStringLiteral("the Secret Service did not answer in time");
    return r;
}

// The answer a failed call gives: a time-out is one, anything else leaves it to QtKeychain.
Answer failure(const QDBusMessage& reply)
{
    if (reply.type() == QDBusMessage::ErrorMessage &&
        reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NoReply"))
        return timedOut();
    return std::nullopt;
}

bool failed(const QDBusMessage& reply, int arguments)
{
    return reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < arguments;
}

QDBusMessage method(const QString& path, const QString& interface, const QString& name)
{
    return QDBusMessage::createMethodCall(kBusName, path, interface, name);
}

// Search, then a plain session (the secret travels over the user's own session bus, as every
// answer of that bus does), then the first unlocked item's secret; the session is closed after.
void lookUp(const QString& service, const QString& key, const Caller& call, std::function<void(const Answer&)> done)
{
    static std::once_flag registered;
    std::call_once(registered, [] { qDBusRegisterMetaType<Attributes>(); });

    QDBusMessage search = method(kServicePath, kServiceInterface, QStringLiteral("SearchItems"));
    const Attributes attributes{{QStringLiteral("server"), service},
                                {QStringLiteral("user"), key},
                                {QStringLiteral("type"), QStringLiteral("plaintext")}};
    search << QVariant::fromValue(attributes);
    call(search, [call, done](const QDBusMessage& found) {
        if (failed(found, 2))
            return done(failure(found));
        const auto unlocked = qdbus_cast<QList<QDBusObjectPath>>(found.arguments().at(0));
        if (unlocked.isEmpty())
            return done(std::nullopt);  // none, or locked only
        const QString item = unlocked.first().path();

        QDBusMessage open = method(kServicePath, kServiceInterface, QStringLiteral("OpenSession"));
        open << QStringLiteral("plain") << QVariant::fromValue(QDBusVariant(QString()));
        call(open, [call, done, item](const QDBusMessage& opened) {
            if (failed(opened, 2))
                return done(failure(opened));
            const QString session = qdbus_cast<QDBusObjectPath>(opened.arguments().at(1)).path();

            QDBusMessage get = method(item, kItemInterface, QStringLiteral("GetSecret"));
            get << QVariant::fromValue(QDBusObjectPath(session));
            call(get, [done, session](const QDBusMessage& secret) {
                QDBusConnection::sessionBus().send(method(session, kSessionInterface, QStringLiteral("Close")));
                if (failed(secret, 1))
                    return done(failure(secret));
                const QDBusArgument fields = secret.arguments().at(0).value<QDBusArgument>();
                QDBusObjectPath itsSession;
                QByteArray parameters, value;
                QString contentType;
                fields.beginStructure();
                fields >> itsSession >> parameters >> value >> contentType;
                fields.endStructure();
                SecretStore::Result r;
                r.status = SecretStore::Status::ok;
                r.value = QString::fromUtf8(value);  // as QtKeychain reads a text item
                done(r);
            });
        });
    });
}

int remainingMs(const QDeadlineTimer& deadline)
{
    return int(std::max<qint64>(1, deadline.remainingTime()));
}

}  // namespace

namespace SecretServiceLookup {

Answer find(const QString& service, const QString& key, int timeoutMs)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (keychainKeepsItemsElsewhere() || !bus.isConnected())
        return std::nullopt;
    const QDeadlineTimer deadline(timeoutMs);
    Answer answer;
    const Caller call = [bus, deadline](const QDBusMessage& message, const Next& next) mutable {
        next(bus.call(message, QDBus::Block, remainingMs(deadline)));
    };
    lookUp(service, key, call, [&answer](const Answer& a) { answer = a; });
    return answer;
}

void findLater(const QString& service, const QString& key, int timeoutMs, QObject* context,
               std::function<void(const Answer&)> done)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (keychainKeepsItemsElsewhere() || !bus.isConnected()) {
        done(std::nullopt);
        return;
    }
    const QDeadlineTimer deadline(timeoutMs);
    const QPointer<QObject> guard(context);
    // The watchers belong to the context: once it is gone no step runs and nothing is answered.
    const Caller call = [bus, deadline, guard](const QDBusMessage& message, const Next& next) mutable {
        if (!guard)
            return;
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message, remainingMs(deadline)), guard.data());
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, guard.data(), [watcher, next] {
            watcher->deleteLater();
            next(watcher->reply());
        });
    };
    lookUp(service, key, call, [guard, done = std::move(done)](const Answer& a) {
        if (guard)
            done(a);
    });
}

}  // namespace SecretServiceLookup
