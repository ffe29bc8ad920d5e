#pragma once

#include "persona/ASRCorpusStore.h"
#include "persona/CalibrationRecordStore.h"
#include "persona/KestrinTwinProfile.h"
#include "persona/KestrinTwinProfileStore.h"

#include <QObject>
#include <QString>

#include <optional>

class OrluneAPIClient;
class SkillManager;

// What the debug data page reads and calls; every member has a default.
struct DebugDataLinks {
    QString profilePath;  // empty: the persona's default files
    QString recordsPath;
    QString corpusPath;
    SkillManager* skills = nullptr;  // SkillManager::shared()
    OrluneAPIClient* client = nullptr;  // OrluneAPIClient::shared()
};

// The debug data page's state: the persona profile and calibration records as stored, and the
// on-demand re-profiling run. Main thread only.
class DebugDataViewModel : public QObject {
    Q_OBJECT
public:
    enum class Tab { profile, calibration };
    struct ProfilingStatus {
        enum class Kind { idle, running, success, error } kind = Kind::idle;
        QString error;
        bool operator==(const ProfilingStatus&) const = default;
    };

    static constexpr const char* kInitialProfilingSkill = "internal-kestrin-initial-profiling";
    static constexpr const char* kProfilingSkill = "internal-kestrin-profiling";
    // How long "Done" and "Failed" stay before the button is usable again.
    static constexpr int kSuccessHoldMs = 3000;
    static constexpr int kFailureHoldMs = 5000;

    using Links = DebugDataLinks;

    explicit DebugDataViewModel(Links links = {}, QObject* parent = nullptr);

    const KestrinTwinProfile& profile() const { return m_profile; }
    const QList<CalibrationRecord>& records() const { return m_records; }
    Tab selectedTab() const { return m_tab; }
    void setSelectedTab(Tab tab);
    const std::optional<CalibrationRecord>& selectedRecord() const { return m_selected; }
    void selectRecord(const CalibrationRecord& record);
    bool isProfilingRunning() const { return m_running; }
    ProfilingStatus profilingStatus() const { return m_status; }

    void loadData();
    void runProfiling();
    // The skill a run uses for a profile at `level` with `profileText`.
    static QString profilingSkillFor(int level, const QString& profileText);
    // Tests: shorter closing holds.
    void setHoldTimes(int successMs, int failureMs);

Q_SIGNALS:
    void dataChanged();
    void selectionChanged();
    void profilingChanged();

private:
    void setStatus(ProfilingStatus::Kind kind, const QString& error = {});
    void finishSuccess();
    void finishFailure(const QString& description);

    Links m_links;
    KestrinTwinProfileStore m_profileStore;
    CalibrationRecordStore m_recordStore;
    ASRCorpusStore m_corpusStore;
    KestrinTwinProfile m_profile;
    QList<CalibrationRecord> m_records;
    Tab m_tab = Tab::profile;
    std::optional<CalibrationRecord> m_selected;
    bool m_running = false;
    ProfilingStatus m_status;
    int m_successHoldMs = kSuccessHoldMs;
    int m_failureHoldMs = kFailureHoldMs;
};
