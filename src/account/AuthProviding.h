#pragma once

#include <QString>

#include <functional>
#include <optional>

class QObject;

// What the server client needs of the sign-in manager: whether a user is signed in, the token
// to send, and the reaction to a 401.
class AuthProviding {
public:
    virtual ~AuthProviding() = default;
    virtual bool isLoggedIn() const = 0;
    // The stored sign-in token, read anew on each call; nullopt when none is stored.
    virtual std::optional<QString> getToken() const = 0;
    // The same token, read anew, without waiting on the store: `done` runs once it is read (here
    // at once), unless `context` is gone by then.
    using TokenDone = std::function<void(const std::optional<QString>&)>;
    virtual void readTokenLater(QObject* context, TokenDone done) const
    {
        (void)context;
        done(getToken());
    }
    // The server refused the token: forget it and sign out. Callable from any thread.
    virtual void handleUnauthorized() = 0;
};
