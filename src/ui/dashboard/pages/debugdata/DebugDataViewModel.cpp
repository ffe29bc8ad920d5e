#include "DebugDataViewModel.h"

DebugDataViewModel::DebugDataViewModel(Reprofiler& reprofiler, SkillManager& skills, PromptAnswerer& answerer,
                                       QObject* parent)
    : QObject(parent),
      m_reprofiler(reprofiler),
      m_skills(skills),
      m_answerer(answerer),
      m_profile(KestrinTwinProfile::initial())
{
    connect(&m_reprofiler, &Reprofiler::statusChanged, this, &DebugDataViewModel::profilingChanged);
    // The run saved while this page may not be the one that started it: show what it stored.
    connect(&m_reprofiler, &Reprofiler::succeeded, this, &DebugDataViewModel::loadData);
}

void DebugDataViewModel::setSelectedTab(Tab tab)
{
    if (tab == m_tab)
        return;
    m_tab = tab;
    Q_EMIT selectionChanged();
}

void DebugDataViewModel::selectRecord(const CalibrationRecord& record)
{
    m_selected = record;  // a copy: a reload keeps what was chosen
    Q_EMIT selectionChanged();
}

void DebugDataViewModel::loadData()
{
    m_profile = m_profileStore.load();
    m_records = m_recordStore.loadAll();
    Q_EMIT dataChanged();
}

QString DebugDataViewModel::profilingSkillFor(int level, const QString& profileText)
{
    return Reprofiler::skillIdFor(level, profileText);
}

void DebugDataViewModel::setHoldTimes(int successMs, int failureMs)
{
    m_reprofiler.setHoldTimes(successMs, failureMs);
}

void DebugDataViewModel::runProfiling()
{
    Reprofiler::Inputs inputs;
    inputs.profile = m_profile;
    m_reprofiler.run(inputs, m_skills, m_answerer);
}
