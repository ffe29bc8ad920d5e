#include "IncubatorViewModel.h"

#include "persona/KestrinProfiler.h"

#include "api/OrluneAPIClient.h"
#include "core/Log.h"
#include "persona/LLMJsonParser.h"
#include "persona/MessageBuilder.h"
#include "persona/PersonaFile.h"
#include "persona/PersonaText.h"
#include "core/FileLogger.h"
#include "core/NotificationCenter.h"
#include "settings/UserDefaults.h"
#include "skills/SkillManager.h"
#include "strings/L.h"

#include <QDebug>
#include <QPointer>
#include <QRandomGenerator>
#include <QTextBoundaryFinder>
#include <QUuid>

namespace {
constexpr const char* kSkillMissing = "校准技能未找到";

QString ceremonyDone(int level)
{
    return QStringLiteral("[IncubatorViewModel] 🎉 Level-up ceremony completed (Lv.%1)").arg(level);
}
}  // namespace

IncubatorViewModel::IncubatorViewModel(QObject* parent) : QObject(parent), m_profile(KestrinTwinProfile::initial())
{
    m_profiler = new KestrinProfiler(m_profileStore, m_corpusStore, m_recordStore, m_recoveryManager, this);
    m_idleTextTimer.setSingleShot(true);
    connect(&m_idleTextTimer, &QTimer::timeout, this, [this] {
        showNextIdleText();
        scheduleNextIdleText();
    });
    m_typewriterTimer.setInterval(typewriterIntervalMs);
    m_typewriterTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_typewriterTimer, &QTimer::timeout, this, &IncubatorViewModel::typewriterTick);
}

IncubatorViewModel::~IncubatorViewModel() = default;

template <typename T>
void IncubatorViewModel::assign(T& field, const T& value)
{
    if (field == value)
        return;
    field = value;
    Q_EMIT stateChanged();
}

bool IncubatorViewModel::hasCompletedProfiling() const
{
    return !PersonaText::trimmed(m_profile.profileText).isEmpty();
}

void IncubatorViewModel::dismissError()
{
    assign(m_isError, false);
    assign(m_errorMessage, std::optional<QString>());
}

void IncubatorViewModel::clearKestrinResponse()
{
    assign(m_kestrinResponse, std::optional<QString>());
}

void IncubatorViewModel::setShowReceiptSlip(bool show)
{
    assign(m_showReceiptSlip, show);
}

void IncubatorViewModel::dismissReceiptSlip()
{
    // The flow file stays: the question comes back at the next visit.
    assign(m_showReceiptSlip, false);
    assign(m_currentChallenge, std::optional<LocalCalibrationChallenge>());
}

// ---------------------------------------------------------------------------------------------
// Loading and the notifications

void IncubatorViewModel::applyProfile(const KestrinTwinProfile& profile)
{
    const bool profileChanged = !(m_profile == profile);
    m_profile = profile;
    assign(m_level, profile.level);
    assign(m_totalXP, profile.totalXP);
    assign(m_currentLevelXP, KestrinTwinXP::currentLevelXP(profile.totalXP));
    assign(m_summary, profile.summary);
    if (profileChanged)
        Q_EMIT stateChanged();  // hasCompletedProfiling may have changed
}

void IncubatorViewModel::loadLocalData()
{
    KestrinTwinProfile loaded = m_profileStore.load();
    if (loaded.level > 0 && loaded.totalXP < KestrinTwinXP::firstLevelXP) {
        // A levelled profile below the first level's points: lift the total to that level's start.
        const auto repaired = m_profileStore.update([](KestrinTwinProfile& p) {
            if (p.level > 0 && p.totalXP < KestrinTwinXP::firstLevelXP)
                p.totalXP = KestrinTwinXP::firstLevelXP;
        });
        if (repaired)
            loaded = *repaired;
        else
            loaded.totalXP = KestrinTwinXP::firstLevelXP;
    }
    applyProfile(loaded);
    assign(m_challengesRemaining, m_recordStore.challengesRemainingToday());
    saveToCacheInternal();
    dismissError();
}

void IncubatorViewModel::saveToCacheInternal()
{
    UserDefaults& d = UserDefaults::standard();
    {
        UserDefaults::Batch batch(d);
        d.set(QString::fromLatin1(levelKey), qlonglong(m_level));
        d.set(QString::fromLatin1(totalXPKey), qlonglong(m_totalXP));
        d.set(QString::fromLatin1(currentLevelXPKey), qlonglong(m_currentLevelXP));
        d.set(QString::fromLatin1(challengesRemainingKey), qlonglong(m_challengesRemaining));
    }
    qCInfo(lcPersona).noquote()
        << QStringLiteral("[IncubatorViewModel] 💾 Saved state to cache (Lv.%1, XP: %2)").arg(m_level).arg(m_totalXP);
}

