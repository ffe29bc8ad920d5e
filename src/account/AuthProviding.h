#pragma once

#include <QString>

#include <functional>
#include <optional>

class QObject;

class AuthProviding {
public:
    virtual ~AuthProviding() = default;
    virtual bool isLoggedIn() const = 0;
    // Read anew on each call.
    virtual std::optional<QString> getToken() const = 0;
    struct TokenRead {
        std::optional<QString> token;
        // No token because the keyring is locked: the user may well be signed in.
        bool keyringLocked = false;
    };
    // Without waiting; `done` runs once, or not at all if `context` is gone by then.
    using TokenDone = std::function<void(const TokenRead&)>;
    virtual void readTokenLater(QObject* context, TokenDone done) const
    {
        (void)context;
        done({getToken(), false});
    }
    // After a 401: forget the token and sign out. Any thread.
    virtual void handleUnauthorized() = 0;
};
