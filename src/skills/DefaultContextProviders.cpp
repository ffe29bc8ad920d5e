#include "skills/SkillDefaults_p.h"

#include "persona/ASRCorpusStore.h"
#include "persona/CalibrationRecordStore.h"
#include "persona/KestrinTwinProfileStore.h"
#include "platform/FrontmostApplication.h"
#include "settings/LocalizationManager.h"
#include "skills/SkillContextProviders.h"

QHash<QString, SkillExecutor::Provider> SkillDefaults::contextProviders()
{
    QHash<QString, SkillExecutor::Provider> p;
    p.insert(QStringLiteral("kestrin_profile"), [] {
        const KestrinTwinProfile profile = KestrinTwinProfileStore().load();
        return SkillContextText::profileBlock({profile.level, profile.profileText});
    });
    p.insert(QStringLiteral("user_language"), [] {
        return SkillContextText::userLanguage(LocalizationManager::shared().currentLanguage());
    });
    p.insert(QStringLiteral("calibration_records"), [] {
        QList<SkillContextText::CalibrationRecord> records;
        for (const CalibrationRecord& r : CalibrationRecordStore().unconsumed())
            records.append({r.scenario, r.customAnswer, r.selectedOption, r.analysis});
        return SkillContextText::calibrationRecords(records);
    });
    p.insert(QStringLiteral("asr_corpus"), [] {
        QList<SkillContextText::CorpusEntry> entries;
        for (const ASRCorpusEntry& e : ASRCorpusStore().unconsumed())
            entries.append({e.text, e.appName, e.appBundleId});
        return SkillContextText::asrCorpus(entries);
    });
    p.insert(QStringLiteral("current_app"), [] {
        return SkillContextText::currentApp(FrontmostApplication::shared().current());
    });
    return p;
}
