#pragma once

#include "persona/ASRCorpusStore.h"
#include "persona/CalibrationRecordStore.h"
#include "persona/KestrinProfiler.h"
#include "persona/KestrinTwinProfile.h"
#include "persona/KestrinTwinProfileStore.h"
#include "persona/RecoveryManager.h"

#include <QObject>
#include <QString>

#include <optional>

class Reprofiler;

// How the analysis of one calibration answer ended.
struct AnswerAnalysisResult {
    bool ok = false;
    QString error;  // !ok: the description shown to the user
    KestrinTwinProfile profile;  // ok: the profile as saved with the answer's points
    QString kestrinResponse;  // ok: the persona's reply
    LevelUpResult levelUp;  // ok: whether the answer raised the level
};

// The persona's server work that must finish whatever the pages do: fetching a calibration
// question, analysing an answer, the profiling runs and the debug page's on-demand re-profiling.
// The application owns it (one per process); the persona pages are views that are destroyed and
// rebuilt on every visit and on a language switch, so they start work here and show its state,
// and a rebuilt page finds a run that is still waiting instead of sending it again.
//
// The calibration round keeps its crash-safe flow file (calibration_flow.json): "challenging"
// while a question is open, "analyzing" while an answer waits, removed once it is analysed. A flow
// file that names an answer no one in this process is analysing was left by an earlier run of the
// application; the page's recovery analyses it again. Main thread only.
class PersonaFlows : public QObject {
    Q_OBJECT
public:
    static constexpr const char* calibrationSkillId = "internal-kestrin-calibration";
    static constexpr qint64 answerXP = KestrinTwinXP::calibrationAnswerXP;
    static constexpr int loggedReplyCharacters = 500;

    // The stores on their default files.
    explicit PersonaFlows(QObject* parent = nullptr);
    ~PersonaFlows() override;

    static PersonaFlows& shared();
    // Tests: a fresh instance stands for a fresh process (nullptr restores the default).
    static void setSharedOverride(PersonaFlows* flows);

    bool isFetchingQuestion() const { return m_fetchingQuestion; }
    bool isAnalysingAnswer() const { return m_analysing.has_value(); }
    // The question whose answer is being analysed.
    std::optional<LocalCalibrationChallenge> questionBeingAnalysed() const { return m_analysing; }

    // Asks the server for a question written from `profile`; stores it as the open question
    // ("challenging") and reports it through questionReady. Refused (false) while a question is
    // fetched or an answer analysed.
    bool fetchQuestion(const KestrinTwinProfile& profile);
    // Analyses an answer (an option, 0-based, or the user's own text): the flow file says
    // "analyzing" while it waits; then the points are awarded, the record stored and the flow file
    // removed; a level-up starts a profiling run. Refused (false) while another answer is analysed.
    bool analyseAnswer(const KestrinTwinProfile& profile, const LocalCalibrationChallenge& challenge,
                       std::optional<int> selectedOption, std::optional<QString> customAnswer);

    // The profiling runs; a stored profiling flow is only resumed while none runs here.
    KestrinProfiler& profiler() { return *m_profiler; }
    // The debug data page's re-profiling.
    Reprofiler& reprofiler() { return *m_reprofiler; }

Q_SIGNALS:
    void busyChanged();
    void questionReady(const LocalCalibrationChallenge& challenge);
    void questionFailed(const QString& error);
    void answerAnalysed(const AnswerAnalysisResult& result);

private:
    void setFetching(bool fetching);
    void finishAnswer(const AnswerAnalysisResult& result);

    KestrinTwinProfileStore m_profileStore;
    CalibrationRecordStore m_recordStore;
    ASRCorpusStore m_corpusStore;
    RecoveryManager m_recoveryManager;
    KestrinProfiler* m_profiler = nullptr;
    Reprofiler* m_reprofiler = nullptr;
    bool m_fetchingQuestion = false;
    std::optional<LocalCalibrationChallenge> m_analysing;
};
