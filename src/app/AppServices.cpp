#include "StartupServices.h"

#include "accessibility/FocusObserver.h"
#include "account/AuthManager.h"
#include "contacts/ContactsManager.h"
#include "hid/HIDMappingManager.h"
#include "hotkey/HotkeyManager.h"
#include "overlay/FloatingResultCardController.h"
#include "overlay/OverlayWindowManager.h"
#include "persona/ASRCorpusStore.h"
#include "persona/KestrinTwinProfileStore.h"
#include "platform/FrontmostApplication.h"
#include "platform/KeySynthesizer.h"
#include "platform/Pasteboard.h"
#include "settings/AppSettings.h"
#include "skills/SkillExecutor.h"
#include "skills/SkillManager.h"
#include "skills/SkillMigrationService.h"
#include "skills/ToolRegistry.h"
#include "speech/DoubaoSpeechService.h"
#include "speech/WhisperModelManager.h"
#include "speech/WhisperSpeechService.h"
#include "voiceinput/ClipboardService.h"
#include "voiceinput/TextInsertionService.h"
#include "voiceinput/VoiceInputCoordinator.h"
#include "voiceinput/VoiceInputWiring.h"

#include <QCoreApplication>
#include <QDebug>
#include <QPointer>

namespace {

// The long-lived services the application delegate owns, made once by createServices() in the
// order the rest relies on (focus observer first, tool registry last), and the two made on
// first use (skill executor, coordinator). They live until the process ends.
struct LiveServices {
    FocusObserver* focusObserver = nullptr;
    DoubaoSpeechService* cloud = nullptr;
    HotkeyManager* hotkeys = nullptr;
    ClipboardService* clipboard = nullptr;
    TextInsertionService* inserter = nullptr;
    OverlayWindowManager* overlay = nullptr;
    HIDMappingManager* hid = nullptr;
    ToolRegistry* tools = nullptr;
    SkillExecutor* executor = nullptr;
    ASRCorpusStore* corpus = nullptr;
    KestrinTwinProfileStore* profile = nullptr;
    VoiceInputCoordinator* coordinator = nullptr;
    // The recogniser the coordinator drives, kept alive while it does.
    StartupServices::Recognizer current;
};

LiveServices& live()
{
    static LiveServices s;
    return s;
}

QObject* owner() { return QCoreApplication::instance(); }

// Recognisers travel through the start-up as opaque handles; both kinds are SpeechServiceProtocol.
StartupServices::Recognizer handleFor(std::shared_ptr<SpeechServiceProtocol> speech)
{
    return std::static_pointer_cast<void>(speech);
}
SpeechServiceProtocol* speechFrom(const StartupServices::Recognizer& r)
{
    return static_cast<SpeechServiceProtocol*>(r.get());
}

// In reverse order of dependency: the coordinator lets go of the recogniser, the inserter
// and the overlay in its destructor, so it must go before them. Runs from the application
// object's destructor, before its children would be deleted in creation order.
void destroyServices()
{
    LiveServices& s = live();
    delete s.coordinator;
    delete s.executor;
    s.current.reset();
    delete s.corpus;
    delete s.profile;
    delete s.tools;
    delete s.hid;
    delete s.overlay;
    delete s.inserter;
    delete s.clipboard;
    delete s.hotkeys;
    delete s.cloud;
    delete s.focusObserver;
    s = LiveServices{};
}

void createServices()
{
    LiveServices& s = live();
    if (s.focusObserver)
        return;
    // The sign-in manager reads the stored token at creation, waiting on the Secret Service
    // with a local event loop; made here, before the launch posts any work that asks for it,
    // so nothing re-enters its creation.
    AuthManager::shared();
    s.focusObserver = new FocusObserver(nullptr, nullptr, owner());
    s.cloud = new DoubaoSpeechService(nullptr, owner());
    s.hotkeys = new HotkeyManager(nullptr, nullptr, owner());
    s.hotkeys->setSkillLookup(HotkeySkillLookup{
        [](quint16 keyCode) { return SkillManager::shared().skillForKeyCode(keyCode); },
        [] { return SkillManager::shared().comboBindings(); },
        [] { return SkillManager::shared().skills(); }});
    s.clipboard = new ClipboardService(Pasteboard::general());
    s.inserter = new TextInsertionService(*s.clipboard, KeySynthesizer::shared(), FrontmostApplication::shared(), owner());
    s.overlay = new OverlayWindowManager(owner());
    s.hid = new HIDMappingManager(nullptr, nullptr, nullptr, owner());
    s.tools = new ToolRegistry(owner());
    // The cloud recogniser is the one in use until the engine setting says otherwise.
    s.current = std::shared_ptr<void>(static_cast<SpeechServiceProtocol*>(s.cloud), [](void*) {});
    qAddPostRoutine(&destroyServices);
}

SkillExecutor& executor()
{
    LiveServices& s = live();
    if (!s.executor)
        s.executor = SkillExecutor::createDefault(*s.tools, owner());
    return *s.executor;
}

VoiceInputCoordinator& coordinator()
{
    LiveServices& s = live();
    if (!s.coordinator) {
        s.corpus = new ASRCorpusStore();
        s.profile = new KestrinTwinProfileStore();
        VoiceInputWiring w;
        w.hotkeyManager = s.hotkeys;
        w.toolRegistry = s.tools;
        w.skillExecutor = &executor();
        w.corpusStore = s.corpus;
        w.profileStore = s.profile;
        w.usesCloudRecognizer = [] {
            return live().coordinator && live().coordinator->speechService() == live().cloud;
        };
        w.fetchRecognizerCredentials = [] { live().cloud->fetchCredentials(); };
        w.showFloatingCard = [](const SkillModel& skill, const QString& speechText, const QString& result,
                                const QString& debugInfo) {
            FloatingResultCardController::shared().show(skill, speechText, result, debugInfo);
        };
        s.coordinator = new VoiceInputCoordinator(speechFrom(s.current), *s.inserter, *s.overlay,
                                                  standardVoiceInputServices(w), nullptr, owner());
    }
    return *s.coordinator;
}

::ModelLoadState loadStateFrom(StartupServices::ModelLoadState state, const QString& detail)
{
    using K = StartupServices::ModelLoadState;
    switch (state) {
    case K::idle: return ModelLoadState::idle();
    case K::loading: return ModelLoadState::loading(detail);
    case K::ready: return ModelLoadState::ready(detail);
    case K::failed: return ModelLoadState::failed(detail);
    }
    return ModelLoadState::idle();
}

}  // namespace

