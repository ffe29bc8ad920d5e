#include "KestrinProfiler.h"

#include "ai/PromptAnswerer.h"
#include "core/Log.h"
#include "persona/ASRCorpusStore.h"
#include "persona/CalibrationRecordStore.h"
#include "persona/KestrinTwinProfileStore.h"
#include "persona/LLMJsonParser.h"
#include "persona/MessageBuilder.h"
#include "persona/PersonaFile.h"
#include "persona/PersonaText.h"
#include "persona/RecoveryManager.h"
#include "core/FileLogger.h"
#include "skills/SkillManager.h"

#include <QDebug>

namespace {
void logLine(const QString& line)
{
    FileLogger::shared().log(line);
    qCInfo(lcPersona).noquote() << line;
}
}  // namespace

KestrinProfiler::KestrinProfiler(KestrinTwinProfileStore& profiles, ASRCorpusStore& corpus,
                                 CalibrationRecordStore& records, RecoveryManager& recovery, QObject* parent)
    : QObject(parent), m_profiles(profiles), m_corpus(corpus), m_records(records), m_recovery(recovery)
{}

QString KestrinProfiler::skillIdFor(int level, const QString& profileText)
{
    return QString::fromLatin1(level == 1 && profileText.isEmpty() ? initialSkillId : skillId);
}

void KestrinProfiler::finish(const Done& done, const ProfilingRunResult& result)
{
    --m_inFlight;
    if (done)
        done(result);
    Q_EMIT runFinished(result);
}

void KestrinProfiler::run(int level, int startRetryCount, Done done)
{
    ++m_inFlight;
    const KestrinTwinProfile profile = m_profiles.load();
    const QString id = skillIdFor(level, profile.profileText);
    // Only the newest entries that the message can carry are read; the run consumes every
    // unconsumed entry up to the newest.
    const ASRCorpusTail corpus =
        m_corpus.unconsumedTail(MessageBuilder::corpusBudget, MessageBuilder::corpusLineLength);
    const QUuid corpusThrough = corpus.newestUnconsumed;
    QList<QUuid> corpusIds;
    corpusIds.reserve(corpus.entries.size());
    for (const ASRCorpusEntry& e : corpus.entries)
        corpusIds.append(e.id);

    ProfilingFlowState flow;
    flow.phase = ProfilingPhase::running;
    flow.triggerLevel = level;
    flow.corpusIds = corpusIds;
    flow.retryCount = startRetryCount;
    flow.maxRetries = maxRetries;
    flow.updatedAt = PersonaFile::now();
    m_recovery.saveProfilingFlowState(flow);

    // A failed attempt waits in "pending" for the next recovery, until the attempts run out.
    auto fail = [this, flow, done](const QString& error) mutable {
        flow.retryCount += 1;
        flow.phase = ProfilingPhase::pending;
        if (flow.retryCount < flow.maxRetries) {
            m_recovery.saveProfilingFlowState(flow);
            logLine(QStringLiteral("[IncubatorViewModel] Profiling failed, will retry (attempt %1/%2)")
                        .arg(flow.retryCount)
                        .arg(flow.maxRetries));
        } else {
            m_recovery.clearProfilingFlowState();
            logLine(QStringLiteral("[IncubatorViewModel] Profiling gave up after %1 retries").arg(flow.maxRetries));
        }
        qCWarning(lcPersona).noquote() << "[IncubatorViewModel] Profiling error:" << error;
        ProfilingRunResult result;
        result.outcome = ProfilingRunResult::Outcome::failed;
        result.error = error;
        result.retryCount = flow.retryCount;
        finish(done, result);
    };

    const std::optional<SkillModel> skill = SkillManager::shared().skill(id);
    if (!skill) {
        fail(QStringLiteral("构筑技能未找到"));
        return;
    }
    const std::optional<QString> previousReport =
        profile.profileText.isEmpty() ? std::nullopt : std::optional<QString>(profile.profileText);
    const QList<CalibrationRecord> records = m_records.unconsumed();
    const QString message = MessageBuilder::buildProfilingUserMessage(profile, previousReport, corpus.entries, records,
                                                                      corpus.unconsumedCount);
    QList<QUuid> recordIds;
    for (const CalibrationRecord& r : records)
        recordIds.append(r.id);

    PromptAnswerer::shared().answer(
        skill->systemPrompt, message, ContextBehavior::noInput(), std::nullopt, this,
        [this, level, corpusIds, corpusThrough, recordIds, fail, done](const ApiResult<QString>& reply) mutable {
            if (!reply.ok()) {
                fail(reply.error().localizedDescription());
                return;
            }
            const QString text = reply.value();
            FileLogger::shared().log(QStringLiteral("[IncubatorViewModel] LLM raw response: ") +
                                     PersonaText::prefix(text, loggedReplyCharacters));
            const std::optional<QString> summary = LLMJsonParser::extractProfilingSummary(text);
            if (!summary) {
                qCInfo(lcPersona).noquote()
                    << "[IncubatorViewModel] Profiling reply has no summary object; nothing changed";
                m_recovery.clearProfilingFlowState();
                ProfilingRunResult result;
                result.outcome = ProfilingRunResult::Outcome::noSummary;
                finish(done, result);
                return;
            }
            // Re-read and change only the report fields, so points saved meanwhile stay.
            QString error;
            const std::optional<KestrinTwinProfile> saved = m_profiles.update(
                [&](KestrinTwinProfile& p) {
                    p.summary = *summary;
                    p.profileText = text;
                    p.updatedAt = PersonaFile::now();
                },
                &error);
            if (!saved) {
                fail(error);
                return;
            }
            m_corpus.markConsumed(corpusIds, level, corpusThrough);
            m_records.markConsumed(recordIds, level);
            m_recovery.clearProfilingFlowState();
            qCInfo(lcPersona).noquote() << "[IncubatorViewModel] ✅ Profiling finished at Lv." << level;
            ProfilingRunResult result;
            result.outcome = ProfilingRunResult::Outcome::updated;
            result.profile = saved;
            finish(done, result);
        });
}
