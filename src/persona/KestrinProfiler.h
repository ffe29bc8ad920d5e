#pragma once

#include "persona/KestrinTwinProfile.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class ASRCorpusStore;
class CalibrationRecordStore;
class KestrinTwinProfileStore;
class RecoveryManager;

// How one profiling run ended.
struct ProfilingRunResult {
    enum class Outcome {
        updated,  // the report and its summary are saved, the inputs marked consumed
        noSummary,  // the reply held no usable summary object: nothing changed, no retry
        failed,  // skill missing, request failed or profile not saved: retried by recovery
    };
    Outcome outcome = Outcome::failed;
    std::optional<KestrinTwinProfile> profile;  // updated: the profile as saved
    QString error;  // failed: what went wrong
    int retryCount = 0;  // failed: the attempts counted so far
};

// Builds the persona report: sends the previous report, the corpus entries and calibration
// records not yet consumed and the level to the profiling skill, stores the reply as the profile
// text and its closing {"summary": …} as the summary, and marks the inputs consumed at the run's
// level. The run is written to profiling_flow.json while it waits, so an interrupted or failed run
// can be resumed (by the recovery on the next visit of the persona page); after `maxRetries` failed attempts the
// flow is dropped.
//
// The profile is re-read from its store before the report is applied, so experience points saved
// by dictations meanwhile are kept. Main thread only; several runs may be in flight at once.
class KestrinProfiler : public QObject {
    Q_OBJECT
public:
    static constexpr int maxRetries = 3;
    static constexpr const char* initialSkillId = "internal-kestrin-initial-profiling";
    static constexpr const char* skillId = "internal-kestrin-profiling";
    static constexpr int loggedReplyCharacters = 500;

    KestrinProfiler(KestrinTwinProfileStore& profiles, ASRCorpusStore& corpus, CalibrationRecordStore& records,
                    RecoveryManager& recovery, QObject* parent = nullptr);

    // The first report (level 1, no report text yet, not trimmed) has its own skill.
    static QString skillIdFor(int level, const QString& profileText);

    using Done = std::function<void(const ProfilingRunResult&)>;
    // One run at `level`. `startRetryCount` is 0 for a new run and the stored count when resuming
    // a stored flow. `done` is called once, on the main thread.
    void run(int level, int startRetryCount, Done done = {});

    int runsInFlight() const { return m_inFlight; }

Q_SIGNALS:
    // Every run's end, after its `done`.
    void runFinished(const ProfilingRunResult& result);

private:
    void finish(const Done& done, const ProfilingRunResult& result);

    KestrinTwinProfileStore& m_profiles;
    ASRCorpusStore& m_corpus;
    CalibrationRecordStore& m_records;
    RecoveryManager& m_recovery;
    int m_inFlight = 0;
};
