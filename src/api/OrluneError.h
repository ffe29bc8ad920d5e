#pragma once

#include <QMetaType>
#include <QString>

// Descriptions are in the interface language at the moment they are read; the carried message is
// the server's or the network layer's own.
struct OrluneError {
    // aiEndpoint: the AI endpoint the user named failed; `code` names how (AIEndpointFailure),
    // `message` holds its host. noAnswerer: neither an account nor an endpoint is there to answer;
    // `code` names what asked ("polish" or "skills").
    enum class Kind {
        unauthorized,
        quotaExceeded,
        invalidRequest,
        serverError,
        networkError,
        timeout,
        aiEndpoint,
        noAnswerer
    };

    Kind kind = Kind::networkError;
    QString code;  // serverError, aiEndpoint and noAnswerer only
    QString message;  // networkError: the underlying error's description
    int status = 0;  // aiEndpoint: the HTTP status it answered, 0 for none
    QString detail;  // aiEndpoint: the network layer's words, or the model's name

    static OrluneError make(Kind kind, const QString& code, const QString& message, int status = 0,
                            const QString& detail = {})
    {
        OrluneError e;
        e.kind = kind;
        e.code = code;
        e.message = message;
        e.status = status;
        e.detail = detail;
        return e;
    }
    static OrluneError unauthorized(const QString& message) { return make(Kind::unauthorized, {}, message); }
    static OrluneError quotaExceeded(const QString& message) { return make(Kind::quotaExceeded, {}, message); }
    static OrluneError invalidRequest(const QString& message) { return make(Kind::invalidRequest, {}, message); }
    static OrluneError serverError(const QString& code, const QString& message)
    {
        return make(Kind::serverError, code, message);
    }
    static OrluneError networkError(const QString& underlying) { return make(Kind::networkError, {}, underlying); }
    static OrluneError timeout() { return make(Kind::timeout, {}, {}); }
    // No token could be read because the keyring is locked: not a signed-out user.
    static OrluneError keyringLocked(const QString& message)
    {
        return make(Kind::unauthorized, QStringLiteral("KEYRING_LOCKED"), message);
    }
    static OrluneError aiEndpoint(const QString& failure, const QString& host, int status = 0,
                                  const QString& detail = {})
    {
        return make(Kind::aiEndpoint, failure, host, status, detail);
    }
    static OrluneError noAnswerer(const QString& asker) { return make(Kind::noAnswerer, asker, {}); }
    bool isKeyringLocked() const { return kind == Kind::unauthorized && code == QLatin1String("KEYRING_LOCKED"); }

    QString localizedDescription() const;

    bool operator==(const OrluneError&) const = default;
};

Q_DECLARE_METATYPE(OrluneError)
