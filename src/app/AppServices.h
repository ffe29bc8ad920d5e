#pragma once

#include "accessibility/FocusObserver.h"
#include "app/ApiCredentialsProvider.h"
#include "app/OnboardingWindowController.h"
#include "app/SkillWiring.h"
#include "hid/HIDMappingManager.h"
#include "hotkey/HotkeyManager.h"
#include "menubar/MenuBarManager.h"
#include "overlay/OverlayWindowManager.h"
#include "permissions/PermissionManager.h"
#include "persona/ASRCorpusStore.h"
#include "persona/KestrinTwinProfileStore.h"
#include "skills/SkillExecutor.h"
#include "skills/ToolRegistry.h"
#include "speech/DoubaoSpeechService.h"
#include "voiceinput/ClipboardService.h"
#include "voiceinput/TextInsertionService.h"
#include "voiceinput/VoiceInputCoordinator.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class AuthManager;
class SystemPermissions;
class Updater;
class WhisperSpeechService;

// The composition root: every long-lived service of the process, owned here as a member and
// declared in the order the services depend on each other, so each is built after what it uses
// and destroyed before it. The process-wide shared() instances (settings, sign-in, skills,
// records, ...) are reached through their accessors; everything else is made here.
//
// start() runs the start-up steps once, in order: tray icon, skills, overlay panel, input
// services, settings observers, hotkey. The tray icon comes first: the skills and the overlay
// panel wait until the icon is on screen (the sign-in token is asked for then), and the steps from the
// input services on wait until the stored sign-in state is known (read without waiting on the
// keychain meanwhile), so no dictation is decided on a state not yet read. Recogniser changes
// the settings ask for afterwards (engine, on-device parameters) are handled here too.
class AppServices : public QObject {
    Q_OBJECT
public:
    // On-device parameter changes closer together than this build one recogniser.
    static constexpr int kWhisperParamsDebounceMs = 500;

    // `system`/`updater` nullptr: the platform's shared ones.
    explicit AppServices(SystemPermissions* system = nullptr, Updater* updater = nullptr, QObject* parent = nullptr);
    ~AppServices() override;

    void start();
    // start() was called; isRunning(): its last step is done (started() was emitted).
    bool isStarted() const { return m_started; }
    bool isRunning() const { return m_running; }
    AuthManager& auth() { return m_auth; }

    // Launch: the cloud recogniser's credentials (logged when they fail) and the sign-in URL.
    void fetchCredentials();
    void handleAuthURL(const QUrl& url);
    // Quit: stops external-keyboard monitoring and clears every key remap.
    void shutdown();

    // The dashboard window (DashboardWindowController); the menu and the end of onboarding
    // open it.
    static QObject* dashboardContext();
    static void showDashboard();

    PermissionManager& permissionManager() { return m_permissions; }
    MenuBarManager& menuBarManager() { return m_menuBar; }
    OnboardingWindowController& onboardingController() { return m_onboarding; }
    Updater& updater() { return m_updater; }
    HotkeyManager& hotkeyManager() { return m_hotkeys; }
    HIDMappingManager& hidMappingManager() { return m_hid; }
    OverlayWindowManager& overlayManager() { return m_overlay; }
    FocusObserver& focusObserver() { return m_focusObserver; }
    VoiceInputCoordinator& coordinator() { return m_coordinator; }
    DoubaoSpeechService& cloudRecognizer() { return m_cloud; }

    // Generation of the newest preload; a preload that ends after a newer one started is
    // ignored, so it never overwrites the newer load state.
    quint64 preloadGeneration() const { return m_preloadGeneration; }
    QTimer& whisperParamsDebounce() { return m_paramsDebounce; }

Q_SIGNALS:
    void started();

private:
    // The start-up steps, in the order start() runs them.
    void setupStatusItem();
    void setupSkills();
    void setupInterface();
    void setupInputServices();
    void setupObservers();
    void startHotkey();
    void finishStart();

    // Where a saved memo goes besides the records: the memo sync manager, which delivers it to
    // the note services that are switched on and turns the overlay's notice into "synced".
    std::function<void(const QString& content, const QDateTime& timestamp)> memoSync();
    // The coordinator's view of the other subsystems (VoiceInputWiring.cpp).
    VoiceInputServices voiceInputServices();

    void useCloudRecognizer();
    void switchToWhisper();
    void startPreload(const std::shared_ptr<WhisperSpeechService>& recognizer);
    void installRecognizer(std::shared_ptr<SpeechServiceProtocol> recognizer);
    void onEngineChanged();
    void onWhisperParamsSettled();

    Updater& m_updater;
    // The process-wide sign-in state; its stored token is read when start() (or the onboarding)
    // asks, without waiting on the Secret Service.
    AuthManager& m_auth;
    PermissionManager m_permissions;
    OnboardingWindowController m_onboarding;
    MenuBarManager m_menuBar;
    FocusObserver m_focusObserver;
    ApiCredentialsProvider m_credentials;
    DoubaoSpeechService m_cloud;
    HotkeyManager m_hotkeys;
    ClipboardService m_clipboard;
    TextInsertionService m_inserter;
    OverlayWindowManager m_overlay;
    HIDMappingManager m_hid;
    ToolRegistry m_tools;
    ServerSkillRequestClient m_skillClient;
    SkillExecutor m_executor;
    ASRCorpusStore m_corpus;
    KestrinTwinProfileStore m_profile;
    // The recogniser the coordinator drives, kept alive while it does (the cloud one at first).
    std::shared_ptr<SpeechServiceProtocol> m_recognizer;
    VoiceInputCoordinator m_coordinator;

    QTimer m_paramsDebounce;
    quint64 m_preloadGeneration = 0;
    bool m_started = false;
    bool m_running = false;
};
