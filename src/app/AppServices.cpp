#include "app/AppServices.h"

#include "account/AuthManager.h"
#include "api/OrluneAPIClient.h"
#include "api/QuotaManager.h"
#include "app/DashboardPageRegistry.h"
#include "contacts/ContactsManager.h"
#include "core/FileLogger.h"
#include "core/Log.h"
#include "core/NotificationCenter.h"
#include "core/UnreadableFileNotice.h"
#include "core/UserDefaults.h"
#include "memosync/adapters/NotionRateLimiter.h"
#include "memosync/MemoSyncManager.h"
#include "memosync/SyncConfigStore.h"
#include "overlay/OverlayFrameClock.h"
#include "overlay/OverlayStateManager.h"
#include "persona/PersonaFlows.h"
#include "platform/ColorSchemeSetting.h"
#include "platform/CommandRunner.h"
#include "platform/CompositorMonitor.h"
#include "platform/FocusedElementReader.h"
#include "platform/FocusEventSource.h"
#include "platform/FolderBookmarks.h"
#include "platform/FrontmostApplication.h"
#include "platform/GlobalKeySource.h"
#include "platform/KeySynthesizer.h"
#include "platform/linux/LinuxPlatform.h"
#include "speech/RemoteSpeechService.h"
#include "speech/engine/HostedOnDeviceEngine.h"
#include "speech/engine/OnDeviceEngines.h"
#include "platform/LoginItemService.h"
#include "platform/Pasteboard.h"
#include "platform/ScriptRunner.h"
#include "platform/SecretStore.h"
#include "platform/SystemPermissions.h"
#include "platform/Updater.h"
#include "platform/UrlOpener.h"
#include "platform/UrlSchemeHandlers.h"
#include "records/PersistenceController.h"
#include "settings/AppSettings.h"
#include "settings/DeviceIdManager.h"
#include "settings/LocalizationManager.h"
#include "skills/SkillManager.h"
#include "skills/SkillMigrationService.h"
#include "speech/WhisperModelManager.h"
#include "speech/WhisperSpeechService.h"
#include "strings/L.h"
#include "ui/dashboard/components/DS.h"
#include "ui/dashboard/components/HotkeyRecorderView.h"
#include "ui/dashboard/DashboardPages.h"
#include "ui/dashboard/DashboardWindowController.h"
#include "ui/debug/OverlayTestWindows.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDebug>
#include <QMutex>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>

#include <utility>
#include <vector>

// permissions/AudioInputProbe.cpp
void installAudioInputProbeOnce();

namespace {
// The real platform asks the sound server whether a microphone is there; before the permission
// reader's first read-ahead.
std::unique_ptr<LinuxPlatform> makeLinuxPlatform()
{
    installAudioInputProbeOnce();
    return std::make_unique<LinuxPlatform>();
}

// The root owns the cloud recogniser; this handle must not delete it.
std::shared_ptr<SpeechServiceProtocol> unowned(SpeechServiceProtocol* speech)
{
    return std::shared_ptr<SpeechServiceProtocol>(speech, [](SpeechServiceProtocol*) {});
}
}  // namespace

