#pragma once

#include <QString>

#include <optional>

// What the server client needs of the sign-in manager: whether a user is signed in, the token
// to send, and the reaction to a 401.
class AuthProviding {
public:
    virtual ~AuthProviding() = default;
    virtual bool isLoggedIn() const = 0;
    // The stored sign-in token, read anew on each call; nullopt when none is stored.
    virtual std::optional<QString> getToken() const = 0;
    // The server refused the token: forget it and sign out. Callable from any thread.
    virtual void handleUnauthorized() = 0;
};
