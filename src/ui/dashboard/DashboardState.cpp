#include "DashboardState.h"

#include "core/UserDefaults.h"

DashboardState::DashboardState(UserDefaults& userDefaults, QObject* parent) : QObject(parent), m_defaults(userDefaults)
{
    const QString complete = QString::fromLatin1(kOnboardingCompleteKey);
    if (m_defaults.boolForKey(complete)) {
        m_phase = DashboardPhase::normal();
    } else if (m_defaults.boolForKey(QString::fromLatin1(kHasCompletedOnboardingKey))) {
        m_phase = DashboardPhase::normal();
        m_defaults.set(complete, true);  // one-time migration of the older flag
    } else {
        switch (m_defaults.integerForKey(QString::fromLatin1(kCurrentOnboardingStepKey))) {
        case 1: m_phase = DashboardPhase::onboarding(OnboardingStep::hotkey); break;
        case 2: m_phase = DashboardPhase::onboarding(OnboardingStep::permissions); break;
        default: m_phase = DashboardPhase::onboarding(OnboardingStep::auth); break;
        }
    }
}

void DashboardState::setPhase(const DashboardPhase& phase)
{
    if (m_phase == phase)
        return;
    m_phase = phase;
    Q_EMIT phaseChanged();
}

void DashboardState::setSelectedNavItem(NavItem item)
{
    if (m_selected == item)
        return;
    m_selected = item;
    Q_EMIT selectedNavItemChanged(item);
}

void DashboardState::setDebugModeEnabled(bool on)
{
    if (m_debug == on)
        return;
    m_debug = on;
    Q_EMIT isDebugModeEnabledChanged(on);
}