AppServices::AppServices(const PlatformServices* platform, QObject* parent)
    : QObject(parent),
      m_engines(platform ? nullptr : std::make_unique<OnDeviceEngines>()),
      m_linux(platform ? nullptr : makeLinuxPlatform()),
      m_platform(platform ? *platform : m_linux->services(*m_engines)),
      m_auth(m_platform.secrets, m_platform.urlOpener, AuthManager::Restore::whenAsked),
      m_serverAnswerer(OrluneAPIClient::shared()),
      m_endpointAnswerer(AppSettings::shared(), m_platform.secrets),
      m_answerer(m_auth, m_serverAnswerer, m_endpointAnswerer, [this] { return m_endpointAnswerer.isConfigured(); }),
      m_updater(m_platform.updater),
      // Read a moment later, once the other services are made.
      m_permissions(m_platform.permissions, nullptr, PermissionManager::FirstReading::atFirstCheck),
      m_onboarding(AppSettings::shared(), m_auth),
      m_menuBar(m_platform.permissions),
      m_focusObserver(m_platform.focusedElement, m_platform.frontmost, m_platform.focusEvents),
      m_credentials(OrluneAPIClient::shared()),
      m_cloud(m_credentials),
      m_hotkeys(AppSettings::shared(), m_platform.globalKeys),
      m_clipboard(m_platform.clipboard),
      m_inserter(m_clipboard, m_platform.selection, m_platform.keySynthesizer, m_platform.frontmost),
      m_overlay(m_platform.compositor, OverlayStateManager::shared()),
      m_cards(m_platform.colorScheme, m_platform.compositor, m_platform.clipboard),
      m_hid(AppSettings::shared(), nullptr, m_platform.globalKeys),
      m_skillClient(m_answerer),
      m_executor(m_skillClient, SkillWiring::contextDetector(m_platform.focusedElement, m_platform.frontmost), m_tools,
                 SkillWiring::contextProviders(m_platform.frontmost)),
      m_corpus({}, m_platform.frontmost),
      m_recognizer(unowned(&m_cloud)),
      m_voiceInput(m_auth, m_cloud, m_coordinator, m_hotkeys, m_tools, m_executor, m_cards, m_corpus, m_profile,
                   m_platform.focusedElement, m_platform.frontmost, m_answerer),
      m_coordinator(&m_cloud, m_inserter, m_overlay, m_voiceInput.services())
{
    m_hotkeys.setSkillLookup(HotkeySkillLookup{
        [](quint16 keyCode) { return SkillManager::shared().skillForKeyCode(keyCode); },
        [] { return SkillManager::shared().comboBindings(); }, [] { return SkillManager::shared().skills(); }});

    // The recorder pauses the global hotkey while it has the keyboard focus.
    HotkeyRecorderView::setSuppressionHandler([this](bool suppressed) { m_hotkeys.setIsSuppressed(suppressed); });

    m_paramsDebounce.setSingleShot(true);
    m_paramsDebounce.setInterval(kWhisperParamsDebounceMs);
    connect(&m_paramsDebounce, &QTimer::timeout, this, &AppServices::onWhisperParamsSettled);
    connect(&m_coordinator, &VoiceInputCoordinator::speechServiceInstalled, this,
            &AppServices::keepInstalledRecognizer);
}

AppServices::~AppServices()
{
    // No settings change reaches the observers while the members go.
    if (AppSettings* settings = AppSettings::sharedIfCreated())
        disconnect(settings, nullptr, this, nullptr);
    // The dashboard's recorder field can outlive the root, and so can a window controller a
    // test made before it.
    HotkeyRecorderView::setSuppressionHandler({});
    if (DashboardWindowController* dashboard = SharedInstance<DashboardWindowController>::current())
        dashboard->setEnvironment(std::nullopt);
    stopOnDeviceEngine();
}

void AppServices::stopOnDeviceEngine()
{
    // A transcription still running would hold the quit until it ends (the recogniser itself
    // goes only with a later event loop, which never comes): the engine is stopped now, and with
    // it every host, also those of recognisers swapped out and those stopped by a signal, which
    // would never see their input close.
    if (auto* onDevice = qobject_cast<WhisperSpeechService*>(m_recognizer.get())) {
        onDevice->cancelRecording();
        onDevice->stopEngine();
    }
    if (auto* remote = qobject_cast<RemoteSpeechService*>(m_recognizer.get())) {
        remote->cancelRecording();
        remote->stopService();
    }
    HostedOnDeviceEngine::endAllHosts();
}

void AppServices::start()
{
    if (m_started)
        return;
    m_started = true;
    setupStatusItem();
    m_menuBar.whenStatusItemPainted(this, [this] {
        m_auth.restoreLoginState();
        // A first launch writes the built-in skills, a disk sync each: not before the icon.
        setupSkills();
        setupInterface();
        m_auth.whenRestored(this, [this] { finishStart(); });
    });
}

void AppServices::finishStart()
{
    setupInputServices();
    setupObservers();
    startHotkey();
    // Records an earlier run could not save go into the store now, not at its first use.
    if (PersistenceController::hasKeptPendingRecords())
        QTimer::singleShot(0, this, [] { PersistenceController::shared(); });
    m_running = true;
    qCInfo(lcApp).noquote() << "[App] ========== APP STARTED ==========";
    qCInfo(lcApp).noquote() << "[App] AI Polish: " +
                                   QString::fromLatin1(AppSettings::shared().enableAIPolish() ? "ON" : "OFF");
    Q_EMIT started();
}

