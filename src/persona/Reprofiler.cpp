#include "Reprofiler.h"

#include "ai/PromptAnswerer.h"
#include "core/Log.h"
#include "persona/ASRCorpusStore.h"
#include "persona/CalibrationRecordStore.h"
#include "persona/KestrinTwinProfileStore.h"
#include "persona/LLMJsonParser.h"
#include "persona/MessageBuilder.h"
#include "skills/SkillManager.h"

#include <QDebug>
#include <QTimer>

Reprofiler::Reprofiler(QObject* parent) : QObject(parent) {}

QString Reprofiler::skillIdFor(int level, const QString& profileText)
{
    return QString::fromLatin1(level == 1 && profileText.isEmpty() ? initialSkillId : skillId);
}

void Reprofiler::setHoldTimes(int successMs, int failureMs)
{
    m_successHoldMs = successMs;
    m_failureHoldMs = failureMs;
}

void Reprofiler::setStatus(Status::Kind kind, const QString& error)
{
    m_status = {kind, error};
    Q_EMIT statusChanged();
}

void Reprofiler::run(const Inputs& inputs, SkillManager& skills, PromptAnswerer& answerer)
{
    if (m_running)
        return;
    m_running = true;
    setStatus(Status::Kind::running);

    const int level = inputs.profile.level;
    const auto skill = skills.skill(skillIdFor(level, inputs.profile.profileText));
    if (!skill) {
        finishFailure(QStringLiteral("构筑技能未找到"));
        return;
    }
    const ASRCorpusTail corpus = ASRCorpusStore(inputs.corpusPath, nullptr)
                                     .unconsumedTail(MessageBuilder::corpusBudget, MessageBuilder::corpusLineLength);
    const QUuid corpusThrough = corpus.newestUnconsumed;
    const QList<CalibrationRecord> records = CalibrationRecordStore(inputs.recordsPath).unconsumed();
    QList<QUuid> corpusIds, recordIds;
    for (const auto& e : corpus.entries)
        corpusIds.append(e.id);
    for (const auto& r : records)
        recordIds.append(r.id);
    const std::optional<QString> previous =
        inputs.profile.profileText.isEmpty() ? std::nullopt : std::optional<QString>(inputs.profile.profileText);
    const QString message = MessageBuilder::buildProfilingUserMessage(inputs.profile, previous, corpus.entries, records,
                                                                      corpus.unconsumedCount);

    answerer.answer(skill->systemPrompt, message, ContextBehavior::noInput(), std::nullopt, this,
                    [this, inputs, level, corpusIds, corpusThrough, recordIds](const ApiResult<QString>& result) {
                        if (!result.ok()) {
                            finishFailure(result.error().localizedDescription());
                            return;
                        }
                        const QString reply = result.value();
                        const auto summary = LLMJsonParser::extractProfilingSummary(reply);
                        if (!summary) {
                            // Nothing was stored, so the run did not do what the button promises.
                            finishFailure(QStringLiteral("the reply carries no profile summary"));
                            return;
                        }
                        // Applied to the stored profile as it is now: experience earned by dictations
                        // while the server answered must not be lost.
                        QString error;
                        const auto saved = KestrinTwinProfileStore(inputs.profilePath)
                                               .update(
                                                   [&](KestrinTwinProfile& p) {
                                                       p.summary = *summary;
                                                       p.profileText = reply;
                                                       p.updatedAt = QDateTime::currentDateTimeUtc();
                                                   },
                                                   &error);
                        if (!saved) {
                            finishFailure(error);
                            return;
                        }
                        ASRCorpusStore(inputs.corpusPath, nullptr).markConsumed(corpusIds, level, corpusThrough);
                        CalibrationRecordStore(inputs.recordsPath).markConsumed(recordIds, level);
                        finishSuccess();
                    });
}

void Reprofiler::finishSuccess()
{
    setStatus(Status::Kind::success);
    Q_EMIT succeeded();
    QTimer::singleShot(m_successHoldMs, this, [this] {
        m_running = false;
        setStatus(Status::Kind::idle);
    });
}

void Reprofiler::finishFailure(const QString& description)
{
    setStatus(Status::Kind::error, description);
    qCWarning(lcUi).noquote() << "[DebugDataPage] Re-Profile failed:" << description;
    QTimer::singleShot(m_failureHoldMs, this, [this] {
        m_running = false;
        setStatus(Status::Kind::idle);
    });
}
