#pragma once

#include "NavItem.h"

#include <QObject>

#include <optional>

class UserDefaults;

enum class OnboardingStep { auth = 0, hotkey = 1, permissions = 2 };

// Onboarding at a step, or normal (step empty).
struct DashboardPhase {
    std::optional<OnboardingStep> onboardingStep;

    static DashboardPhase normal() { return {}; }
    static DashboardPhase onboarding(OnboardingStep step) { return {step}; }
    bool isNormal() const { return !onboardingStep; }
    bool operator==(const DashboardPhase&) const = default;
};

// The state the dashboard's views share: one per dashboard root view (so one per process).
// The sidebar writes selectedNavItem; the preferences page inverts isDebugModeEnabled; pages
// get it through DashboardPageContext (DashboardPages.h). Properties notify only on a real change.
// Main thread.
class DashboardState : public QObject {
    Q_OBJECT
    Q_PROPERTY(
        bool isDebugModeEnabled READ isDebugModeEnabled WRITE setDebugModeEnabled NOTIFY isDebugModeEnabledChanged)
public:
    static constexpr const char* kOnboardingCompleteKey = "dashboard.isOnboardingComplete";
    static constexpr const char* kHasCompletedOnboardingKey = "hasCompletedOnboarding";
    static constexpr const char* kCurrentOnboardingStepKey = "dashboard.currentOnboardingStep";

    // Decides the phase from `userDefaults` (migrating the older completion flag); the item
    // starts at account and debug mode off.
    explicit DashboardState(UserDefaults& userDefaults, QObject* parent = nullptr);

    DashboardPhase phase() const { return m_phase; }
    void setPhase(const DashboardPhase& phase);
    NavItem selectedNavItem() const { return m_selected; }
    void setSelectedNavItem(NavItem item);
    bool isDebugModeEnabled() const { return m_debug; }
    void setDebugModeEnabled(bool on);
    UserDefaults& userDefaults() const { return m_defaults; }

Q_SIGNALS:
    void phaseChanged();
    void selectedNavItemChanged(NavItem item);
    void isDebugModeEnabledChanged(bool on);

private:
    UserDefaults& m_defaults;
    DashboardPhase m_phase;
    NavItem m_selected = NavItem::account;
    bool m_debug = false;
};
