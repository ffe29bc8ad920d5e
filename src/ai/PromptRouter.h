#pragma once

#include "ai/PromptAnswerer.h"

#include <functional>

class AuthProviding;

// Picks who answers each request: the product server while the user is signed in; else the AI
// endpoint, when one is named; else nobody, and the request fails with OrluneError::noAnswerer
// ("polish" or "skills"), so the caller says what is missing.
class PromptRouter final : public PromptAnswerer {
public:
    enum class Choice { server, endpoint, none };

    PromptRouter(AuthProviding& auth, PromptAnswerer& server, PromptAnswerer& endpoint,
                 std::function<bool()> endpointConfigured);

    static Choice choose(bool signedIn, bool endpointConfigured);
    Choice current() const;
    bool canAnswer() const override { return current() != Choice::none; }

    void polish(const PolishRequest& request, QObject* receiver, Done done) override;
    void answer(const QString& systemPrompt, const QString& message, const ContextBehavior& context,
                const std::optional<QString>& endpoint, QObject* receiver, Done done) override;

private:
    PromptAnswerer* chosen() const;

    AuthProviding& m_auth;
    PromptAnswerer& m_server;
    PromptAnswerer& m_endpoint;
    std::function<bool()> m_endpointConfigured;
};
