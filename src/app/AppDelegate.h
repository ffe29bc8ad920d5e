#pragma once

#include "app/AppServices.h"
#include "core/UserDefaults.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

class DictationRemote;

class SingleInstance;
class UserDefaults;

// Launch and quit around the composition root; quit undoes every key remap.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    static constexpr int kDashboardAfterOnboardingMs = 300;
    static constexpr const char* kDefaultBundleIdentifier = "com.brevane.orlune";

    // nullptr: the Linux platform, made by the root.
    explicit AppDelegate(const PlatformServices* platform = nullptr, QObject* parent = nullptr);
    ~AppDelegate() override;

    void applicationWillFinishLaunching();
    // False when another instance runs and took `launchUrl`: the caller exits.
    bool applicationDidFinishLaunching(SingleInstance* instance = nullptr, const QString& launchUrl = {});
    void handleGetURL(const QString& url);
    static void logSecondLaunch();
    void showPermissionWindow();
    void activateWindows();
    void startApp();
    void applicationWillTerminate();

    AppServices& services() { return m_services; }
    PermissionManager& permissionManager() { return m_services.permissionManager(); }
    MenuBarManager& menuBarManager() { return m_services.menuBarManager(); }
    OnboardingWindowController& onboardingController() { return m_services.onboardingController(); }
    bool isStarted() const { return m_services.isStarted(); }

    static bool onboardingRequired(const UserDefaults& defaults, const std::optional<QString>& bundleVersion);
    // Runs of digits compare as numbers, so 1.10 > 1.9.
    static int compareVersions(const QString& a, const QString& b);
    static std::optional<QString> bundleShortVersion();
    static void setBundleShortVersionOverride(std::optional<std::optional<QString>> version);
    // Never the query, which may carry a sign-in token.
    static QString loggableUrl(const QUrl& url);

Q_SIGNALS:
    void appStarted();
    void onboardingShown();

private:
    void completeOnboarding();
    static void logAnotherInstance();
    void endLaunchWrites();

    AppServices m_services;
    bool m_terminated = false;
    // Holds the settings file's writes from the migration until the start is done (or onboarding
    // shows): stores that cut an over-long stored list each change it, and one write then carries
    // all of it, instead of a rewrite of the whole file for each while the start waits.
    std::unique_ptr<UserDefaults::Batch> m_launchWrites;
    // A compositor's key binding holds the hotkey through it where no key reaches us.
    std::unique_ptr<DictationRemote> m_dictationRemote;
};
