#include "skills/SkillDefaults_p.h"

SkillExecutor::Detector SkillDefaults::contextDetector()
{
    return [] { return SkillContextDetection{ContextBehavior::noInput(), QStringLiteral("focus detection not built")}; };
}
