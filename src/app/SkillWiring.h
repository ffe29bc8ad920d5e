#pragma once

#include "skills/SkillExecutor.h"
#include "skills/SkillRequestClient.h"

#include <QHash>
#include <QString>

class FocusedElementReader;
class FrontmostApplication;

// Binds the skills engine to its neighbours here, so the engine itself depends on none of them.
// What the functions return keeps the references given.
namespace SkillWiring {
QHash<QString, SkillExecutor::Provider> contextProviders(FrontmostApplication& frontmost);
SkillExecutor::Detector contextDetector(FocusedElementReader& reader, FrontmostApplication& frontmost);
}  // namespace SkillWiring

// The client refuses an endpoint outside the API origin, so "api_endpoint" cannot leak the token.
class ServerSkillRequestClient final : public SkillRequestClient {
public:
    void executeSkill(const QString& systemPrompt, const QString& message, const ContextBehavior& behavior,
                      const std::optional<QString>& endpoint, QObject* context, Done done) override;
};
