#pragma once

#include "skills/SkillExecutor.h"
#include "skills/SkillRequestClient.h"

#include <QHash>
#include <QString>

class FocusedElementReader;
class FrontmostApplication;
class PromptAnswerer;

// Binds the skills engine to its neighbours here, so the engine itself depends on none of them.
// What the functions return keeps the references given.
namespace SkillWiring {
QHash<QString, SkillExecutor::Provider> contextProviders(FrontmostApplication& frontmost);
SkillExecutor::Detector contextDetector(FocusedElementReader& reader, FrontmostApplication& frontmost);
}  // namespace SkillWiring

// Skills ask whoever answers prompts (the product server or the AI endpoint). The product
// server's client refuses an endpoint outside the API origin, so "api_endpoint" cannot leak the
// token.
class PromptSkillRequestClient final : public SkillRequestClient {
public:
    explicit PromptSkillRequestClient(PromptAnswerer& answerer) : m_answerer(answerer) {}
    void executeSkill(const QString& systemPrompt, const QString& message, const ContextBehavior& behavior,
                      const std::optional<QString>& endpoint, QObject* context, Done done) override;

private:
    PromptAnswerer& m_answerer;
};
