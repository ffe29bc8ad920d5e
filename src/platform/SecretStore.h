#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

// Generic-password secrets of the user, in the role of the platform's keychain.
//
// An item is named by a service and an account (the key). The Linux implementation keeps items
// in the Secret Service (gnome-keyring, KWallet) through QtKeychain with its plaintext fallback
// switched off: without a reachable Secret Service every operation fails and nothing is written
// anywhere else. Calls are synchronous and must be made on the thread that owns the event loop
// the store waits on (the main thread).
class SecretStore {
public:
    enum class Status {
        ok,  // done (read: the value is in `value`)
        notFound,  // no such item (read and remove)
        failed,  // the store answered with an error, or is not reachable
    };
    struct Result {
        Status status = Status::failed;
        QString value;  // read only
        QString errorMessage;  // failed only; never holds the secret
        bool ok() const { return status == Status::ok; }
    };

    // The platform's store; tests may point it at a fake (nullptr restores the platform's).
    static SecretStore& shared();
    static void setSharedOverride(SecretStore* instance);

    virtual ~SecretStore() = default;
    virtual Result read(const QString& service, const QString& key) = 0;
    // Replaces any item of that service and key.
    virtual Result write(const QString& service, const QString& key, const QString& value) = 0;
    virtual Result remove(const QString& service, const QString& key) = 0;

    // Reads without waiting on the store: `done` runs on the main thread once the answer is
    // there, unless `context` is gone by then. A store that knows the answer at once (the
    // default) may call `done` before returning.
    using ReadDone = std::function<void(const Result&)>;
    virtual void readLater(const QString& service, const QString& key, QObject* context, ReadDone done)
    {
        const QPointer<QObject> guard(context);
        const Result r = read(service, key);
        if (guard)
            done(r);
    }
};
