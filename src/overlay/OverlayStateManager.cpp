#include "core/SharedInstance.h"
#include "overlay/OverlayStateManager.h"

#include "overlay/OverlayColors.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace {}

OverlayStateManager& OverlayStateManager::shared()
{
    return SharedInstance<OverlayStateManager>::instance([] { return new OverlayStateManager; });
}

OverlayStateManager::OverlayStateManager(QObject* parent) : QObject(parent)
{
    qRegisterMetaType<std::optional<OverlayPhase>>();
}

OverlaySkillInfo OverlayStateManager::skillInfo(const std::optional<SkillModel>& skill)
{
    if (!skill)
        return {ModeColors::polishGreen(), std::nullopt};
    return {colorFromHex(skill->colorHex), skill->icon};
}

void OverlayStateManager::assignLater(std::optional<OverlayPhase> phase)
{
    QMetaObject::invokeMethod(
        this,
        [this, phase] {
            m_phase = phase;
            Q_EMIT phaseChanged(m_phase);
        },
        Qt::QueuedConnection);
}

void OverlayStateManager::setRecording(const std::optional<SkillModel>& skill)
{
    assignLater(OverlayPhase::recording(skillInfo(skill)));
}

void OverlayStateManager::setProcessing(const std::optional<SkillModel>& skill)
{
    assignLater(OverlayPhase::processing(skillInfo(skill)));
}

void OverlayStateManager::setCommitting(OverlayPhase::CommitType type)
{
    assignLater(OverlayPhase::committing(type));
}

void OverlayStateManager::setMemoSavedAndSynced()
{
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_phase && *m_phase == OverlayPhase::committing(OverlayPhase::CommitType::memoSaved)) {
                m_phase = OverlayPhase::committing(OverlayPhase::CommitType::memoSavedAndSynced);
                Q_EMIT phaseChanged(m_phase);
            }
        },
        Qt::QueuedConnection);
}

void OverlayStateManager::setLoginRequired()
{
    assignLater(OverlayPhase::loginRequired());
}

void OverlayStateManager::hide()
{
    assignLater(std::nullopt);
}
