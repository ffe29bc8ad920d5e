#pragma once

#include "persona/CalibrationRecordStore.h"
#include "persona/KestrinMatrixModel.h"
#include "persona/KestrinTwinProfile.h"
#include "persona/KestrinTwinProfileStore.h"
#include "persona/PersonaFlows.h"
#include "persona/RecoveryManager.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantMap>

#include <functional>
#include <optional>

class FileLogger;
class UserDefaults;

// The state behind the persona page. Calibration and profiling run in the application's
// PersonaFlows, so they outlive the page. Main thread only; every `done` is called once, when the
// server work has finished.
class IncubatorViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(int level READ level NOTIFY stateChanged)
    Q_PROPERTY(qint64 totalXP READ totalXP NOTIFY stateChanged)
    Q_PROPERTY(qint64 currentLevelXP READ currentLevelXP NOTIFY stateChanged)
    Q_PROPERTY(QString summary READ summary NOTIFY stateChanged)
    Q_PROPERTY(int challengesRemaining READ challengesRemaining NOTIFY stateChanged)
    Q_PROPERTY(bool isLoadingChallenge READ isLoadingChallenge NOTIFY stateChanged)
    Q_PROPERTY(bool isSubmittingAnswer READ isSubmittingAnswer NOTIFY stateChanged)
    Q_PROPERTY(bool showReceiptSlip READ showReceiptSlip WRITE setShowReceiptSlip NOTIFY stateChanged)
    Q_PROPERTY(QString idleText READ idleText NOTIFY stateChanged)
    Q_PROPERTY(bool isTypingIdle READ isTypingIdle NOTIFY stateChanged)
    Q_PROPERTY(bool isLevelingUp READ isLevelingUp NOTIFY stateChanged)
    Q_PROPERTY(int levelUpPhase READ levelUpPhase NOTIFY stateChanged)
    Q_PROPERTY(bool isError READ isError NOTIFY stateChanged)
    Q_PROPERTY(bool hasCompletedProfiling READ hasCompletedProfiling NOTIFY stateChanged)
public:
    static constexpr const char* calibrationSkillId = PersonaFlows::calibrationSkillId;
    static constexpr qint64 answerXP = PersonaFlows::answerXP;
    static constexpr int ceremonyPhase1Ms = 500;
    static constexpr int ceremonyPhase2Ms = 300;
    static constexpr int ceremonyPhase3Ms = 500;
    static constexpr int idleMinIntervalMs = 8000;
    static constexpr int idleMaxIntervalMs = 15000;
    static constexpr int typewriterIntervalMs = 50;
    static constexpr int loggedReplyCharacters = 500;
    // Written for other readers, never read back.
    static constexpr const char* levelKey = "kestrinTwin.level";
    static constexpr const char* totalXPKey = "kestrinTwin.totalXP";
    static constexpr const char* currentLevelXPKey = "kestrinTwin.currentLevelXP";
    static constexpr const char* challengesRemainingKey = "kestrinTwin.challengesRemaining";

    using Done = std::function<void()>;

    // Nothing is read from the stores until loadLocalData().
    IncubatorViewModel(PersonaFlows& flows, FileLogger& log, UserDefaults& defaults, QObject* parent = nullptr);
    ~IncubatorViewModel() override;

    int level() const { return m_level; }
    qint64 totalXP() const { return m_totalXP; }
    qint64 currentLevelXP() const { return m_currentLevelXP; }
    QString summary() const { return m_summary; }
    int challengesRemaining() const { return m_challengesRemaining; }
    std::optional<LocalCalibrationChallenge> currentChallenge() const { return m_currentChallenge; }
    bool isLoadingChallenge() const { return m_isLoadingChallenge; }
    bool isSubmittingAnswer() const { return m_isSubmittingAnswer; }
    std::optional<QString> kestrinResponse() const { return m_kestrinResponse; }
    bool showReceiptSlip() const { return m_showReceiptSlip; }
    QString idleText() const { return m_idleText; }
    bool isTypingIdle() const { return m_isTypingIdle; }
    bool isLevelingUp() const { return m_isLevelingUp; }
    int levelUpPhase() const { return m_levelUpPhase; }
    bool isError() const { return m_isError; }
    std::optional<QString> errorMessage() const { return m_errorMessage; }
    const KestrinTwinProfile& profile() const { return m_profile; }
    // The profile text holds more than white space.
    bool hasCompletedProfiling() const;

    const KestrinMatrixModel& matrixModel() const { return m_matrixModel; }
    KestrinProfiler& profiler() { return m_flows.profiler(); }

    void dismissError();
    void clearKestrinResponse();
    void setShowReceiptSlip(bool show);
    void dismissReceiptSlip();

    void loadLocalData();
    void startObservingLLMNotifications();
    void stopObservingLLMNotifications();

    // Refused while a question loads or an answer is analysed, so a second answer is never dropped.
    void startCalibration(Done done = {});
    // `selectedOption` is 0-based.
    void submitAnswer(std::optional<int> selectedOption, std::optional<QString> customAnswer, Done done = {});
    // Resumes what an earlier run left open (the flow files); `done` once its answer is analysed.
    void checkAndRecover(Done done = {});
    void performLevelUpCeremony(Done done = {});
    void startIdleTextCycle();
    void stopIdleTextCycle();

    // The view model outlives the page until its server work has finished.
    void deleteWhenIdle();

