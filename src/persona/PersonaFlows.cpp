#include "PersonaFlows.h"

#include "core/SharedInstance.h"
#include "persona/Reprofiler.h"

#include "ai/PromptAnswerer.h"
#include "core/FileLogger.h"
#include "core/Log.h"
#include "persona/LLMJsonParser.h"
#include "persona/MessageBuilder.h"
#include "persona/PersonaFile.h"
#include "persona/PersonaText.h"
#include "skills/SkillManager.h"

#include <QDebug>
#include <QUuid>

namespace {
constexpr const char* kSkillMissing = "校准技能未找到";
}  // namespace

PersonaFlows::PersonaFlows(QObject* parent) : QObject(parent)
{
    m_profiler = new KestrinProfiler(m_profileStore, m_corpusStore, m_recordStore, m_recoveryManager, this);
    m_reprofiler = new Reprofiler(this);
}

PersonaFlows::~PersonaFlows() = default;

PersonaFlows& PersonaFlows::shared()
{
    return SharedInstance<PersonaFlows>::instance([] { return new PersonaFlows(); });
}

void PersonaFlows::setFetching(bool fetching)
{
    if (m_fetchingQuestion == fetching)
        return;
    m_fetchingQuestion = fetching;
    Q_EMIT busyChanged();
}

bool PersonaFlows::fetchQuestion(const KestrinTwinProfile& profile)
{
    if (m_fetchingQuestion || m_analysing)
        return false;
    setFetching(true);
    auto fail = [this](const QString& error) {
        qCWarning(lcPersona).noquote() << "[IncubatorViewModel] startCalibration failed:" << error;
        setFetching(false);
        Q_EMIT questionFailed(error);
    };
    const std::optional<SkillModel> skill = SkillManager::shared().skill(QString::fromLatin1(calibrationSkillId));
    if (!skill) {
        fail(QString::fromUtf8(kSkillMissing));
        return true;
    }
    const QString message = MessageBuilder::buildChallengeUserMessage(profile, m_recordStore.loadAll());
    PromptAnswerer::shared().answer(
        skill->systemPrompt, message, ContextBehavior::noInput(), std::nullopt, this,
        [this, fail](const ApiResult<QString>& reply) {
            if (!reply.ok()) {
                fail(reply.error().localizedDescription());
                return;
            }
            FileLogger::shared().log(QStringLiteral("[IncubatorViewModel] LLM raw response: ") +
                                     PersonaText::prefix(reply.value(), loggedReplyCharacters));
            const auto parsed = LLMJsonParser::parseChallenge(reply.value());
            if (const auto* error = std::get_if<LLMParseError>(&parsed)) {
                fail(error->description());
                return;
            }
            const auto& challenge = std::get<LocalCalibrationChallenge>(parsed);
            CalibrationFlowState flow;
            flow.phase = CalibrationPhase::challenging;
            flow.challenge = challenge;
            flow.updatedAt = PersonaFile::now();
            m_recoveryManager.saveCalibrationFlowState(flow);
            setFetching(false);
            Q_EMIT questionReady(challenge);
        });
    return true;
}

bool PersonaFlows::analyseAnswer(const KestrinTwinProfile& profile, const LocalCalibrationChallenge& challenge,
                                 std::optional<int> selectedOption, std::optional<QString> customAnswer)
{
    if (m_analysing)
        return false;
    m_analysing = challenge;
    Q_EMIT busyChanged();

    CalibrationFlowState flow;
    flow.phase = CalibrationPhase::analyzing;
    flow.challenge = challenge;
    flow.selectedOption = selectedOption;
    flow.customAnswer = customAnswer;
    flow.updatedAt = PersonaFile::now();
    m_recoveryManager.saveCalibrationFlowState(flow);

    // A failed analysis keeps its "analyzing" flow, so the next recovery tries the answer again.
    auto fail = [this](const QString& error) {
        AnswerAnalysisResult result;
        result.error = error;
        finishAnswer(result);
    };
    const std::optional<SkillModel> skill = SkillManager::shared().skill(QString::fromLatin1(calibrationSkillId));
    if (!skill) {
        fail(QString::fromUtf8(kSkillMissing));
        return true;
    }
    const QString message = MessageBuilder::buildAnalysisUserMessage(profile, challenge, selectedOption, customAnswer,
                                                                     m_recordStore.loadAll());
    PromptAnswerer::shared().answer(
        skill->systemPrompt, message, ContextBehavior::noInput(), std::nullopt, this,
        [this, challenge, selectedOption, customAnswer, fail](const ApiResult<QString>& reply) {
            if (!reply.ok()) {
                fail(reply.error().localizedDescription());
                return;
            }
            const auto parsed = LLMJsonParser::parseAnalysis(reply.value());
            if (const auto* error = std::get_if<LLMParseError>(&parsed)) {
                fail(error->description());
                return;
            }
            const auto& analysis = std::get<CalibrationAnalysisResponse>(parsed);
            // Read-modify-write of the stored profile: points dictated while the answer waited
            // for the server are kept.
            const ExperienceAward award =
                m_profileStore.awardExperience(answerXP, [](KestrinTwinProfile& p) { p.version += 1; });
            if (!award.saved) {
                fail(award.error);
                return;
            }
            CalibrationRecord record;
            record.id = QUuid::createUuid();
            record.scenario = challenge.scenario;
            record.options = challenge.options;
            record.selectedOption = customAnswer ? -1 : selectedOption.value_or(0);
            record.customAnswer = customAnswer;
            record.xpEarned = int(answerXP);
            record.kestrinResponse = analysis.kestrinResponse;
            record.profileDiff = analysis.profileDiff.toCompactJson();
            record.analysis = analysis.analysis;
            record.createdAt = PersonaFile::now();
            m_recordStore.append(record);
            m_recoveryManager.clearCalibrationFlowState();
            if (award.levelUp.leveledUp)
                m_profiler->run(award.levelUp.newLevel, 0);

            AnswerAnalysisResult result;
            result.ok = true;
            result.profile = award.profile;
            result.kestrinResponse = analysis.kestrinResponse;
            result.levelUp = award.levelUp;
            finishAnswer(result);
        });
    return true;
}

void PersonaFlows::finishAnswer(const AnswerAnalysisResult& result)
{
    if (!result.ok)
        qCWarning(lcPersona).noquote() << "[IncubatorViewModel] submitAnswer failed:" << result.error;
    m_analysing.reset();
    Q_EMIT busyChanged();
    Q_EMIT answerAnalysed(result);
}
