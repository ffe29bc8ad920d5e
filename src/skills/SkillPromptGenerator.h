#pragma once

#include "skills/SkillRequestClient.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// Has the server write a new skill's system prompt through the built-in generator skill.
namespace SkillPromptGenerator {

QString skillNotFoundDescription();

inline constexpr const char* generatorMessage =
    "请根据以上信息生成完整的 system prompt。只输出 prompt 本身，不要加任何解释或 markdown 代码块标记。";

using Done = std::function<void(const std::optional<QString>& prompt, const std::optional<SkillRequestError>& error)>;

// `done` runs later on the main thread.
void generate(const QString& skillName, const QString& skillDescription, const QString& userPrompt, QObject* context,
              Done done, SkillRequestClient& client);

}  // namespace SkillPromptGenerator
