#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

// Linux: QtKeychain with its plaintext fallback off, so without a Secret Service calls fail rather
// than write elsewhere. Synchronous calls, main thread only.
class SecretStore {
public:
    enum class Status {
        ok,
        notFound,
        failed,  // includes an unreachable store
    };
    struct Result {
        Status status = Status::failed;
        QString value;
        QString errorMessage;  // never holds the secret
        // Failed because the keyring is locked: its unlock prompt is still up, was dismissed, or
        // the store refused to open it. Says nothing about whether the item exists.
        bool locked = false;
        bool timedOut = false;  // failed: the store gave no answer in time
        // readLater() only: no answer yet, but the question stays open (the keyring may be
        // waiting on its own dialog); `done` runs again with the answer once it comes.
        bool answerLater = false;
        bool ok() const { return status == Status::ok; }
    };

    // nullptr restores the platform's store.
    static SecretStore& shared();

    virtual ~SecretStore() = default;
    virtual Result read(const QString& service, const QString& key) = 0;
    virtual Result write(const QString& service, const QString& key, const QString& value) = 0;
    virtual Result remove(const QString& service, const QString& key) = 0;

    // `done` runs on the main thread unless `context` is gone, possibly before this returns; once,
    // or first with an `answerLater` result and then once more with the answer.
    using ReadDone = std::function<void(const Result&)>;
    virtual void readLater(const QString& service, const QString& key, QObject* context, ReadDone done)
    {
        const QPointer<QObject> guard(context);
        const Result r = read(service, key);
        if (guard)
            done(r);
    }
};
