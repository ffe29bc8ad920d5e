#pragma once

#include "accessibility/FocusObserver.h"
#include "account/AuthManager.h"
#include "ai/ChatCompletionsClient.h"
#include "ai/PromptAnswerer.h"
#include "ai/PromptRouter.h"
#include "app/ApiCredentialsProvider.h"
#include "app/OnboardingWindowController.h"
#include "app/SkillWiring.h"
#include "app/VoiceInputWiring.h"
#include "core/SharedInstance.h"
#include "hid/HIDMappingManager.h"
#include "hotkey/HotkeyManager.h"
#include "menubar/MenuBarManager.h"
#include "overlay/FloatingResultCardController.h"
#include "overlay/OverlayWindowManager.h"
#include "permissions/PermissionManager.h"
#include "persona/ASRCorpusStore.h"
#include "persona/KestrinTwinProfileStore.h"
#include "platform/PlatformServices.h"
#include "skills/SkillExecutor.h"
#include "skills/ToolRegistry.h"
#include "speech/DoubaoSpeechService.h"
#include "voiceinput/ClipboardService.h"
#include "voiceinput/TextInsertionService.h"
#include "voiceinput/VoiceInputCoordinator.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class AppSettings;
class ColorSchemeSetting;
class CommandRunner;
class CompositorMonitor;
class ContactsManager;
class DashboardPages;
class DashboardWindowController;
class DeviceIdManager;
class FileLogger;
class FocusedElementReader;
class FocusEventSource;
class FolderBookmarks;
class FrontmostApplication;
class GlobalKeySource;
class KeySynthesizer;
class LinuxPlatform;
class OnDeviceEngines;
class LocalizationManager;
class LoginItemService;
class MemoSyncManager;
class NotificationCenter;
class NotionRateLimiter;
class OrluneAPIClient;
class OverlayFrameClock;
class OverlaySizeTestWindowController;
class OverlayStateManager;
class OverlayTestWindowController;
class PersistenceController;
class PersonaFlows;
class QuotaManager;
class ScriptRunner;
class SecretStore;
class SkillManager;
class SyncConfigStore;
class SystemPermissions;
class UrlOpener;
class UrlSchemeHandlers;
class Updater;
class UserDefaults;
class WhisperModelManager;
class WhisperSpeechService;
namespace DS {
class AppearanceNotifier;
}

// The composition root: members in dependency order, so each service is built after what it
// uses and destroyed before it. The platform layer comes first and is handed to each service
// through its constructor. start() defers the input services and the hotkey until the
// stored sign-in state is known, so no dictation is decided on a state not yet read.
class AppServices : public QObject {
    Q_OBJECT
public:
    // On-device parameter changes closer together than this build one recogniser.
    static constexpr int kWhisperParamsDebounceMs = 500;

    // nullptr: the Linux implementations, made here before everything else. Given ones must
    // outlive this.
    explicit AppServices(const PlatformServices* platform = nullptr, QObject* parent = nullptr);
    ~AppServices() override;

    void start();
    // isRunning(): started() was emitted.
    bool isStarted() const { return m_started; }
    bool isRunning() const { return m_running; }
    AuthManager& auth() { return m_auth; }

    // Signed in only: without an account no credentials are asked for.
    void fetchCredentials();
    // The recogniser a dictation uses: the chosen one when signed in, else the on-device one.
    bool usesOnDeviceEngine() const;
    void handleAuthURL(const QUrl& url);
    // Keeps the words of dictations still awaiting a reply and clears every key remap, so none
    // outlives the process.
    void shutdown();

    static QObject* dashboardContext();
    static void showDashboard();

    const PlatformServices& platform() const { return m_platform; }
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

    quint64 preloadGeneration() const { return m_preloadGeneration; }
    QTimer& whisperParamsDebounce() { return m_paramsDebounce; }

Q_SIGNALS:
    void started();

private:
    void setupStatusItem();
    void tellUnreadableFiles();
    void setupSkills();
    void setupInterface();
    void setupInputServices();
    void setupObservers();
    void startHotkey();
    void finishStart();