void IncubatorViewModel::startObservingLLMNotifications()
{
    stopObservingLLMNotifications();
    NotificationCenter& center = NotificationCenter::defaultCenter();
    // Queued: a notice is handled after the poster's current work, even on the main thread.
    m_statusRefresh = connect(
        &center, &NotificationCenter::posted, this,
        [this](const QString& name, const QVariantMap& info) {
            if (name == NotificationName::kestrinTwinStatusShouldRefresh ||
                name == NotificationName::kestrinTwinDidLevelUp)
                handleNotification(name, info);
        },
        Qt::QueuedConnection);
    // One manual-profiling subscription for the view model's life, however often the page appears.
    if (!m_manualProfiling) {
        m_manualProfiling = connect(
            &center, &NotificationCenter::posted, this,
            [this](const QString& name, const QVariantMap& info) {
                if (name == NotificationName::kestrinTwinManualProfiling)
                    handleNotification(name, info);
            },
            Qt::QueuedConnection);
    }
    qCInfo(lcPersona).noquote() << "[IncubatorViewModel] ✅ Started observing LLM notifications";
}

void IncubatorViewModel::stopObservingLLMNotifications()
{
    disconnect(m_statusRefresh);
    m_statusRefresh = {};
}

void IncubatorViewModel::handleNotification(const QString& name, const QVariantMap& info)
{
    if (name == NotificationName::kestrinTwinStatusShouldRefresh) {
        qCInfo(lcPersona).noquote()
            << "[IncubatorViewModel] 🔄 Received LLM success notification, refreshing local data";
        loadLocalData();
    } else if (name == NotificationName::kestrinTwinDidLevelUp) {
        const QVariant raw = info.value(NotificationName::newLevelKey);
        bool ok = false;
        const int given = raw.toInt(&ok);
        const bool isInteger = ok && (raw.typeId() == QMetaType::Int || raw.typeId() == QMetaType::LongLong ||
                                      raw.typeId() == QMetaType::UInt || raw.typeId() == QMetaType::ULongLong);
        const int newLevel = isInteger ? given : m_level;
        qCInfo(lcPersona).noquote()
            << QStringLiteral("[IncubatorViewModel] 🎉 Speech level-up to Lv.%1, triggering ceremony + profiling")
                   .arg(newLevel);
        loadLocalData();
        performLevelUpCeremony();
        triggerProfiling(newLevel);
    } else if (name == NotificationName::kestrinTwinManualProfiling) {
        qCInfo(lcPersona).noquote() << "[IncubatorViewModel] 🔧 Manual profiling triggered at Lv." << m_profile.level;
        triggerProfiling(m_profile.level);
    }
}

// ---------------------------------------------------------------------------------------------
// Calibration round

void IncubatorViewModel::failRound(const char* operation, const QString& message)
{
    assign(m_isError, true);
    assign(m_errorMessage, std::optional<QString>(message));
    qCWarning(lcPersona).noquote() << "[IncubatorViewModel]" << operation << "failed:" << message;
}

void IncubatorViewModel::startCalibration(Done done)
{
    if (m_isLoadingChallenge || m_isSubmittingAnswer || !hasCompletedProfiling()) {
        if (done)
            done();
        return;
    }
    assign(m_isLoadingChallenge, true);
    beginTask();
    auto finish = [this, done] {
        assign(m_isLoadingChallenge, false);
        if (done)
            done();
        endTask();
    };
    const std::optional<SkillModel> skill = SkillManager::shared().skill(QString::fromLatin1(calibrationSkillId));
    if (!skill) {
        failRound("startCalibration", QString::fromUtf8(kSkillMissing));
        finish();
        return;
    }
    const QString message = MessageBuilder::buildChallengeUserMessage(m_profile, m_recordStore.loadAll());
    OrluneAPIClient::shared().executeSkill(
        skill->systemPrompt, message, ContextBehavior::noInput(), std::nullopt,
        [this, finish](const ApiResult<QString>& reply) {
            if (!reply.ok()) {
                failRound("startCalibration", reply.error().localizedDescription());
                finish();
                return;
            }
            FileLogger::shared().log(QStringLiteral("[IncubatorViewModel] LLM raw response: ") +
                                     PersonaText::prefix(reply.value(), loggedReplyCharacters));
            const auto parsed = LLMJsonParser::parseChallenge(reply.value());
            if (const auto* error = std::get_if<LLMParseError>(&parsed)) {
                failRound("startCalibration", error->description());
                finish();
                return;
            }
            const auto& challenge = std::get<LocalCalibrationChallenge>(parsed);
            CalibrationFlowState flow;
            flow.phase = CalibrationPhase::challenging;
            flow.challenge = challenge;
            flow.updatedAt = PersonaFile::now();
            m_recoveryManager.saveCalibrationFlowState(flow);
            assign(m_currentChallenge, std::optional<LocalCalibrationChallenge>(challenge));
            assign(m_showReceiptSlip, true);
            dismissError();
            finish();
        },
        this);
}

