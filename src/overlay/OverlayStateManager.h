#pragma once

#include "overlay/OverlayPhase.h"
#include "skills/SkillModel.h"

#include <QObject>

#include <optional>

// Every setter applies its change from the event loop, even on the main thread, so the new phase
// shows after the caller's current work and setters apply in call order. `phaseChanged` is
// emitted on every assignment, also of an unchanged value.
class OverlayStateManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(std::optional<OverlayPhase> phase READ phase NOTIFY phaseChanged)
public:
    static OverlayStateManager& shared();

    explicit OverlayStateManager(QObject* parent = nullptr);

    std::optional<OverlayPhase> phase() const { return m_phase; }

    // Plain polishing (none) is green without emoji.
    static OverlaySkillInfo skillInfo(const std::optional<SkillModel>& skill);

    void setRecording(const std::optional<SkillModel>& skill);
    void setProcessing(const std::optional<SkillModel>& skill);
    void setCommitting(OverlayPhase::CommitType type);
    // A late call is a no-op.
    void setMemoSavedAndSynced();
    void setLoginRequired();
    void hide();

Q_SIGNALS:
    void phaseChanged(const std::optional<OverlayPhase>& phase);

private:
    void assignLater(std::optional<OverlayPhase> phase);

    std::optional<OverlayPhase> m_phase;
};
