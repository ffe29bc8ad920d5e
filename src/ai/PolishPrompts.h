#pragma once

#include "api/ServerModels.h"

#include <QString>

// The system prompt that asks a chat model for what the product server does with a PolishRequest:
// the style's own instruction (one of the five profiles, or a custom style's prompt), then the
// in-sentence patterns and the trigger word when they are on, then the rules every reply keeps.
// The text itself goes as the user message, never inside the prompt.
namespace PolishPrompts {
QString systemPrompt(const PolishRequest& request);
// The instruction of a built-in profile by raw value; an unknown one is "standard"'s.
QString profileInstruction(const QString& profile);
}  // namespace PolishPrompts
