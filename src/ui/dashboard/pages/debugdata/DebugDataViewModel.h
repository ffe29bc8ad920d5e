#pragma once

#include "persona/CalibrationRecordStore.h"
#include "persona/KestrinTwinProfile.h"
#include "persona/KestrinTwinProfileStore.h"
#include "persona/Reprofiler.h"

#include <QObject>
#include <QString>

#include <optional>

class PromptAnswerer;
class SkillManager;

// The debug data page's state: the persona profile and calibration records as stored, and the
// state of the on-demand re-profiling. The run itself belongs to the application (Reprofiler), so
// a page that is left while it waits still gets it saved, and a page built meanwhile shows it.
// Main thread only.
class DebugDataViewModel : public QObject {
    Q_OBJECT
public:
    enum class Tab { profile, calibration };
    using ProfilingStatus = Reprofiler::Status;

    static constexpr const char* kInitialProfilingSkill = Reprofiler::initialSkillId;
    static constexpr const char* kProfilingSkill = Reprofiler::skillId;

    // The runs go to `reprofiler`, with `skills` and `client`.
    DebugDataViewModel(Reprofiler& reprofiler, SkillManager& skills, PromptAnswerer& answerer,
                       QObject* parent = nullptr);

    const KestrinTwinProfile& profile() const { return m_profile; }
    const QList<CalibrationRecord>& records() const { return m_records; }
    Tab selectedTab() const { return m_tab; }
    void setSelectedTab(Tab tab);
    const std::optional<CalibrationRecord>& selectedRecord() const { return m_selected; }
    void selectRecord(const CalibrationRecord& record);
    bool isProfilingRunning() const { return m_reprofiler.isRunning(); }
    ProfilingStatus profilingStatus() const { return m_reprofiler.status(); }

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
    Reprofiler& m_reprofiler;
    SkillManager& m_skills;
    PromptAnswerer& m_answerer;
    KestrinTwinProfileStore m_profileStore;
    CalibrationRecordStore m_recordStore;
    KestrinTwinProfile m_profile;
    QList<CalibrationRecord> m_records;
    Tab m_tab = Tab::profile;
    std::optional<CalibrationRecord> m_selected;
};
