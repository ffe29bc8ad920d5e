#pragma once

#include "account/AuthProviding.h"

#include <QString>

#include <optional>

// Signed-in state for the server clients without the keychain: a token or none, and a count of
// the 401s reported (each signs out, as the real manager does).
class FakeAuth : public AuthProviding {
public:
    std::optional<QString> token = QStringLiteral("tok-123");
    // Reads find no token because the keyring is locked.
    bool keyringLocked = false;
    int unauthorizedCalls = 0;

    void readTokenLater(QObject*, TokenDone done) const override
    {
        done({keyringLocked ? std::nullopt : getToken(), keyringLocked});
    }

    bool isLoggedIn() const override { return token.has_value(); }
    std::optional<QString> getToken() const override { return token; }
    void handleUnauthorized() override
    {
        ++unauthorizedCalls;
        token.reset();
    }
};