void IncubatorViewModel::submitAnswer(std::optional<int> selectedOption, std::optional<QString> customAnswer, Done done)
{
    if (m_isSubmittingAnswer || !m_currentChallenge) {
        if (done)
            done();
        return;
    }
    const LocalCalibrationChallenge challenge = *m_currentChallenge;
    assign(m_isSubmittingAnswer, true);
    beginTask();

    CalibrationFlowState flow;
    flow.phase = CalibrationPhase::analyzing;
    flow.challenge = challenge;
    flow.selectedOption = selectedOption;
    flow.customAnswer = customAnswer;
    flow.updatedAt = PersonaFile::now();
    m_recoveryManager.saveCalibrationFlowState(flow);

    auto finish = [this, done] {
        assign(m_isSubmittingAnswer, false);
        if (done)
            done();
        endTask();
    };
    // The slip closes after a failed answer; the "analyzing" flow stays for the next recovery.
    auto fail = [this, finish](const QString& message) {
        failRound("submitAnswer", message);
        dismissReceiptSlip();
        finish();
    };
    const std::optional<SkillModel> skill = SkillManager::shared().skill(QString::fromLatin1(calibrationSkillId));
    if (!skill) {
        fail(QString::fromUtf8(kSkillMissing));
        return;
    }
    const QString message = MessageBuilder::buildAnalysisUserMessage(m_profile, challenge, selectedOption, customAnswer,
                                                                     m_recordStore.loadAll());
    OrluneAPIClient::shared().executeSkill(
        skill->systemPrompt, message, ContextBehavior::noInput(), std::nullopt,
        [this, challenge, selectedOption, customAnswer, finish, fail](const ApiResult<QString>& reply) {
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

            applyProfile(award.profile);
            assign(m_kestrinResponse, std::optional<QString>(analysis.kestrinResponse));
            assign(m_challengesRemaining, m_recordStore.challengesRemainingToday());
            m_recoveryManager.clearCalibrationFlowState();
            if (award.levelUp.leveledUp) {
                performLevelUpCeremony();
                triggerProfiling(award.levelUp.newLevel);
            }
            dismissReceiptSlip();
            saveToCacheInternal();
            dismissError();
            finish();
        },
        this);
}

// ---------------------------------------------------------------------------------------------
// Profiling and recovery

void IncubatorViewModel::triggerProfiling(int level, int startRetryCount)
{
    beginTask();
    m_profiler->run(level, startRetryCount, [this](const ProfilingRunResult& result) {
        if (result.outcome == ProfilingRunResult::Outcome::updated && result.profile) {
            // Only the report fields are taken: the counters follow loadLocalData().
            m_profile.summary = result.profile->summary;
            m_profile.profileText = result.profile->profileText;
            m_profile.updatedAt = result.profile->updatedAt;
            assign(m_summary, m_profile.summary);
            Q_EMIT stateChanged();
        }
        endTask();
    });
}

