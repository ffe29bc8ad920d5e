#pragma once

#include "app/AppServices.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <optional>

class SingleInstance;
class SystemPermissions;
class Updater;
class UserDefaults;

// The launch and quit of the process around its composition root (AppServices): keeps the
// application a single instance, runs the settings migration, starts the updater and the
// credential fetch, decides between onboarding and a direct start, routes the sign-in URL and
// undoes key remaps at quit.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    // After onboarding completes, the dashboard comes this much later.
    static constexpr int kDashboardAfterOnboardingMs = 300;
    static constexpr const char* kDefaultBundleIdentifier = "com.brevane.orlune";

    // `system`/`updater` nullptr: the platform's shared ones.
    explicit AppDelegate(SystemPermissions* system = nullptr, Updater* updater = nullptr, QObject* parent = nullptr);
    ~AppDelegate() override;

    void applicationWillFinishLaunching();
    // `instance` (nullptr: no check) decides whether another copy runs; when it does, `launchUrl`
    // is handed to it and this returns false: the caller exits. Otherwise `launchUrl` (if any)
    // is handled once launching is done.
    bool applicationDidFinishLaunching(SingleInstance* instance = nullptr, const QString& launchUrl = {});
    void handleGetURL(const QString& url);
    // The lines of a launch that handed over to the running instance before creating anything.
    static void logSecondLaunch();
    void showPermissionWindow();
    // Brings this instance's open windows forward (a later launch asked for it).
    void activateWindows();
    void startApp();
    void applicationWillTerminate();

    AppServices& services() { return m_services; }
    PermissionManager& permissionManager() { return m_services.permissionManager(); }
    MenuBarManager& menuBarManager() { return m_services.menuBarManager(); }
    OnboardingWindowController& onboardingController() { return m_services.onboardingController(); }
    bool isStarted() const { return m_services.isStarted(); }

    // The onboarding decision: true when onboarding must be shown.
    static bool onboardingRequired(const UserDefaults& defaults, const std::optional<QString>& bundleVersion);
    // Numeric comparison: runs of digits compare as numbers (1.10 > 1.9). <0, 0, >0.
    static int compareVersions(const QString& a, const QString& b);
    // The application's short version string; tests may replace it (nullopt: none).
    static std::optional<QString> bundleShortVersion();
    static void setBundleShortVersionOverride(std::optional<std::optional<QString>> version);
    // The URL as it may be logged: scheme, host and path, never the query.
    static QString loggableUrl(const QUrl& url);

Q_SIGNALS:
    // The start's last step is done (the hotkey started).
    void appStarted();
    void onboardingShown();

private:
    void completeOnboarding();
    static void logAnotherInstance();

    AppServices m_services;
    bool m_terminated = false;
};
