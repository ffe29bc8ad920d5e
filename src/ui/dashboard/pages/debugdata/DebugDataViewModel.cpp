#include "DebugDataViewModel.h"

#include "api/OrluneAPIClient.h"
#include "core/Log.h"
#include "persona/LLMJsonParser.h"
#include "persona/MessageBuilder.h"
#include "skills/SkillManager.h"

#include <QDebug>
#include <QPointer>
#include <QTimer>

DebugDataViewModel::DebugDataViewModel(Links links, QObject* parent)
    : QObject(parent),
      m_links(std::move(links)),
      m_profileStore(m_links.profilePath),
      m_recordStore(m_links.recordsPath),
      m_corpusStore(m_links.corpusPath),
      m_profile(KestrinTwinProfile::initial())
{}

void DebugDataViewModel::setSelectedTab(Tab tab)
{
    if (tab == m_tab)
        return;
    m_tab = tab;
    Q_EMIT selectionChanged();
}

void DebugDataViewModel::selectRecord(const CalibrationRecord& record)
{
    m_selected = record;  // a copy: a reload keeps what was chosen
    Q_EMIT selectionChanged();
}

void DebugDataViewModel::loadData()
{
    m_profile = m_profileStore.load();
    m_records = m_recordStore.loadAll();
    Q_EMIT dataChanged();
}

QString DebugDataViewModel::profilingSkillFor(int level, const QString& profileText)
{
    return QString::fromLatin1(level == 1 && profileText.isEmpty() ? kInitialProfilingSkill : kProfilingSkill);
}

void DebugDataViewModel::setHoldTimes(int successMs, int failureMs)
{
    m_successHoldMs = successMs;
    m_failureHoldMs = failureMs;
}

void DebugDataViewModel::setStatus(ProfilingStatus::Kind kind, const QString& error)
{
    m_status = {kind, error};
    Q_EMIT profilingChanged();
}

void DebugDataViewModel::runProfiling()
{
    if (m_running)
        return;
    m_running = true;
    setStatus(ProfilingStatus::Kind::running);

    const int level = m_profile.level;
    SkillManager& skills = m_links.skills ? *m_links.skills : SkillManager::shared();
    const auto skill = skills.skill(profilingSkillFor(level, m_profile.profileText));
    if (!skill) {
        finishFailure(QStringLiteral("构筑技能未找到"));
        return;
    }
    const QList<ASRCorpusEntry> corpus = m_corpusStore.unconsumed();
    const QList<CalibrationRecord> records = m_recordStore.unconsumed();
    QList<QUuid> corpusIds, recordIds;
    for (const auto& e : corpus)
        corpusIds.append(e.id);
    for (const auto& r : records)
        recordIds.append(r.id);
    const std::optional<QString> previous =
        m_profile.profileText.isEmpty() ? std::nullopt : std::optional<QString>(m_profile.profileText);
    const QString message = MessageBuilder::buildProfilingUserMessage(m_profile, previous, corpus, records);

    OrluneAPIClient& client = m_links.client ? *m_links.client : OrluneAPIClient::shared();
    QPointer<DebugDataViewModel> self(this);
    client.executeSkill(
        skill->systemPrompt, message, ContextBehavior::noInput(), std::nullopt,
        [self, level, corpusIds, recordIds](const ApiResult<QString>& result) {
            if (!self)
                return;
            if (!result.ok()) {
                self->finishFailure(result.error().localizedDescription());
                return;
            }
            const QString reply = result.value();
            const auto summary = LLMJsonParser::extractProfilingSummary(reply);
            if (!summary) {
                // Nothing was stored, so the run did not do what the button promises.
                self->finishFailure(QStringLiteral("the reply carries no profile summary"));
                return;
            }
            // Applied to the stored profile as it is now: experience earned by dictations
            // while the server answered must not be lost.
            QString error;
            const auto saved = self->m_profileStore.update(
                [&](KestrinTwinProfile& p) {
                    p.summary = *summary;
                    p.profileText = reply;
                    p.updatedAt = QDateTime::currentDateTimeUtc();
                },
                &error);
            if (!saved) {
                self->finishFailure(error);
                return;
            }
            self->m_profile = *saved;
            self->m_corpusStore.markConsumed(corpusIds, level);
            self->m_recordStore.markConsumed(recordIds, level);
            self->finishSuccess();
        },
        this);
}

void DebugDataViewModel::finishSuccess()
{
    setStatus(ProfilingStatus::Kind::success);
    loadData();
    QTimer::singleShot(m_successHoldMs, this, [this] {
        m_running = false;
        setStatus(ProfilingStatus::Kind::idle);
    });
}

void DebugDataViewModel::finishFailure(const QString& description)
{
    setStatus(ProfilingStatus::Kind::error, description);
    qCWarning(lcUi).noquote() << "[DebugDataPage] Re-Profile failed:" << description;
    QTimer::singleShot(m_failureHoldMs, this, [this] {
        m_running = false;
        setStatus(ProfilingStatus::Kind::idle);
    });
}
