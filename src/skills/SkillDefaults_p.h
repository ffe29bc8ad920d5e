#pragma once

// The process's wiring of the skills engine to its neighbours (server client, persona stores,
// desktop, focus context). Internal to the skills library.
#include "skills/SkillExecutor.h"

#include <QHash>

namespace SkillDefaults {
// The five providers of "kestrin_profile", "user_language", "calibration_records", "asr_corpus"
// and "current_app".
QHash<QString, SkillExecutor::Provider> contextProviders();
SkillExecutor::Detector contextDetector();
SkillRequestClient& requestClient();
}
