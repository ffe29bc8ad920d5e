#pragma once

#include <QMetaType>
#include <QString>

// Descriptions are in the interface language at the moment they are read; the carried message is
// the server's or the network layer's own.
struct OrluneError {
    enum class Kind { unauthorized, quotaExceeded, invalidRequest, serverError, networkError, timeout };

    Kind kind = Kind::networkError;
    QString code;  // serverError only
    QString message;  // networkError: the underlying error's description

    static OrluneError unauthorized(const QString& message) { return {Kind::unauthorized, {}, message}; }
    static OrluneError quotaExceeded(const QString& message) { return {Kind::quotaExceeded, {}, message}; }
    static OrluneError invalidRequest(const QString& message) { return {Kind::invalidRequest, {}, message}; }
    static OrluneError serverError(const QString& code, const QString& message)
    {
        return {Kind::serverError, code, message};
    }
    static OrluneError networkError(const QString& underlying) { return {Kind::networkError, {}, underlying}; }
    static OrluneError timeout() { return {Kind::timeout, {}, {}}; }
    // No token could be read because the keyring is locked: not a signed-out user.
    static OrluneError keyringLocked(const QString& message)
    {
        return {Kind::unauthorized, QStringLiteral("KEYRING_LOCKED"), message};
    }
    bool isKeyringLocked() const { return kind == Kind::unauthorized && code == QLatin1String("KEYRING_LOCKED"); }

    QString localizedDescription() const;

    bool operator==(const OrluneError&) const = default;
};

Q_DECLARE_METATYPE(OrluneError)
