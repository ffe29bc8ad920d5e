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

struct AnswerAnalysisResult {
    bool ok = false;
    QString error;  // !ok: shown to the user
    KestrinTwinProfile profile;  // ok: as saved with the answer's points
    QString kestrinResponse;  // ok
    LevelUpResult levelUp;  // ok
};

// Persona server work that must outlive the pages, which are rebuilt on every visit and language
// switch: a rebuilt page finds a pending request instead of sending it again.
//
// calibration_flow.json makes a round crash-safe ("challenging" while a question is open,
// "analyzing" while an answer waits). A flow no one here is analysing is from an earlier run, and
// the page's recovery analyses it again. Main thread only.
class PersonaFlows : public QObject {
    Q_OBJECT
public:
    static constexpr const char* calibrationSkillId = "internal-kestrin-calibration";
    static constexpr qint64 answerXP = KestrinTwinXP::calibrationAnswerXP;
    static constexpr int loggedReplyCharacters = 500;

    explicit PersonaFlows(QObject* parent = nullptr);
    ~PersonaFlows() override;

    static PersonaFlows& shared();

    bool isFetchingQuestion() const { return m_fetchingQuestion; }
    bool isAnalysingAnswer() const { return m_analysing.has_value(); }
    std::optional<LocalCalibrationChallenge> questionBeingAnalysed() const { return m_analysing; }

    // False while a question is fetched or an answer analysed.
    bool fetchQuestion(const KestrinTwinProfile& profile);
    // `selectedOption` is 0-based. A level-up starts a profiling run. False while another answer is
    // analysed.
    bool analyseAnswer(const KestrinTwinProfile& profile, const LocalCalibrationChallenge& challenge,
                       std::optional<int> selectedOption, std::optional<QString> customAnswer);

    // A stored profiling flow is only resumed while none runs here.
    KestrinProfiler& profiler() { return *m_profiler; }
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
    // Only read here: no frontmost application asked.
    ASRCorpusStore m_corpusStore{{}, nullptr};
    RecoveryManager m_recoveryManager;
    KestrinProfiler* m_profiler = nullptr;
    Reprofiler* m_reprofiler = nullptr;
    bool m_fetchingQuestion = false;
    std::optional<LocalCalibrationChallenge> m_analysing;
};