bool AppServices::usesOnDeviceEngine() const
{
    return chosenRecognizer() == Recognizer::onDevice;
}

void AppServices::fetchCredentials()
{
    if (!m_auth.isLoggedIn())
        return;
    m_cloud.fetchCredentials([](const AsrCredentialsResult& r) {
        if (!r.ok)
            qCWarning(lcApp).noquote() << "[App] ⚠️ Failed to fetch ASR credentials: " + r.errorDescription;
    });
}

void AppServices::handleAuthURL(const QUrl& url)
{
    m_auth.handleAuthURL(url);
}

void AppServices::shutdown()
{
    // Before the record store's last save.
    m_coordinator.keepUnfinishedBeforeQuit();
    stopOnDeviceEngine();
    // Before the platform's clipboard hands what we own to the desktop's clipboard manager.
    m_inserter.restoreBeforeQuit();
    m_hid.shutdown();
}

QObject* AppServices::dashboardContext()
{
    return &DashboardWindowController::shared();
}

void AppServices::showDashboard()
{
    DashboardWindowController::shared().show();
}

void AppServices::setupSkills()
{
    SkillMigrationService::migrateIfNeeded();
    SkillManager& skills = SkillManager::shared();
    skills.ensureBuiltinSkills();
    skills.loadAllSkills();
    FileLogger::shared().log(
        QStringLiteral("[App] Skill system initialized, %1 skills loaded").arg(skills.skills().size()));
}

void AppServices::setupStatusItem()
{
    m_menuBar.setup(&m_permissions);
    registerDashboardPages(m_platform, m_hid, m_hotkeys);
    DashboardWindowController::shared().setEnvironment(DashboardEnvironment{
        UserDefaults::standard(), m_platform.permissions, m_auth, QuotaManager::shared(), m_platform.urlOpener,
        LocalizationManager::shared(), DashboardPages::shared(), DeviceIdManager::shared().deviceId()});
    connect(&m_menuBar, &MenuBarManager::showDashboardRequested, this, [] { showDashboard(); });
    // The dashboard gets ready while the menu is read.
    connect(&m_menuBar, &MenuBarManager::menuAboutToShow, this, [] { DashboardWindowController::shared().prepare(); });
    connect(&m_menuBar, &MenuBarManager::menuAboutToHide, this,
            [] { DashboardWindowController::shared().cancelPrepared(); });
    // Shown where the check was asked for: the tray's message or the posting page.
    connect(&m_menuBar, &MenuBarManager::checkForUpdatesRequested, this,
            [this] { m_menuBar.showUpdateAnswer(m_updater.checkForUpdates()); });
    connect(&m_menuBar, &MenuBarManager::showOverlayTestRequested, this,
            [] { OverlayTestWindowController::shared().show(); });
    connect(&m_menuBar, &MenuBarManager::showSizeDebugRequested, this,
            [] { OverlaySizeTestWindowController::shared().show(); });
    auto showHotkeyState = [this] { m_menuBar.setHotkeyAvailable(m_hotkeys.tapError().isEmpty()); };
    connect(&m_hotkeys, &HotkeyManager::tapErrorChanged, this, showHotkeyState);
    connect(&m_hotkeys, &HotkeyManager::isTapActiveChanged, this, showHotkeyState);
    showHotkeyState();
    connect(&NotificationCenter::defaultCenter(), &NotificationCenter::posted, this,
            [this](const QString& name, const QVariantMap&) {
                if (name != NotificationName::checkForUpdates)
                    return;
                // Posted from any thread.
                QMetaObject::invokeMethod(
                    this,
                    [this] {
                        const Updater::Answer answer = m_updater.checkForUpdates();
                        NotificationCenter::defaultCenter().post(NotificationName::updateCheckAnswered,
                                                                 {{NotificationName::answerKey, int(answer)}});
                    },
                    Qt::QueuedConnection);
            });
    // Files read as defaults: once each, as a tray message; reported from any thread.
    connect(&NotificationCenter::defaultCenter(), &NotificationCenter::posted, this, [this](const QString& name) {
        if (name == UnreadableFileNotice::notificationName)
            QMetaObject::invokeMethod(this, &AppServices::tellUnreadableFiles, Qt::QueuedConnection);
    });
    QMetaObject::invokeMethod(this, &AppServices::tellUnreadableFiles, Qt::QueuedConnection);
    // Shown once, as a tray message.
    connect(&NotificationCenter::defaultCenter(), &NotificationCenter::posted, this,
            [this](const QString& name, const QVariantMap& info) {
                if (name != PersistenceController::noticeName())
                    return;
                const auto notice = PersistenceController::Notice(info.value(QStringLiteral("notice")).toInt());
                const QString detail = info.value(QStringLiteral("detail")).toString();
                QString title, message;
                switch (notice) {
                case PersistenceController::Notice::replacedDamagedStore:
                    title = L::Library::storeReplacedTitle();
                    message = L::Library::storeReplacedMsg();
                    break;
                case PersistenceController::Notice::savingKeepsFailing:
                    title = L::Library::storeSaveFailsTitle();
                    message = L::Library::storeSaveFailsMsg();
                    break;
                case PersistenceController::Notice::newerStore:
                    title = L::Library::storeNewerTitle();
                    message = L::Library::storeNewerMsg();
                    break;
                }
                const QString body = L::format(message, detail);
                qCWarning(lcApp).noquote() << "[App] ⚠️ Told the user:" << title;
                const bool newer = notice == PersistenceController::Notice::newerStore;
                QMetaObject::invokeMethod(
                    this,
                    [this, title, body, newer] {
                        QSystemTrayIcon* tray = m_menuBar.statusItem();
                        if (!tray)
                            return;
                        const QWidget* dashboard = DashboardWindowController::shared().window();
                        if (newer && dashboard && dashboard->isVisible())
                            return;  // History says so where the list would be
                        tray->showMessage(title, body, QSystemTrayIcon::Warning);
                        m_newerStoreMessageShown = newer;
                    },
                    Qt::QueuedConnection);
            });
    connect(&DashboardWindowController::shared(), &DashboardWindowController::shown, this, [this] {
        if (!std::exchange(m_newerStoreMessageShown, false))
            return;
        // Qt's own balloon, where no notification server shows the message: a window of ours.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->inherits("QBalloonTip") && w->isVisible()) {
                w->hide();
                qCInfo(lcApp).noquote() << "[App] The tray's message of a newer history went with the dashboard";
            }
    });
}

