#include "KeychainSecretStore.h"
#include "platform/linux/LinuxPlatform.h"
#include "core/SharedInstance.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include <qt6keychain/keychain.h>

#include <memory>

namespace {

constexpr int kLockProbeTimeoutMs = 2000;

// Whether the Secret Service's default collection is locked. A lookup in a locked collection
// whose unlock prompt was dismissed finds nothing without an error, and one whose prompt is still
// up does not answer: both would read as "no item" (signed out) otherwise.
bool defaultCollectionLocked()
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets/aliases/default"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, kLockProbeTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    return reply.arguments().first().value<QDBusVariant>().variant().toBool();
}

// A read that found nothing, or did not finish, in a locked keyring.
SecretStore::Result checkedForLock(SecretStore::Result r)
{
    if (r.ok() || r.locked || !defaultCollectionLocked())
        return r;
    r.status = SecretStore::Status::failed;
    r.locked = true;
    r.timedOut = false;  // its unlock prompt is why it gave no answer
    r.errorMessage = QStringLiteral("the keyring is locked");
    return r;
}

// The job is left for its owner to delete.
SecretStore::Result resultOf(QKeychain::Job* job, bool expectsValue)
{
    SecretStore::Result result;
    switch (job->error()) {
    case QKeychain::NoError:
        result.status = SecretStore::Status::ok;
        if (expectsValue)
            result.value = static_cast<QKeychain::ReadPasswordJob*>(job)->textData();
        break;
    case QKeychain::EntryNotFound: result.status = SecretStore::Status::notFound; break;
    case QKeychain::AccessDenied:  // the collection is locked
    case QKeychain::AccessDeniedByUser:
        result.status = SecretStore::Status::failed;
        result.locked = true;
        result.errorMessage = QStringLiteral("the keyring is locked (%1)").arg(job->errorString());
        break;
    case QKeychain::NoBackendAvailable:
        result.status = SecretStore::Status::failed;
        result.errorMessage = QStringLiteral("no Secret Service is available (%1)").arg(job->errorString());
        break;
    default:
        result.status = SecretStore::Status::failed;
        result.errorMessage = job->errorString();
        break;
    }
    return result;
}

SecretStore::Result timedOut()
{
    SecretStore::Result result;
    result.status = SecretStore::Status::failed;
    // QtKeychain's backend may be the Secret Service or KDE's wallet: name neither.
    result.errorMessage = QStringLiteral("the keyring did not answer in time");
    result.timedOut = true;
    return result;
}

// QtKeychain offers only asynchronous jobs, but callers (the sign-in token lookup of every request)
// need an answer now.
SecretStore::Result run(QKeychain::Job* job, bool expectsValue)
{
    job->setAutoDelete(false);
    job->setInsecureFallback(false);

    QEventLoop loop;
    bool finished = false;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    QTimer::singleShot(KeychainSecretStore::kJobTimeoutMs, &loop, &QEventLoop::quit);
    job->start();
    if (!finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);

    if (!finished) {
        // The job may still finish later; let it delete itself then.
        job->setAutoDelete(true);
        return timedOut();
    }
    const SecretStore::Result result = resultOf(job, expectsValue);
    delete job;
    return result;
}

}  // namespace

std::unique_ptr<SecretStore> LinuxPlatform::makeSecretStore()
{
    return std::unique_ptr<SecretStore>(new KeychainSecretStore);
}

SecretStore& SecretStore::shared()
{
    return SharedInstance<SecretStore>::instance([] { return LinuxPlatform::makeSecretStore().release(); });
}

SecretStore::Result KeychainSecretStore::read(const QString& service, const QString& key)
{
    auto* job = new QKeychain::ReadPasswordJob(service);
    job->setKey(key);
    return checkedForLock(run(job, true));
}

SecretStore::Result KeychainSecretStore::write(const QString& service, const QString& key, const QString& value)
{
    auto* job = new QKeychain::WritePasswordJob(service);
    job->setKey(key);
    job->setTextData(value);
    return run(job, false);
}

SecretStore::Result KeychainSecretStore::remove(const QString& service, const QString& key)
{
    auto* job = new QKeychain::DeletePasswordJob(service);
    job->setKey(key);
    return run(job, false);
}

void KeychainSecretStore::readLater(const QString& service, const QString& key, QObject* context, ReadDone done)
{
    auto* job = new QKeychain::ReadPasswordJob(service);
    job->setKey(key);
    job->setInsecureFallback(false);
    job->setAutoDelete(true);  // after its finished signal
    // The answer, whenever it comes; a time-out first says that it has not come yet.
    auto answer = std::make_shared<ReadDone>(std::move(done));
    auto finish = [answer](const Result& r) {
        if (!*answer)
            return;
        const ReadDone once = std::move(*answer);
        *answer = nullptr;
        once(checkedForLock(r));
    };
    auto late = [answer] {
        if (!*answer)
            return;
        Result r = timedOut();
        r.answerLater = true;
        (*answer)(checkedForLock(r));
    };
    // Read while the job exists, handed on via the event loop: inside QtKeychain's callback, waiting
    // on other D-Bus services (the accessibility bus) would stall.
    QObject::connect(job, &QKeychain::Job::finished, context, [job, finish, context] {
        const Result r = resultOf(job, true);
        QMetaObject::invokeMethod(
            context, [finish, r] { finish(r); }, Qt::QueuedConnection);
    });
    QTimer::singleShot(kJobTimeoutMs, context, late);
    job->start();
}
