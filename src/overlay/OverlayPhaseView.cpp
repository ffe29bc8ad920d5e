#include "overlay/OverlayPhaseView.h"

#include "overlay/OverlayStateManager.h"
#include "strings/L.h"

OverlayPhaseView::OverlayPhaseView(OverlayStateManager& state, QWidget* parent) : QLabel(parent)
{
    setAlignment(Qt::AlignCenter);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setStyleSheet(QStringLiteral(
        "QLabel { background: rgba(20, 20, 20, 220); color: white; border-radius: 18px;"
        " padding: 8px 22px; font-size: 14px; }"));
    showPhase(state.phase());
    connect(&state, &OverlayStateManager::phaseChanged, this, &OverlayPhaseView::showPhase);
}

QString OverlayPhaseView::textFor(const std::optional<OverlayPhase>& phase)
{
    if (!phase)
        return {};
    switch (phase->kind) {
    case OverlayPhase::Kind::recording:
        return phase->skill.emoji && !phase->skill.emoji->isEmpty()
                   ? *phase->skill.emoji + QLatin1Char(' ') + L::Overlay::listening()
                   : L::Overlay::listening();
    case OverlayPhase::Kind::processing:
        return L::Overlay::thinking();
    case OverlayPhase::Kind::committing:
        switch (phase->commitType) {
        case OverlayPhase::CommitType::textInput:
            return L::Overlay::badgePolished();
        case OverlayPhase::CommitType::memoSaved:
            return L::Overlay::badgeSaved();
        case OverlayPhase::CommitType::memoSavedAndSynced:
            return L::MemoSync::syncSuccess();
        }
        break;
    case OverlayPhase::Kind::loginRequired:
        return L::Auth::loginRequired();
    }
    return {};
}

void OverlayPhaseView::showPhase(const std::optional<OverlayPhase>& phase)
{
    setText(textFor(phase));
    setVisible(phase.has_value());
}