void AppServices::tellUnreadableFiles()
{
    for (const UnreadableFileNotice::Entry& e : UnreadableFileNotice::take()) {
        const bool settings = e.kind == UnreadableFileNotice::Kind::settings;
        const QString title =
            settings ? L::Onboarding::settingsUnreadableTitle() : L::Incubator::profileUnreadableTitle();
        const QString body = L::format(
            settings ? L::Onboarding::settingsUnreadableMsg() : L::Incubator::profileUnreadableMsg(), e.keptAs);
        qCWarning(lcApp).noquote() << "[App] ⚠️ Told the user:" << title;
        if (QSystemTrayIcon* tray = m_menuBar.statusItem())
            tray->showMessage(title, body, QSystemTrayIcon::Warning);
    }
}

void AppServices::setupInterface()
{
    // Loads the font database: after the tray icon is drawn.
    m_overlay.setup(&m_cloud);
    if (!m_overlay.overlayWindow())
        qCInfo(lcApp).noquote() << "[App] No overlay panel (no main screen)";
    qCInfo(lcApp).noquote() << "[App] UI setup done";
}

void AppServices::setupInputServices()
{
    m_focusObserver.startObserving();
    qCInfo(lcApp).noquote() << "[App] FocusObserver started";

    const AppSettings& settings = AppSettings::shared();
    if (chosenRecognizer() == Recognizer::onDevice) {
        switchToWhisper();
        FileLogger::shared().log(QStringLiteral("[App] Using Whisper ASR engine: ") + settings.whisperModelId());
    } else if (chosenRecognizer() == Recognizer::remote) {
        useRemoteRecognizer();
    }
    m_coordinator.setup();
    // Paste keys posted under a hold's grab would reach us, not the window.
    m_inserter.setKeyboardInUse([this] { return m_platform.globalKeys.holdsKeyboard(); });
    // The alert takes the focus, so it waits until the dictation it came from has typed its text.
    m_auth.setSessionExpiredAlertHold([this] {
        return m_inserter.isBusy() || m_coordinator.recordingState() != VoiceInputCoordinator::RecordingState::idle;
    });
    connect(&m_inserter, &TextInsertionService::busyChanged, &m_auth, [this](bool busy) {
        if (!busy)
            m_auth.showHeldAlerts();
    });
    connect(&m_coordinator, &VoiceInputCoordinator::recordingStateChanged, &m_auth,
            [this](VoiceInputCoordinator::RecordingState state) {
                if (state == VoiceInputCoordinator::RecordingState::idle)
                    m_auth.showHeldAlerts();
            });
    m_hid.setHotkeyManager(&m_hotkeys);
    m_hid.restoreAndMonitor();
}

