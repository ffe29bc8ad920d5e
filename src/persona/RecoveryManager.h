#pragma once

#include "persona/CalibrationRecordStore.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

enum class CalibrationPhase { idle, challenging, analyzing };
enum class ProfilingPhase { idle, pending, running };

QString rawValue(CalibrationPhase v);
QString rawValue(ProfilingPhase v);
std::optional<CalibrationPhase> calibrationPhaseFromRaw(const QString& raw);
std::optional<ProfilingPhase> profilingPhaseFromRaw(const QString& raw);

struct CalibrationFlowState {
    CalibrationPhase phase = CalibrationPhase::idle;
    std::optional<LocalCalibrationChallenge> challenge;
    std::optional<int> selectedOption;
    std::optional<QString> customAnswer;
    int retryCount = 0;
    QDateTime updatedAt;

    QJsonObject toJson() const;
    static std::optional<CalibrationFlowState> fromJson(const QJsonObject& o, QString* error = nullptr);
    bool operator==(const CalibrationFlowState&) const = default;
};

struct ProfilingFlowState {
    ProfilingPhase phase = ProfilingPhase::idle;
    std::optional<int> triggerLevel;
    std::optional<QList<QUuid>> corpusIds;
    int retryCount = 0;
    int maxRetries = 0;
    QDateTime updatedAt;

    QJsonObject toJson() const;
    static std::optional<ProfilingFlowState> fromJson(const QJsonObject& o, QString* error = nullptr);
    bool operator==(const ProfilingFlowState&) const = default;
};

// An undecodable flow file is deleted, so the next visit starts clean. Save and clear only log
// their failures.
class RecoveryManager {
public:
    // Empty path: PersonaPaths::folder().
    explicit RecoveryManager(const QString& basePath = {});
    virtual ~RecoveryManager() = default;

    QString basePath() const { return m_basePath; }

    virtual std::optional<CalibrationFlowState> loadCalibrationFlowState();
    virtual void saveCalibrationFlowState(const CalibrationFlowState& state);
    virtual void clearCalibrationFlowState();
    virtual std::optional<ProfilingFlowState> loadProfilingFlowState();
    virtual void saveProfilingFlowState(const ProfilingFlowState& state);
    virtual void clearProfilingFlowState();

private:
    QString m_basePath;
};