// The one place where the subsystems are wired into the start-up.
StartupServices appStartupServices()
{
    StartupServices s;
    s.createServices = &createServices;
    s.fetchCredentials = [](std::function<void(std::optional<QString>)> done) {
        live().cloud->fetchCredentials([done](const AsrCredentialsResult& r) {
            if (done)
                done(r.ok ? std::nullopt : std::optional<QString>(r.errorDescription));
        });
    };
    s.handleAuthURL = [](const QUrl& url) { AuthManager::shared().handleAuthURL(url); };

    s.migrateSkillsIfNeeded = [] { SkillMigrationService::migrateIfNeeded(); };
    s.ensureBuiltinSkills = [] { SkillManager::shared().ensureBuiltinSkills(); };
    s.loadAllSkills = [] { SkillManager::shared().loadAllSkills(); };
    s.loadedSkillCount = [] { return int(SkillManager::shared().skills().size()); };

    s.setupOverlay = [] {
        live().overlay->setup(live().cloud);
        return live().overlay->overlayWindow() != nullptr;
    };

    s.startFocusObserving = [] { live().focusObserver->startObserving(); };
    s.cloudRecognizer = [] {
        return std::shared_ptr<void>(static_cast<SpeechServiceProtocol*>(live().cloud), [](void*) {});
    };
    s.makeWhisperRecognizer = [](const QString& modelId, const QString& language, double temperature) {
        auto whisper = std::shared_ptr<WhisperSpeechService>(
            new WhisperSpeechService(modelId, language, float(temperature)), [](WhisperSpeechService* w) { w->deleteLater(); });
        return handleFor(std::static_pointer_cast<SpeechServiceProtocol>(whisper));
    };
    s.setModelLoadState = [](StartupServices::ModelLoadState state, const QString& detail) {
        WhisperModelManager::shared().setLoadState(loadStateFrom(state, detail));
    };
    s.preloadRecognizer = [](StartupServices::Recognizer recognizer, std::function<void(std::optional<QString>)> done) {
        auto* whisper = dynamic_cast<WhisperSpeechService*>(speechFrom(recognizer));
        if (!whisper) {
            if (done)
                done(QStringLiteral("not an on-device recogniser"));
            return;
        }
        // The handle rides along so the recogniser outlives its preload.
        whisper->preload([recognizer, done](bool ok, const QString& error) {
            if (done)
                done(ok ? std::nullopt : std::optional<QString>(error));
        });
    };
    s.updateSpeechService = [](StartupServices::Recognizer recognizer) {
        VoiceInputCoordinator& c = coordinator();
        SpeechServiceProtocol* speech = speechFrom(recognizer);
        c.updateSpeechService(speech);
        // The coordinator takes it only while idle; keep alive whichever it drives now.
        if (c.speechService() == speech)
            live().current = recognizer;
    };
    s.setupVoiceCoordinator = [] { coordinator().setup(); };
    s.restoreHidMappings = [] {
        live().hid->setHotkeyManager(live().hotkeys);
        live().hid->restoreAndMonitor();
    };

    s.syncHidTargetKeyCode = [](quint16 keyCode) { live().hid->syncTargetKeyCode(keyCode); };
    s.applyHidMappingsForCurrentMode = [] { live().hid->applyMappingsForCurrentMode(); };
    s.setupHotkeyModeSwitchObserver = [] { live().hotkeys->setupModeSwitchObserver(); };
    s.setupHotkeyEventTap = [] { live().hotkeys->setupEventTap(); };
    s.startHotkeyPermissionRetry = [] { live().hotkeys->startPermissionRetry(); };
    s.contactsAuthorized = [] { return ContactsManager::shared().isAuthorized(); };
    s.refreshContactsCache = [] { ContactsManager::shared().refreshCache(); };

    s.shutdownHidMappings = [] {
        if (live().hid)
            live().hid->shutdown();
    };
    StartupServices::fillMissing(s);
    return s;
}
