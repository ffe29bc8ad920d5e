#include "skills/SkillDefaults_p.h"

#include "api/OrluneAPIClient.h"

namespace {

SkillRequestError::Kind kindOf(OrluneError::Kind kind)
{
    switch (kind) {
    case OrluneError::Kind::unauthorized: return SkillRequestError::Kind::unauthorized;
    case OrluneError::Kind::quotaExceeded: return SkillRequestError::Kind::quotaExceeded;
    case OrluneError::Kind::invalidRequest: return SkillRequestError::Kind::invalidRequest;
    case OrluneError::Kind::serverError: return SkillRequestError::Kind::serverError;
    case OrluneError::Kind::networkError: return SkillRequestError::Kind::networkError;
    case OrluneError::Kind::timeout: return SkillRequestError::Kind::timeout;
    }
    return SkillRequestError::Kind::other;
}

// The skill call of OrluneAPIClient::shared(). The client itself refuses an endpoint that leaves
// the API origin, so a skill's "api_endpoint" can never carry the token to another host.
class OrluneSkillRequestClient final : public SkillRequestClient {
public:
    void executeSkill(const QString& systemPrompt, const QString& message, const ContextBehavior& behavior,
                      const std::optional<QString>& endpoint, QObject* context, Done done) override
    {
        OrluneAPIClient::shared().executeSkill(
            systemPrompt, message, behavior, endpoint,
            [done](const ApiResult<QString>& result) {
                if (!done)
                    return;
                if (result.ok()) {
                    done(SkillReply{result.value(), std::nullopt});
                    return;
                }
                const OrluneError& e = result.error();
                done(SkillReply{{}, SkillRequestError{kindOf(e.kind), e.code.toInt(), e.localizedDescription()}});
            },
            context);
    }
};

}  // namespace

SkillRequestClient& SkillDefaults::requestClient()
{
    static OrluneSkillRequestClient client;
    return client;
}