void IncubatorViewModel::checkAndRecover(Done done)
{
    beginTask();
    auto profilingStep = [this, done] {
        const std::optional<ProfilingFlowState> flow = m_recoveryManager.loadProfilingFlowState();
        if (!flow) {
            if (m_profile.level > 0 && m_profile.profileText.isEmpty()) {
                FileLogger::shared().log(
                    QStringLiteral("[IncubatorViewModel] Fallback: Lv.%1 with empty profile, triggering profiling")
                        .arg(m_profile.level));
                QMetaObject::invokeMethod(
                    this, [this] { triggerProfiling(m_profile.level); }, Qt::QueuedConnection);
            }
        } else if (flow->phase == ProfilingPhase::pending || flow->phase == ProfilingPhase::running) {
            if (flow->retryCount < flow->maxRetries && flow->triggerLevel) {
                const int level = *flow->triggerLevel;
                const int retry = flow->retryCount;
                FileLogger::shared().log(
                    QStringLiteral("[IncubatorViewModel] Recovering profiling (phase=%1, retry=%2) at Lv.%3")
                        .arg(rawValue(flow->phase))
                        .arg(retry)
                        .arg(level));
                QMetaObject::invokeMethod(
                    this, [this, level, retry] { triggerProfiling(level, retry); }, Qt::QueuedConnection);
            }
        }
        if (done)
            done();
        endTask();
    };

    const std::optional<CalibrationFlowState> flow = m_recoveryManager.loadCalibrationFlowState();
    if (flow && flow->challenge && flow->phase == CalibrationPhase::challenging) {
        assign(m_currentChallenge, flow->challenge);
        assign(m_showReceiptSlip, true);
    } else if (flow && flow->challenge && flow->phase == CalibrationPhase::analyzing) {
        assign(m_currentChallenge, flow->challenge);
        submitAnswer(flow->selectedOption, flow->customAnswer, profilingStep);
        return;
    }
    profilingStep();
}

// ---------------------------------------------------------------------------------------------
// Ceremony and idle lines

void IncubatorViewModel::performLevelUpCeremony(Done done)
{
    beginTask();
    assign(m_isLevelingUp, true);
    assign(m_levelUpPhase, 1);
    QTimer::singleShot(ceremonyPhase1Ms, this, [this, done] {
        assign(m_levelUpPhase, 2);
        QTimer::singleShot(ceremonyPhase2Ms, this, [this, done] {
            assign(m_levelUpPhase, 3);
            QTimer::singleShot(ceremonyPhase3Ms, this, [this, done] {
                // Each level grows a new pattern, kept across launches.
                m_matrixModel.shuffleActivationOrder();
                m_matrixModel.saveActivationOrder();
                assign(m_levelUpPhase, 0);
                assign(m_isLevelingUp, false);
                Q_EMIT stateChanged();  // the active pixels follow the new order
                qCInfo(lcPersona).noquote() << ceremonyDone(m_level);
                if (done)
                    done();
                endTask();
            });
        });
    });
}

void IncubatorViewModel::startIdleTextCycle()
{
    stopIdleTextCycle();
    showNextIdleText();
    scheduleNextIdleText();
}

void IncubatorViewModel::stopIdleTextCycle()
{
    m_idleTextTimer.stop();
    m_typewriterTimer.stop();
    assign(m_isTypingIdle, false);
}

void IncubatorViewModel::showNextIdleText()
{
    const QStringList lines = L::Incubator::idleTexts(m_level);
    if (lines.isEmpty())
        return;
    startTypewriterEffect(lines.at(QRandomGenerator::global()->bounded(int(lines.size()))));
}

void IncubatorViewModel::startTypewriterEffect(const QString& text)
{
    m_typewriterTimer.stop();
    m_fullIdleText = text;
    m_idleBoundaries.clear();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    while (finder.toNextBoundary() > 0)
        m_idleBoundaries.append(finder.position());
    m_typewriterIndex = 0;
    assign(m_idleText, QString());
    assign(m_isTypingIdle, true);
    m_typewriterTimer.start();
}

void IncubatorViewModel::typewriterTick()
{
    if (m_typewriterIndex < m_idleBoundaries.size()) {
        assign(m_idleText, m_fullIdleText.left(m_idleBoundaries.at(m_typewriterIndex)));
        ++m_typewriterIndex;
        return;
    }
    m_typewriterTimer.stop();
    assign(m_isTypingIdle, false);
}

void IncubatorViewModel::scheduleNextIdleText()
{
    // Uniform over [8 s, 15 s], both ends included (a 53-bit fraction).
    constexpr quint64 steps = quint64(1) << 53;
    const double fraction = double(QRandomGenerator::global()->bounded(steps + 1)) / double(steps);
    const int interval = idleMinIntervalMs + int(fraction * (idleMaxIntervalMs - idleMinIntervalMs));
    m_idleTextTimer.start(interval);
}

// ---------------------------------------------------------------------------------------------
// Lifetime

void IncubatorViewModel::beginTask()
{
    ++m_tasks;
}

void IncubatorViewModel::endTask()
{
    --m_tasks;
    if (m_deleteWhenIdle && m_tasks <= 0)
        deleteLater();
}

void IncubatorViewModel::deleteWhenIdle()
{
    stopIdleTextCycle();
    stopObservingLLMNotifications();
    disconnect(m_manualProfiling);
    m_manualProfiling = {};
    setParent(nullptr);
    m_deleteWhenIdle = true;
    if (m_tasks <= 0)
        deleteLater();
}
