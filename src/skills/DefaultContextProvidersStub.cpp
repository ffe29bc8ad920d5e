#include "skills/SkillDefaults_p.h"

#include "settings/LocalizationManager.h"
#include "skills/SkillContextProviders.h"

// Used only while the build has no persona stores: the persona keys read as having no data.
QHash<QString, SkillExecutor::Provider> SkillDefaults::contextProviders()
{
    QHash<QString, SkillExecutor::Provider> p;
    p.insert(QStringLiteral("kestrin_profile"), [] { return QString(); });
    p.insert(QStringLiteral("user_language"), [] {
        return SkillContextText::userLanguage(LocalizationManager::shared().currentLanguage());
    });
    p.insert(QStringLiteral("calibration_records"), [] { return SkillContextText::calibrationRecords({}); });
    p.insert(QStringLiteral("asr_corpus"), [] { return SkillContextText::asrCorpus({}); });
    p.insert(QStringLiteral("current_app"), [] { return SkillContextText::currentApp(std::nullopt); });
    return p;
}
