#pragma once

#include "skills/SkillExecutor.h"
#include "skills/SkillRequestClient.h"

#include <QHash>
#include <QString>

// The skills engine bound to its neighbours: the product-server client, the focus context and
// the persona stores. The engine itself knows none of them.
namespace SkillWiring {
// The five providers of "kestrin_profile", "user_language", "calibration_records", "asr_corpus"
// and "current_app".
QHash<QString, SkillExecutor::Provider> contextProviders();
// The focused element, read through the accessibility layer.
SkillExecutor::Detector contextDetector();
}  // namespace SkillWiring

// The skill call of OrluneAPIClient::shared(). The client itself refuses an endpoint that leaves
// the API origin, so a skill's "api_endpoint" can never carry the token to another host.
class ServerSkillRequestClient final : public SkillRequestClient {
public:
    void executeSkill(const QString& systemPrompt, const QString& message, const ContextBehavior& behavior,
                      const std::optional<QString>& endpoint, QObject* context, Done done) override;
};
