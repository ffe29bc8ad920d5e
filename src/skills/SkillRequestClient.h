#pragma once

#include "core/ContextBehavior.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// description is localised.
struct SkillRequestError {
    enum class Kind {
        unauthorized,
        quotaExceeded,
        invalidRequest,
        serverError,
        networkError,
        timeout,
        endpointRefused,
        promptGeneratorSkillNotFound,
        promptTooLarge,  // its values filled in, the prompt is over the template engine's bound
        other,
    };
    Kind kind = Kind::other;
    int statusCode = 0;  // serverError only
    QString description;
    bool operator==(const SkillRequestError&) const = default;
};

// The error of a skill whose prompt would be over the bound; nothing is sent for it.
SkillRequestError promptTooLargeError();

struct SkillReply {
    QString text;
    std::optional<SkillRequestError> error;
};

// `done` runs once on the main thread, unless `context` is destroyed first.
class SkillRequestClient {
public:
    virtual ~SkillRequestClient() = default;
    using Done = std::function<void(const SkillReply&)>;
    virtual void executeSkill(const QString& systemPrompt, const QString& message, const ContextBehavior& behavior,
                              const std::optional<QString>& endpoint, QObject* context, Done done) = 0;

    // The composition root's client while it lives (a test puts its own in with
    // ScopedShared<SkillRequestClient>); without one every request fails with a network error.
    static SkillRequestClient& standard();
};
