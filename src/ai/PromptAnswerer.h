#pragma once

#include "api/OrluneAPIClient.h"
#include "api/ServerModels.h"

#include "core/ContextBehavior.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// Who answers a prompt: polish sends a style and the text, skills and the persona a system prompt
// and a message. The product server and an AI endpoint both implement it, and PromptRouter picks
// one for each request, so a caller never knows which answered.
class PromptAnswerer {
public:
    using Done = std::function<void(const ApiResult<QString>&)>;

    virtual ~PromptAnswerer() = default;

    // Someone is there to answer now; a request made while not fails with OrluneError::noAnswerer.
    virtual bool canAnswer() const { return true; }

    // `done` runs once on the main thread, never before the call returns, unless `receiver` is
    // destroyed first.
    virtual void polish(const PolishRequest& request, QObject* receiver, Done done) = 0;
    // `endpoint` is a skill's own path on the product server; other answerers ignore it.
    virtual void answer(const QString& systemPrompt, const QString& message, const ContextBehavior& context,
                        const std::optional<QString>& endpoint, QObject* receiver, Done done) = 0;

    // The composition root's answerer while it lives (a test puts its own in with
    // ScopedShared<PromptAnswerer>); without one, OrluneAPIClient::shared() at each request.
    static PromptAnswerer& shared();

    // Delivers OrluneError::noAnswerer(asker) ("polish" or "skills") as the contract above says.
    static void refuse(QObject* receiver, Done done, const QString& asker);
};

// The product server's chat and skill calls.
class ServerPromptAnswerer final : public PromptAnswerer {
public:
    explicit ServerPromptAnswerer(OrluneAPIClient& client) : m_client(client) {}
    void polish(const PolishRequest& request, QObject* receiver, Done done) override;
    void answer(const QString& systemPrompt, const QString& message, const ContextBehavior& context,
                const std::optional<QString>& endpoint, QObject* receiver, Done done) override;

private:
    OrluneAPIClient& m_client;
};
