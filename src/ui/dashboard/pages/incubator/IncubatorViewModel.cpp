#include "IncubatorViewModel.h"

#include "core/FileLogger.h"
#include "core/Log.h"
#include "core/NotificationCenter.h"
#include "persona/PersonaText.h"
#include "core/UserDefaults.h"
#include "strings/L.h"

#include <QDebug>
#include <QRandomGenerator>
#include <QTextBoundaryFinder>

#include <utility>

namespace {
QString ceremonyDone(int level)
{
    return QStringLiteral("[IncubatorViewModel] 🎉 Level-up ceremony completed (Lv.%1)").arg(level);
}
}  // namespace

IncubatorViewModel::IncubatorViewModel(PersonaFlows& flows, FileLogger& log, UserDefaults& defaults, QObject* parent)
    : QObject(parent), m_profile(KestrinTwinProfile::initial()), m_flows(flows), m_log(log), m_defaults(defaults)
{
    m_idleTextTimer.setSingleShot(true);
    connect(&m_idleTextTimer, &QTimer::timeout, this, [this] {
        showNextIdleText();
        scheduleNextIdleText();
    });
    m_typewriterTimer.setInterval(typewriterIntervalMs);
    m_typewriterTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_typewriterTimer, &QTimer::timeout, this, &IncubatorViewModel::typewriterTick);

    // The round's server work runs in the application's persona flows; a page built while a
    // question loads or an answer is analysed shows that state and gets the outcome.
    m_isLoadingChallenge = m_flows.isFetchingQuestion();
    m_isSubmittingAnswer = m_flows.isAnalysingAnswer();
    connect(&m_flows, &PersonaFlows::busyChanged, this, [this] {
        assign(m_isLoadingChallenge, m_flows.isFetchingQuestion());
        assign(m_isSubmittingAnswer, m_flows.isAnalysingAnswer());
    });
    connect(&m_flows, &PersonaFlows::questionReady, this, &IncubatorViewModel::onQuestionReady);
    connect(&m_flows, &PersonaFlows::questionFailed, this, &IncubatorViewModel::onQuestionFailed);
    connect(&m_flows, &PersonaFlows::answerAnalysed, this, &IncubatorViewModel::onAnswerAnalysed);
    connect(&m_flows.profiler(), &KestrinProfiler::runFinished, this, &IncubatorViewModel::onProfilingFinished);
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
    {
        UserDefaults::Batch batch(m_defaults);
        m_defaults.set(QString::fromLatin1(levelKey), qlonglong(m_level));
        m_defaults.set(QString::fromLatin1(totalXPKey), qlonglong(m_totalXP));
        m_defaults.set(QString::fromLatin1(currentLevelXPKey), qlonglong(m_currentLevelXP));
        m_defaults.set(QString::fromLatin1(challengesRemainingKey), qlonglong(m_challengesRemaining));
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

void IncubatorViewModel::failRound(const QString& message)
{
    assign(m_isError, true);
    assign(m_errorMessage, std::optional<QString>(message));
}

void IncubatorViewModel::callWaiters(QList<Done>& waiters)
{
    const QList<Done> due = std::exchange(waiters, {});
    for (const Done& done : due)
        if (done)
            done();
}

void IncubatorViewModel::startCalibration(Done done)
{
    if (m_isLoadingChallenge || m_isSubmittingAnswer || !hasCompletedProfiling()) {
        if (done)
            done();
        return;
    }
    // Waiting before the call: a failure found at once is reported from inside it.
    m_questionWaiters.append(done);
    if (!m_flows.fetchQuestion(m_profile)) {
        m_questionWaiters.removeLast();
        if (done)
            done();
    }
}

void IncubatorViewModel::onQuestionReady(const LocalCalibrationChallenge& challenge)
{
    assign(m_currentChallenge, std::optional<LocalCalibrationChallenge>(challenge));
    assign(m_showReceiptSlip, true);
    dismissError();
    callWaiters(m_questionWaiters);
}

void IncubatorViewModel::onQuestionFailed(const QString& error)
{
    failRound(error);
    callWaiters(m_questionWaiters);
}

void IncubatorViewModel::submitAnswer(std::optional<int> selectedOption, std::optional<QString> customAnswer, Done done)
{
    if (m_isSubmittingAnswer || !m_currentChallenge) {
        if (done)
            done();
        return;
    }
    m_answerWaiters.append(done);
    if (!m_flows.analyseAnswer(m_profile, *m_currentChallenge, selectedOption, customAnswer)) {
        m_answerWaiters.removeLast();
        if (done)
            done();
    }
}

void IncubatorViewModel::onAnswerAnalysed(const AnswerAnalysisResult& result)
{
    if (!result.ok) {
        // The slip closes after a failed answer; the "analyzing" flow stays for the next recovery.
        failRound(result.error);
        dismissReceiptSlip();
        callWaiters(m_answerWaiters);
        return;
    }
    applyProfile(result.profile);
    assign(m_kestrinResponse, std::optional<QString>(result.kestrinResponse));
    assign(m_challengesRemaining, m_recordStore.challengesRemainingToday());
    if (result.levelUp.leveledUp)
        performLevelUpCeremony();  // the flows start the profiling run
    dismissReceiptSlip();
    saveToCacheInternal();
    dismissError();
    callWaiters(m_answerWaiters);
}

// ---------------------------------------------------------------------------------------------
// Profiling and recovery

void IncubatorViewModel::triggerProfiling(int level, int startRetryCount)
{
    m_flows.profiler().run(level, startRetryCount);
}

void IncubatorViewModel::onProfilingFinished(const ProfilingRunResult& result)
{
    if (result.outcome != ProfilingRunResult::Outcome::updated || !result.profile)
        return;
    // Only the report fields are taken: the counters follow loadLocalData().
    m_profile.summary = result.profile->summary;
    m_profile.profileText = result.profile->profileText;
    m_profile.updatedAt = result.profile->updatedAt;
    assign(m_summary, m_profile.summary);
    Q_EMIT stateChanged();
}

void IncubatorViewModel::checkAndRecover(Done done)
{
    auto profilingStep = [this, done] {
        const std::optional<ProfilingFlowState> flow = m_recoveryManager.loadProfilingFlowState();
        if (m_flows.profiler().runsInFlight() > 0) {
            // A run of this process owns the stored flow (or will write the missing report).
            qCInfo(lcPersona).noquote() << "[IncubatorViewModel] Profiling already running, nothing to recover";
        } else if (!flow) {
            if (m_profile.level > 0 && m_profile.profileText.isEmpty()) {
                m_log.log(
                    QStringLiteral("[IncubatorViewModel] Fallback: Lv.%1 with empty profile, triggering profiling")
                        .arg(m_profile.level));
                QMetaObject::invokeMethod(
                    this, [this] { triggerProfiling(m_profile.level); }, Qt::QueuedConnection);
            }
        } else if (flow->phase == ProfilingPhase::pending || flow->phase == ProfilingPhase::running) {
            if (flow->retryCount < flow->maxRetries && flow->triggerLevel) {
                const int level = *flow->triggerLevel;
                const int retry = flow->retryCount;
                m_log.log(QStringLiteral("[IncubatorViewModel] Recovering profiling (phase=%1, retry=%2) at Lv.%3")
                              .arg(rawValue(flow->phase))
                              .arg(retry)
                              .arg(level));
                QMetaObject::invokeMethod(
                    this, [this, level, retry] { triggerProfiling(level, retry); }, Qt::QueuedConnection);
            }
        }
        if (done)
            done();
    };

    const std::optional<CalibrationFlowState> flow = m_recoveryManager.loadCalibrationFlowState();
    if (flow && flow->challenge && flow->phase == CalibrationPhase::challenging) {
        assign(m_currentChallenge, flow->challenge);
        assign(m_showReceiptSlip, true);
    } else if (flow && flow->challenge && flow->phase == CalibrationPhase::analyzing) {
        assign(m_currentChallenge, flow->challenge);
        if (m_flows.isAnalysingAnswer()) {
            // The answer is being analysed in this process (the page was rebuilt meanwhile): wait
            // for that analysis instead of sending the answer a second time.
            m_answerWaiters.append(profilingStep);
            return;
        }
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
    // The flows' runs go on without this view model; what waited for them here was the page's.
    disconnect(&m_flows, nullptr, this, nullptr);
    disconnect(&m_flows.profiler(), nullptr, this, nullptr);
    m_questionWaiters.clear();
    m_answerWaiters.clear();
    stopIdleTextCycle();
    stopObservingLLMNotifications();
    disconnect(m_manualProfiling);
    m_manualProfiling = {};
    setParent(nullptr);
    m_deleteWhenIdle = true;
    if (m_tasks <= 0)
        deleteLater();
}
