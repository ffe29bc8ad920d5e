#include "app/SkillWiring.h"

#include "accessibility/ContextDetector.h"
#include "ai/PromptAnswerer.h"
#include "persona/ASRCorpusStore.h"
#include "persona/CalibrationRecordStore.h"
#include "persona/KestrinTwinProfileStore.h"
#include "persona/MessageBuilder.h"
#include "platform/FrontmostApplication.h"
#include "settings/LocalizationManager.h"
#include "skills/SkillContextProviders.h"

namespace {

SkillRequestError::Kind kindOf(OrluneError::Kind kind)
{
    switch (kind) {
    case OrluneError::Kind::unauthorized: return SkillRequestError::Kind::unauthorized;
    case OrluneError::Kind::quotaExceeded: return SkillRequestError::Kind::quotaExceeded;
    case OrluneError::Kind::invalidRequest: return SkillRequestError::Kind::invalidRequest;
    case OrluneError::Kind::serverError: return SkillRequestError::Kind::serverError;
    case OrluneError::Kind::networkError: return SkillRequestError::Kind::networkError;
    case OrluneError::Kind::timeout: return SkillRequestError::Kind::timeout;
    case OrluneError::Kind::aiEndpoint: return SkillRequestError::Kind::networkError;
    case OrluneError::Kind::noAnswerer: return SkillRequestError::Kind::other;
    }
    return SkillRequestError::Kind::other;
}

}  // namespace

void PromptSkillRequestClient::executeSkill(const QString& systemPrompt, const QString& message,
                                            const ContextBehavior& behavior, const std::optional<QString>& endpoint,
                                            QObject* context, Done done)
{
    m_answerer.answer(systemPrompt, message, behavior, endpoint, context, [done](const ApiResult<QString>& result) {
        if (!done)
            return;
        if (result.ok()) {
            done(SkillReply{result.value(), std::nullopt});
            return;
        }
        const OrluneError& e = result.error();
        done(SkillReply{{}, SkillRequestError{kindOf(e.kind), e.code.toInt(), e.localizedDescription()}});
    });
}

QHash<QString, SkillExecutor::Provider> SkillWiring::contextProviders(FrontmostApplication& frontmost)
{
    QHash<QString, SkillExecutor::Provider> p;
    p.insert(QStringLiteral("kestrin_profile"), [] {
        const KestrinTwinProfile profile = KestrinTwinProfileStore().load();
        return SkillContextText::profileBlock({profile.level, profile.profileText});
    });
    p.insert(QStringLiteral("user_language"),
             [] { return SkillContextText::userLanguage(LocalizationManager::shared().currentLanguage()); });
    p.insert(QStringLiteral("calibration_records"), [] {
        QList<SkillContextText::CalibrationRecord> records;
        for (const CalibrationRecord& r : CalibrationRecordStore().unconsumed())
            records.append({r.scenario, r.customAnswer, r.selectedOption, r.analysis});
        return SkillContextText::calibrationRecords(records);
    });
    p.insert(QStringLiteral("asr_corpus"), [&frontmost] {
        QList<SkillContextText::CorpusEntry> entries;
        // The newest that a profiling message could carry, not every entry ever dictated.
        const ASRCorpusTail tail = ASRCorpusStore({}, frontmost)
                                       .unconsumedTail(MessageBuilder::corpusBudget, MessageBuilder::corpusLineLength);
        for (const ASRCorpusEntry& e : tail.entries)
            entries.append({e.text, e.appName, e.appBundleId});
        return SkillContextText::asrCorpus(entries);
    });
    p.insert(QStringLiteral("current_app"), [&frontmost] { return SkillContextText::currentApp(frontmost.current()); });
    return p;
}

SkillExecutor::Detector SkillWiring::contextDetector(FocusedElementReader& reader, FrontmostApplication& frontmost)
{
    return [&reader, &frontmost] {
        const ContextDetectionResult r = ContextDetector(reader, frontmost).detectWithDebugInfo();
        return SkillContextDetection{r.behavior, r.debugInfo};
    };
}