Q_SIGNALS:
    void stateChanged();

private:
    template <typename T>
    void assign(T& field, const T& value);
    void saveToCacheInternal();
    void applyProfile(const KestrinTwinProfile& profile);
    void failRound(const QString& message);
    static void callWaiters(QList<Done>& waiters);
    void onQuestionReady(const LocalCalibrationChallenge& challenge);
    void onQuestionFailed(const QString& error);
    void onAnswerAnalysed(const AnswerAnalysisResult& result);
    void onProfilingFinished(const ProfilingRunResult& result);
    void triggerProfiling(int level, int startRetryCount = 0);
    void handleNotification(const QString& name, const QVariantMap& userInfo);
    void showNextIdleText();
    void startTypewriterEffect(const QString& text);
    void typewriterTick();
    void scheduleNextIdleText();
    void beginTask();
    void endTask();

    int m_level = 1;
    qint64 m_totalXP = 0;
    qint64 m_currentLevelXP = 0;
    QString m_summary;
    int m_challengesRemaining = 0;
    std::optional<LocalCalibrationChallenge> m_currentChallenge;
    bool m_isLoadingChallenge = false;
    bool m_isSubmittingAnswer = false;
    std::optional<QString> m_kestrinResponse;
    bool m_showReceiptSlip = false;
    QString m_idleText;
    bool m_isTypingIdle = false;
    bool m_isLevelingUp = false;
    int m_levelUpPhase = 0;
    bool m_isError = false;
    std::optional<QString> m_errorMessage;
    KestrinTwinProfile m_profile;

    KestrinMatrixModel m_matrixModel;
    KestrinTwinProfileStore m_profileStore;
    CalibrationRecordStore m_recordStore;
    RecoveryManager m_recoveryManager;
    PersonaFlows& m_flows;
    FileLogger& m_log;
    UserDefaults& m_defaults;
    QList<Done> m_questionWaiters;
    QList<Done> m_answerWaiters;

    QTimer m_idleTextTimer;
    QTimer m_typewriterTimer;
    QString m_fullIdleText;
    QList<qsizetype> m_idleBoundaries;  // user-perceived character ends
    int m_typewriterIndex = 0;

    QMetaObject::Connection m_statusRefresh;
    QMetaObject::Connection m_manualProfiling;

    int m_tasks = 0;
    bool m_deleteWhenIdle = false;
};
