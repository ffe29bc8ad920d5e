#pragma once

#include "accessibility/ContextBehavior.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// A failed skill request, as the skills engine hands it on: the server client's error kind and
// its fixed (localised) description.
struct SkillRequestError {
    enum class Kind {
        unauthorized,
        quotaExceeded,
        invalidRequest,
        serverError,
        networkError,
        timeout,
        endpointRefused,  // a skill's own endpoint the client will not send to
        promptGeneratorSkillNotFound,  // the generator skill is not loaded
        other,
    };
    Kind kind = Kind::other;
    int statusCode = 0;  // serverError only
    QString description;
    bool operator==(const SkillRequestError&) const = default;
};

struct SkillReply {
    QString text;  // the server's reply text (valid when !error)
    std::optional<SkillRequestError> error;  // set when the request failed
};

// The skill call of the product-server client: POST to `endpoint` (default
// "/api/v1/skill/execute") with system_prompt, message and context. `done` runs on the main
// thread, once, unless `context` is destroyed first.
class SkillRequestClient {
public:
    virtual ~SkillRequestClient() = default;
    using Done = std::function<void(const SkillReply&)>;
    virtual void executeSkill(const QString& systemPrompt, const QString& message, const ContextBehavior& behavior,
                              const std::optional<QString>& endpoint, QObject* context, Done done) = 0;

    // The process's client: the one the application installed (its product-server client).
    // Until one is installed every request fails with a network error.
    static SkillRequestClient& standard();
    static void setStandard(SkillRequestClient* client);
};
