#include "skills/SkillDefaults_p.h"

#include "accessibility/ContextDetector.h"

SkillExecutor::Detector SkillDefaults::contextDetector()
{
    return [] {
        const ContextDetectionResult r = ContextDetector().detectWithDebugInfo();
        return SkillContextDetection{r.behavior, r.debugInfo};
    };
}
