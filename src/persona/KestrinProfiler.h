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

struct ProfilingRunResult {
    enum class Outcome {
        updated,  // saved, inputs marked consumed
        noSummary,  // nothing changed, no retry
        failed,  // retried by recovery
    };
    Outcome outcome = Outcome::failed;
    std::optional<KestrinTwinProfile> profile;  // updated: as saved
    QString error;
    int retryCount = 0;  // failed: attempts so far
};

// A waiting run is kept in profiling_flow.json so the persona page's recovery can resume it, until
// `maxRetries` failures drop it. Main thread only; runs may overlap.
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
    // `startRetryCount`: 0, or the stored count when resuming. `done` runs once, on the main thread.
    void run(int level, int startRetryCount, Done done = {});

    int runsInFlight() const { return m_inFlight; }

Q_SIGNALS:
    // After the run's `done`.
    void runFinished(const ProfilingRunResult& result);

private:
    void finish(const Done& done, const ProfilingRunResult& result);

    KestrinTwinProfileStore& m_profiles;
    ASRCorpusStore& m_corpus;
    CalibrationRecordStore& m_records;
    RecoveryManager& m_recovery;
    int m_inFlight = 0;
};
