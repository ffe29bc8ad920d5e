#include "RecoveryManager.h"

#include "core/Log.h"
#include "persona/PersonaFile.h"
#include "persona/PersonaPaths.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>

namespace {
const QString kTag = QStringLiteral("[RecoveryManager] ");
const QString kCalibrationLabel = QStringLiteral("CalibrationFlowState");
const QString kProfilingLabel = QStringLiteral("ProfilingFlowState");

void clearState(const QString& path, const QString& label)
{
    if (!QFileInfo::exists(path))
        return;
    QFile f(path);
    if (!f.remove())
        qCWarning(lcPersona).noquote() << kTag + label + QStringLiteral(" 清除失败: ") + f.errorString();
}

template <typename T>
std::optional<T> loadState(const QString& path, const QString& label)
{
    const PersonaFile::ReadResult r = PersonaFile::readJson(path);
    if (r.state == PersonaFile::ReadState::missing)
        return std::nullopt;
    QString error = r.error;
    if (r.state == PersonaFile::ReadState::ok) {
        if (!r.doc.isObject())
            error = QStringLiteral("the file holds no JSON object");
        else if (auto state = T::fromJson(r.doc.object(), &error))
            return state;
    }
    // A half-open round that cannot be read is dropped, so the next visit starts clean.
    qCWarning(lcPersona).noquote() << kTag + label + QStringLiteral(" 反序列化失败，丢弃数据: ") + error;
    clearState(path, label);
    return std::nullopt;
}

template <typename T>
void saveState(const T& state, const QString& path, const QString& label)
{
    QString error;
    if (!PersonaFile::writeJson(path, QJsonDocument(state.toJson()), false, kTag.trimmed(), &error))
        qCWarning(lcPersona).noquote() << kTag + label + QStringLiteral(" 保存失败: ") + error;
}
}  // namespace

QString rawValue(CalibrationPhase v)
{
    switch (v) {
    case CalibrationPhase::idle: return QStringLiteral("idle");
    case CalibrationPhase::challenging: return QStringLiteral("challenging");
    case CalibrationPhase::analyzing: return QStringLiteral("analyzing");
    }
    return QStringLiteral("idle");
}

QString rawValue(ProfilingPhase v)
{
    switch (v) {
    case ProfilingPhase::idle: return QStringLiteral("idle");
    case ProfilingPhase::pending: return QStringLiteral("pending");
    case ProfilingPhase::running: return QStringLiteral("running");
    }
    return QStringLiteral("idle");
}

std::optional<CalibrationPhase> calibrationPhaseFromRaw(const QString& raw)
{
    for (auto v : {CalibrationPhase::idle, CalibrationPhase::challenging, CalibrationPhase::analyzing}) {
        if (rawValue(v) == raw)
            return v;
    }
    return std::nullopt;
}

std::optional<ProfilingPhase> profilingPhaseFromRaw(const QString& raw)
{
    for (auto v : {ProfilingPhase::idle, ProfilingPhase::pending, ProfilingPhase::running}) {
        if (rawValue(v) == raw)
            return v;
    }
    return std::nullopt;
}

QJsonObject CalibrationFlowState::toJson() const
{
    QJsonObject o;
    if (challenge)
        o.insert(QStringLiteral("challenge"), challenge->toJson());
    if (customAnswer)
        o.insert(QStringLiteral("customAnswer"), *customAnswer);
    o.insert(QStringLiteral("phase"), rawValue(phase));
    o.insert(QStringLiteral("retryCount"), retryCount);
    if (selectedOption)
        o.insert(QStringLiteral("selectedOption"), *selectedOption);
    o.insert(QStringLiteral("updatedAt"), PersonaFile::formatDate(updatedAt));
    return o;
}