    // Which recogniser the settings ask for; the one place that decides it.
    enum class Recognizer { cloud, onDevice, remote };
    Recognizer chosenRecognizer() const;
    void useCloudRecognizer();
    void useRemoteRecognizer();
    void onRemoteEndpointChanged();
    void switchToWhisper();
    void startPreload(const std::shared_ptr<WhisperSpeechService>& recognizer);
    // Ends every on-device transcription and engine host and every request to a speech server
    // now, for the quit.
    void stopOnDeviceEngine();
    void installRecognizer(std::shared_ptr<SpeechServiceProtocol> recognizer);
    void keepInstalledRecognizer();
    void onEngineChanged();
    void onWhisperParamsSettled();

    // The process-wide services are made when first asked for and belong to the root: listed
    // first, they outlive the members below, and each goes before what it uses.
    RootShares<UserDefaults, NotificationCenter, FileLogger, LocalizationManager, AppSettings, DeviceIdManager> m_base;
    std::unique_ptr<OnDeviceEngines> m_engines;
    std::unique_ptr<LinuxPlatform> m_linux;
    PlatformServices m_platform;
    // X::shared() is the root's X while the root lives, for the callers not yet given theirs.
    ScopedShared<ScriptRunner> m_scriptsShared{m_platform.scripts};
    ScopedShared<FolderBookmarks> m_folderBookmarksShared{m_platform.folderBookmarks};
    ScopedShared<UrlOpener> m_urlOpenerShared{m_platform.urlOpener};
    ScopedShared<UrlSchemeHandlers> m_urlSchemesShared{m_platform.urlSchemes};
    ScopedShared<SystemPermissions> m_permissionsShared{m_platform.permissions};
    ScopedShared<ColorSchemeSetting> m_colorSchemeShared{m_platform.colorScheme};
    ScopedShared<CompositorMonitor> m_compositorShared{m_platform.compositor};
    ScopedShared<SecretStore> m_secretsShared{m_platform.secrets};
    // AuthManager::shared() is this one while the root lives.
    AuthManager m_auth;
    ScopedShared<AuthManager> m_authShared{m_auth};
    RootShares<OrluneAPIClient, QuotaManager, ContactsManager, WhisperModelManager, SkillManager, PersonaFlows,
               SyncConfigStore, NotionRateLimiter, MemoSyncManager, PersistenceController, DS::AppearanceNotifier,
               OverlayFrameClock, OverlayStateManager>
        m_shared;
    // Who answers prompts: the product server when signed in, else the AI endpoint named in the
    // settings; PromptAnswerer::shared() is the router while the root lives.
    ServerPromptAnswerer m_serverAnswerer;
    ChatCompletionsClient m_endpointAnswerer;
    PromptRouter m_answerer;
    ScopedShared<PromptAnswerer> m_answererShared{m_answerer};
    Updater& m_updater;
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
    FloatingResultCardController m_cards;
    HIDMappingManager m_hid;
    ToolRegistry m_tools;
    PromptSkillRequestClient m_skillClient;
    ScopedShared<SkillRequestClient> m_skillClientShared{m_skillClient};
    SkillExecutor m_executor;
    ASRCorpusStore m_corpus;
    KestrinTwinProfileStore m_profile;
    // Kept alive while the coordinator drives it.
    std::shared_ptr<SpeechServiceProtocol> m_recognizer;
    Recognizer m_installedRecognizer = Recognizer::cloud;  // the kind last installed
    // Given to the coordinator during a dictation, kept alive until it takes it.
    std::shared_ptr<SpeechServiceProtocol> m_nextRecognizer;
    VoiceInputWiring m_voiceInput;
    VoiceInputCoordinator m_coordinator;
    // The windows, whose pages use the members above: they go first.
    RootShares<DashboardPages, DashboardWindowController, OverlayTestWindowController, OverlaySizeTestWindowController>
        m_windows;

    QTimer m_paramsDebounce;
    quint64 m_preloadGeneration = 0;
    bool m_started = false;
    // The tray's message of a newer store is up: History's page says the same, so the message
    // goes when the dashboard shows (it would cover the page's record count).
    bool m_newerStoreMessageShown = false;
    bool m_running = false;
};