void AppServices::setupObservers()
{
    AppSettings& settings = AppSettings::shared();

    // The store holds the new value when it notifies.
    auto syncTargetKey = [this, &settings] { m_hid.syncTargetKeyCode(settings.hotkeyKeyCode()); };
    connect(&settings, &AppSettings::hotkeyKeyCodeChanged, this, syncTargetKey);
    connect(&settings, &AppSettings::hotkeyModifiersChanged, this, syncTargetKey);
    connect(&settings, &AppSettings::hotkeyModeChanged, this, [this] { m_hid.applyMappingsForCurrentMode(); });
    connect(&settings, &AppSettings::asrEngineChanged, this, &AppServices::onEngineChanged);
    // Before the coordinator's queued sign-in handling asks which recogniser is in use.
    connect(&m_auth, &AuthManager::isLoggedInChanged, this, &AppServices::onEngineChanged);
    connect(&settings, &AppSettings::remoteAsrUrlChanged, this, &AppServices::onRemoteEndpointChanged);
    connect(&settings, &AppSettings::remoteAsrModelChanged, this, &AppServices::onRemoteEndpointChanged);
    auto restartDebounce = [this]() { m_paramsDebounce.start(); };
    connect(&settings, &AppSettings::whisperModelIdChanged, this, restartDebounce);
    connect(&settings, &AppSettings::whisperLanguageChanged, this, restartDebounce);
    connect(&settings, &AppSettings::whisperTemperatureChanged, this, restartDebounce);
}

void AppServices::startHotkey()
{
    qCInfo(lcApp).noquote() << "[App] Starting hotkey manager...";
    m_hotkeys.setupModeSwitchObserver();
    m_permissions.checkAccessibilityStatus();
    if (m_permissions.isAccessibilityTrusted())
        m_hotkeys.setupEventTap();
    else
        m_hotkeys.startPermissionRetry();
    qCInfo(lcApp).noquote() << "[App] Hotkey manager started";

    ContactsManager& contacts = ContactsManager::shared();
    if (AppSettings::shared().enableContactsHotwords() && contacts.isAuthorized())
        contacts.refreshCache();
}

AppServices::Recognizer AppServices::chosenRecognizer() const
{
    switch (AppSettings::shared().asrEngine()) {
    case ASREngine::whisper: return Recognizer::onDevice;
    case ASREngine::remote: return Recognizer::remote;
    case ASREngine::doubao: break;
    }
    // Signed out there are no cloud credentials to ask for: the on-device engine is the one.
    return m_auth.isLoggedIn() ? Recognizer::cloud : Recognizer::onDevice;
}

void AppServices::onEngineChanged()
{
    const AppSettings& settings = AppSettings::shared();
    const Recognizer chosen = chosenRecognizer();
    // A sign-in change that leaves the choice as it was keeps the recogniser and its model.
    if (chosen == m_installedRecognizer)
        return;
    switch (chosen) {
    case Recognizer::onDevice:
        switchToWhisper();
        FileLogger::shared().log(QStringLiteral("[App] Switched to Whisper ASR engine: ") + settings.whisperModelId());
        return;
    case Recognizer::remote: useRemoteRecognizer(); return;
    case Recognizer::cloud: useCloudRecognizer(); return;
    }
}

void AppServices::onRemoteEndpointChanged()
{
    if (chosenRecognizer() == Recognizer::remote)
        useRemoteRecognizer();
}

