#pragma once

#include "DebugDataViewModel.h"

#include <QWidget>

class RebuildingBlock;

// The developer page of the persona data as stored, with re-profiling. Fixed English texts.
class DebugDataPage : public QWidget {
    Q_OBJECT
public:
    DebugDataPage(Reprofiler& reprofiler, SkillManager& skills, PromptAnswerer& answerer, QWidget* parent = nullptr);
    DebugDataViewModel& viewModel() { return m_vm; }

    // The button's text for a status ("Re-Profile", "Profiling...", "Done", "Failed").
    static QString statusText(const DebugDataViewModel::ProfilingStatus& status);
    // Dates as "yyyy-MM-dd HH:mm:ss" in local time.
    static QString formatDate(const QDateTime& date);

protected:
    void showEvent(QShowEvent* e) override;

private:
    QWidget* buildHeader();
    void buildTabBar(class QVBoxLayout* layout);
    void buildContent(class QVBoxLayout* layout);
    QWidget* buildProfileView();
    QWidget* buildCalibrationView();
    QWidget* buildRecordDetail(const CalibrationRecord& record);

    DebugDataViewModel m_vm;
    RebuildingBlock* m_tabBar = nullptr;
    RebuildingBlock* m_content = nullptr;
    bool m_loaded = false;
};
