#pragma once

#include "persona/ASRCorpusStore.h"
#include "persona/CalibrationRecordStore.h"
#include "persona/KestrinTwinProfile.h"
#include "persona/KestrinTwinProfileStore.h"
#include "persona/Reprofiler.h"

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
    Reprofiler* reprofiler = nullptr;  // PersonaFlows::shared().reprofiler()
};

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

    using Links = DebugDataLinks;

    explicit DebugDataViewModel(Links links = {}, QObject* parent = nullptr);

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
    Links m_links;
    Reprofiler& m_reprofiler;
    KestrinTwinProfileStore m_profileStore;
    CalibrationRecordStore m_recordStore;
    ASRCorpusStore m_corpusStore;
    KestrinTwinProfile m_profile;
    QList<CalibrationRecord> m_records;
    Tab m_tab = Tab::profile;
    std::optional<CalibrationRecord> m_selected;
};