void AppServices::useRemoteRecognizer()
{
    m_installedRecognizer = Recognizer::remote;
    ++m_preloadGeneration;  // a preload still running is stale
    WhisperModelManager::shared().setLoadState(ModelLoadState::idle());
    const AppSettings& settings = AppSettings::shared();
    // A reply still queued for it may arrive after the swap.
    auto remote = std::shared_ptr<RemoteSpeechService>(
        new RemoteSpeechService(RemoteSpeechService::Endpoint{settings.remoteAsrUrl(), settings.remoteAsrModel()},
                                m_platform.secrets),
        [](RemoteSpeechService* r) { r->deleteLater(); });
    qCInfo(lcApp).noquote() << "[App] Using the speech server named in the settings";
    installRecognizer(remote);
}

void AppServices::onWhisperParamsSettled()
{
    const AppSettings& settings = AppSettings::shared();
    if (chosenRecognizer() != Recognizer::onDevice)
        return;
    switchToWhisper();
    FileLogger::shared().log(QStringLiteral("[App] Whisper params changed — model=%1 lang=%2 temp=%3")
                                 .arg(settings.whisperModelId(), settings.whisperLanguage())
                                 .arg(settings.whisperTemperature()));
}

void AppServices::useCloudRecognizer()
{
    m_installedRecognizer = Recognizer::cloud;
    ++m_preloadGeneration;  // a preload still running is stale
    WhisperModelManager::shared().setLoadState(ModelLoadState::idle());
    installRecognizer(unowned(&m_cloud));
}

void AppServices::switchToWhisper()
{
    m_installedRecognizer = Recognizer::onDevice;
    const AppSettings& settings = AppSettings::shared();
    const QString modelId = settings.whisperModelId();
    // A late callback of its own may still be queued. The last owner may also be such a
    // callback, destroyed undelivered as the closing application empties its queue under the
    // queue's lock, where a deleteLater() would wait for that lock for ever: the process is
    // ending then, and the engine was stopped at the quit, so the recogniser is left to it.
    auto whisper = std::shared_ptr<WhisperSpeechService>(
        new WhisperSpeechService(m_platform.onDeviceEngines, modelId, settings.whisperLanguage(),
                                 float(settings.whisperTemperature())),
        [](WhisperSpeechService* w) {
            if (QCoreApplication::closingDown()) {
                // Kept reachable to the process's end, so that a leak check sees it as kept.
                static QMutex guard;
                // On the heap and never freed: a static's destructor runs before the leak check.
                static auto* const leftToTheExit = new std::vector<WhisperSpeechService*>;
                const QMutexLocker lock(&guard);
                leftToTheExit->push_back(w);
                return;
            }
            w->deleteLater();
        });
    WhisperModelManager::shared().setLoadState(ModelLoadState::loading(modelId));
    startPreload(whisper);
    installRecognizer(whisper);
}

void AppServices::startPreload(const std::shared_ptr<WhisperSpeechService>& recognizer)
{
    const quint64 generation = ++m_preloadGeneration;
    const QString modelId = recognizer->modelId();
    QPointer<AppServices> self(this);
    // The completion keeps the recogniser alive until the preload ends.
    recognizer->preload([self, generation, modelId, recognizer](bool ok, const QString& error) {
        if (!ok)
            FileLogger::shared().log(QStringLiteral("[Whisper] ❌ Preload failed: ") + error);
        if (!self || generation != self->m_preloadGeneration) {
            qCInfo(lcApp).noquote() << "[App] A superseded model preload ended; its result is ignored";
            return;
        }
        WhisperModelManager::shared().setLoadState(ok ? ModelLoadState::ready(modelId)
                                                      : ModelLoadState::failed(error, modelId));
    });
}

void AppServices::installRecognizer(std::shared_ptr<SpeechServiceProtocol> recognizer)
{
    m_coordinator.updateSpeechService(recognizer.get());
    // During a dictation the coordinator takes it only once the dictation ends.
    m_nextRecognizer = std::move(recognizer);
    keepInstalledRecognizer();
}

void AppServices::keepInstalledRecognizer()
{
    if (m_nextRecognizer && m_coordinator.speechService() == m_nextRecognizer.get())
        m_recognizer = std::exchange(m_nextRecognizer, nullptr);
}