std::optional<CalibrationFlowState> CalibrationFlowState::fromJson(const QJsonObject& o, QString* error)
{
    PersonaFile::Fields f(o);
    CalibrationFlowState s;
    if (auto c = f.optionalObject(QStringLiteral("challenge"))) {
        QString why;
        s.challenge = LocalCalibrationChallenge::fromJson(*c, &why);
        if (!s.challenge)
            f.fail(QStringLiteral("challenge: ") + why);
    }
    s.customAnswer = f.optionalString(QStringLiteral("customAnswer"));
    const QString phase = f.string(QStringLiteral("phase"));
    if (f.ok()) {
        if (auto p = calibrationPhaseFromRaw(phase))
            s.phase = *p;
        else
            f.fail(QStringLiteral("unknown phase \"%1\"").arg(phase));
    }
    s.retryCount = f.int32(QStringLiteral("retryCount"));
    s.selectedOption = f.optionalInt32(QStringLiteral("selectedOption"));
    s.updatedAt = f.date(QStringLiteral("updatedAt"));
    if (!f.ok()) {
        if (error)
            *error = f.error();
        return std::nullopt;
    }
    return s;
}

QJsonObject ProfilingFlowState::toJson() const
{
    QJsonObject o;
    if (corpusIds) {
        QJsonArray ids;
        for (const QUuid& id : *corpusIds)
            ids.append(PersonaFile::uuidText(id));
        o.insert(QStringLiteral("corpusIds"), ids);
    }
    o.insert(QStringLiteral("maxRetries"), maxRetries);
    o.insert(QStringLiteral("phase"), rawValue(phase));
    o.insert(QStringLiteral("retryCount"), retryCount);
    if (triggerLevel)
        o.insert(QStringLiteral("triggerLevel"), *triggerLevel);
    o.insert(QStringLiteral("updatedAt"), PersonaFile::formatDate(updatedAt));
    return o;
}

std::optional<ProfilingFlowState> ProfilingFlowState::fromJson(const QJsonObject& o, QString* error)
{
    PersonaFile::Fields f(o);
    ProfilingFlowState s;
    s.corpusIds = f.optionalUuidList(QStringLiteral("corpusIds"));
    s.maxRetries = f.int32(QStringLiteral("maxRetries"));
    const QString phase = f.string(QStringLiteral("phase"));
    if (f.ok()) {
        if (auto p = profilingPhaseFromRaw(phase))
            s.phase = *p;
        else
            f.fail(QStringLiteral("unknown phase \"%1\"").arg(phase));
    }
    s.retryCount = f.int32(QStringLiteral("retryCount"));
    s.triggerLevel = f.optionalInt32(QStringLiteral("triggerLevel"));
    s.updatedAt = f.date(QStringLiteral("updatedAt"));
    if (!f.ok()) {
        if (error)
            *error = f.error();
        return std::nullopt;
    }
    return s;
}

RecoveryManager::RecoveryManager(const QString& basePath)
    : m_basePath(basePath.isEmpty() ? PersonaPaths::folder() : basePath)
{}

static QString inFolder(const QString& base, const char* name)
{
    return base + QLatin1Char('/') + QLatin1String(name);
}

std::optional<CalibrationFlowState> RecoveryManager::loadCalibrationFlowState()
{
    return loadState<CalibrationFlowState>(inFolder(m_basePath, PersonaPaths::calibrationFlowFileName),
                                           kCalibrationLabel);
}

void RecoveryManager::saveCalibrationFlowState(const CalibrationFlowState& state)
{
    saveState(state, inFolder(m_basePath, PersonaPaths::calibrationFlowFileName), kCalibrationLabel);
}

void RecoveryManager::clearCalibrationFlowState()
{
    clearState(inFolder(m_basePath, PersonaPaths::calibrationFlowFileName), kCalibrationLabel);
}

std::optional<ProfilingFlowState> RecoveryManager::loadProfilingFlowState()
{
    return loadState<ProfilingFlowState>(inFolder(m_basePath, PersonaPaths::profilingFlowFileName), kProfilingLabel);
}

void RecoveryManager::saveProfilingFlowState(const ProfilingFlowState& state)
{
    saveState(state, inFolder(m_basePath, PersonaPaths::profilingFlowFileName), kProfilingLabel);
}

void RecoveryManager::clearProfilingFlowState()
{
    clearState(inFolder(m_basePath, PersonaPaths::profilingFlowFileName), kProfilingLabel);
}
