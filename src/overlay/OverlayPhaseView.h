#pragma once

#include "overlay/OverlayPhase.h"

#include <QLabel>

#include <optional>

class OverlayStateManager;

// The panel's plain content: the current phase as one line of text in a rounded box. Stands in
// until the capsule view replaces it through OverlayWindowManager::setContentFactory.
class OverlayPhaseView : public QLabel {
    Q_OBJECT
public:
    explicit OverlayPhaseView(OverlayStateManager& state, QWidget* parent = nullptr);

    // The text shown for a phase (empty for no phase).
    static QString textFor(const std::optional<OverlayPhase>& phase);

private:
    void showPhase(const std::optional<OverlayPhase>& phase);
};
