#include "PromptRouter.h"

#include "account/AuthProviding.h"

PromptRouter::PromptRouter(AuthProviding& auth, PromptAnswerer& server, PromptAnswerer& endpoint,
                           std::function<bool()> endpointConfigured)
    : m_auth(auth), m_server(server), m_endpoint(endpoint), m_endpointConfigured(std::move(endpointConfigured))
{}

PromptRouter::Choice PromptRouter::choose(bool signedIn, bool endpointConfigured)
{
    if (signedIn)
        return Choice::server;
    return endpointConfigured ? Choice::endpoint : Choice::none;
}

PromptRouter::Choice PromptRouter::current() const
{
    return choose(m_auth.isLoggedIn(), m_endpointConfigured && m_endpointConfigured());
}

PromptAnswerer* PromptRouter::chosen() const
{
    switch (current()) {
    case Choice::server: return &m_server;
    case Choice::endpoint: return &m_endpoint;
    case Choice::none: break;
    }
    return nullptr;
}

void PromptRouter::polish(const PolishRequest& request, QObject* receiver, Done done)
{
    if (PromptAnswerer* answerer = chosen())
        answerer->polish(request, receiver, std::move(done));
    else
        refuse(receiver, std::move(done), QStringLiteral("polish"));
}

void PromptRouter::answer(const QString& systemPrompt, const QString& message, const ContextBehavior& context,
                          const std::optional<QString>& endpoint, QObject* receiver, Done done)
{
    if (PromptAnswerer* answerer = chosen())
        answerer->answer(systemPrompt, message, context, endpoint, receiver, std::move(done));
    else
        refuse(receiver, std::move(done), QStringLiteral("skills"));
}
