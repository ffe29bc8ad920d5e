#include "LogRecorder.h"
#include "TestEnv.h"

#include "account/AuthManager.h"
#include "account/KeychainHelper.h"
#include "app/AppDelegate.h"
#include "contacts/ContactsManager.h"
#include "menubar/MenuBarManager.h"
#include "permissions/PermissionManager.h"
#include "platform/fake/FakeCommandRunner.h"
#include "platform/fake/FakeContactStore.h"
#include "platform/fake/FakeFocusedElementReader.h"
#include "platform/fake/FakeFrontmostApplication.h"
#include "platform/fake/FakeGlobalKeySource.h"
#include "platform/fake/FakeKeySynthesizer.h"
#include "platform/fake/FakeOnDeviceEngine.h"
#include "platform/fake/FakePasteboard.h"
#include "platform/fake/FakeSystemPermissions.h"
#include "platform/fake/FakeUpdater.h"
#include "platform/fake/InMemorySecretStore.h"
#include "platform/linux/LinuxPlatform.h"
#include "platform/ColorSchemeSetting.h"
#include "platform/CompositorMonitor.h"
#include "platform/FocusEventSource.h"
#include "platform/FolderBookmarks.h"
#include "platform/LoginItemService.h"
#include "platform/ScriptRunner.h"
#include "platform/UrlOpener.h"
#include "platform/UrlSchemeHandlers.h"
#include "core/NotificationCenter.h"
#include "skills/SkillManager.h"
#include "speech/WhisperModelManager.h"
#include "speech/RemoteSpeechService.h"
#include "speech/WhisperSpeechService.h"
#include "strings/L.h"
#include "ui/dashboard/DashboardWindowController.h"
#include "ui/dashboard/components/SharedViews.h"
#include "ui/onboarding/OnboardingWindow.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QUrlQuery>
#include <QtTest>

#include <optional>

using Auth = SystemPermissions::CaptureAuthorization;

namespace {
// Every line the process logs, in order, while a Platform lives.
std::optional<LogRecorder> g_log;

// Where the sign-in manager finds its token.
InMemorySecretStore& processSecrets()
{
    static InMemorySecretStore secrets;
    return secrets;
}

// The real composition root on the test platform: each platform layer a fake, and the shared
// stores the start-up uses (skills, contacts) on this test's folders. Declared after the
// TestEnv whose folders it uses.
struct Platform {
    FakeSystemPermissions sys;
    FakeUpdater updater;
    FakeGlobalKeySource keys;
    FakeCommandRunner runner;
    FakeFocusedElementReader focus;
    FakeFrontmostApplication frontmost;
    FakeKeySynthesizer synthesizer;
    FakePasteboard pasteboard;
    FakePasteboard primary;
    FakeContactStore contactStore;
    ContactsManager contacts{&contactStore};
    SkillManager skills;
    std::shared_ptr<FakeOnDeviceEngineScript> engine = std::make_shared<FakeOnDeviceEngineScript>();
    FakeOnDeviceEngineProvider engines{engine};
    // The layers not faked are the real ones, as the application makes them.
    std::unique_ptr<ScriptRunner> scripts = LinuxPlatform::makeScriptRunner();
    std::unique_ptr<FolderBookmarks> folderBookmarks = LinuxPlatform::makeFolderBookmarks();
    std::unique_ptr<UrlOpener> urlOpener = LinuxPlatform::makeUrlOpener();
    std::unique_ptr<UrlSchemeHandlers> urlSchemes = LinuxPlatform::makeUrlSchemeHandlers();
    std::unique_ptr<LoginItemService> loginItems = LinuxPlatform::makeLoginItemService();
    std::unique_ptr<FocusEventSource> focusEvents = LinuxPlatform::makeFocusEventSource();
    std::unique_ptr<ColorSchemeSetting> colorScheme = LinuxPlatform::makeColorSchemeSetting();
    std::unique_ptr<CompositorMonitor> compositor = LinuxPlatform::makeCompositorMonitor();
    SecretStore& secrets;
    const PlatformServices services{
        .commands = runner,
        .scripts = *scripts,
        .secrets = secrets,
        .folderBookmarks = *folderBookmarks,
        .urlOpener = *urlOpener,
        .urlSchemes = *urlSchemes,
        .loginItems = *loginItems,
        .permissions = sys,
        .updater = updater,
        .keySynthesizer = synthesizer,
        .clipboard = pasteboard,
        .selection = primary,
        .frontmost = frontmost,
        .focusedElement = focus,
        .focusEvents = *focusEvents,
        .globalKeys = keys,
        .colorScheme = *colorScheme,
        .compositor = *compositor,
        .onDeviceEngines = engines,
    };
    ScopedShared<ContactsManager> contactsShared{contacts};
    ScopedShared<SkillManager> skillsShared{skills};

    explicit Platform(SecretStore& secretStore = processSecrets()) : secrets(secretStore)
    {
        WhisperModelManager::shared().setLoadState(ModelLoadState::idle());
        g_log.emplace();
    }
    // After the application: its pool tasks end before the next test's recorder starts.
    ~Platform() { g_log.reset(); }

    // A file where the on-device model of `modelId` goes; the engine judges it.
    static void placeModel(const QString& modelId)
    {
        const QString file = WhisperModelManager::shared().modelFile(modelId);
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
};

// The first appearance of each of `lines`, in the order they appeared.
QStringList logged(const QStringList& lines)
{
    QStringList out;
    for (const QString& line : g_log->lines())
        if (lines.contains(line) && !out.contains(line))
            out << line;
    return out;
}

WhisperSpeechService* onDevice(AppDelegate& delegate)
{
    return dynamic_cast<WhisperSpeechService*>(delegate.services().coordinator().speechService());
}

QString recognizerName(AppDelegate& delegate)
{
    if (const WhisperSpeechService* w = onDevice(delegate))
        return QStringLiteral("whisper:%1:%2:%3").arg(w->modelId(), w->language()).arg(w->temperature());
    if (const auto* r = dynamic_cast<RemoteSpeechService*>(delegate.services().coordinator().speechService()))
        return QStringLiteral("remote:%1:%2").arg(r->endpoint().baseUrl, r->endpoint().model);
    return delegate.services().coordinator().speechService() == &delegate.services().cloudRecognizer()
               ? QStringLiteral("cloud")
               : QStringLiteral("other");
}

// One remap of an external keyboard's F1, as the mapping list stores it.
const char* const kStoredMapping =
    R"([{"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","deviceName":"Pad","vendorID":1452,"productID":591,)"
    R"("sourceUsagePage":7,"sourceUsage":58,"sourceKeyName":"F1","targetKeyCode":58}])";

const QRegularExpression kCredentialFailure(QStringLiteral("^\\[App\\] ⚠️ Failed to fetch ASR credentials: "));

void completeOnboarding(UserDefaults& d)
{
    d.set("hasCompletedOnboarding", true);
    d.set("lastOnboardingVersion", AppDelegate::bundleShortVersion().value_or("0.1"));
}
}  // namespace

class TestApp : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // The pages not given a store use the one the root signs in with.
        static ScopedShared<SecretStore> secretsShared(processSecrets());
        qputenv("ORLUNE_MODEL_REPO", "testorg/whisper-test");
    }
    void cleanup() { AppDelegate::setBundleShortVersionOverride(std::nullopt); }

    void onboardingDecision_data()
    {
        QTest::addColumn<QVariant>("completed");
        QTest::addColumn<QVariant>("lastVersion");
        QTest::addColumn<QVariant>("bundleVersion");  // invalid: the bundle has none
        QTest::addColumn<bool>("required");
        QTest::newRow("completed, version absent") << QVariant(true) << QVariant() << QVariant() << true;
        QTest::newRow("1.9 stored, bundle 1.10") << QVariant(true) << QVariant("1.9") << QVariant("1.10") << true;
        QTest::newRow("2.0 stored, bundle 1.9") << QVariant(true) << QVariant("2.0") << QVariant("1.9") << false;
        QTest::newRow("equal versions") << QVariant(true) << QVariant("0.1.0") << QVariant("0.1.0") << false;
        QTest::newRow("not completed") << QVariant(false) << QVariant("9.0") << QVariant("1.0") << true;
        QTest::newRow("flag absent") << QVariant() << QVariant("9.0") << QVariant("1.0") << true;
        QTest::newRow("no bundle version, stored 1.0") << QVariant(true) << QVariant("1.0") << QVariant() << false;
        QTest::newRow("version stored as number")
            << QVariant(true) << QVariant(QVariant::fromValue<qlonglong>(5)) << QVariant("1.0") << true;
    }
    void onboardingDecision()
    {
        QFETCH(QVariant, completed);
        QFETCH(QVariant, lastVersion);
        QFETCH(QVariant, bundleVersion);
        QFETCH(bool, required);
        TestEnv env;
        if (completed.isValid())
            env.defaults().set("hasCompletedOnboarding", completed);
        if (lastVersion.isValid())
            env.defaults().set("lastOnboardingVersion", lastVersion);
        const std::optional<QString> bundle =
            bundleVersion.isValid() ? std::optional<QString>(bundleVersion.toString()) : std::nullopt;
        QCOMPARE(AppDelegate::onboardingRequired(env.defaults(), bundle), required);
    }

    void compareVersions_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("order");
        QTest::newRow("1.10 > 1.9") << "1.10"
                                    << "1.9" << 1;
        QTest::newRow("1.9 < 1.10") << "1.9"
                                    << "1.10" << -1;
        QTest::newRow("equal") << "2.0.1"
                               << "2.0.1" << 0;
        QTest::newRow("0.0 < 0.1") << "0.0"
                                   << "0.1" << -1;
        QTest::newRow("longer is higher") << "1.0.1"
                                          << "1.0" << 1;
        QTest::newRow("leading zeros") << "1.02"
                                       << "1.2" << 0;
        QTest::newRow("huge numbers do not overflow") << "1.99999999999999999999"
                                                      << "1.100000000000000000000" << -1;
    }
    void compareVersions()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, order);
        QCOMPARE(AppDelegate::compareVersions(a, b), order);
    }

    void directStartRunsTheStepsInOrder_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("recognizer");
        QTest::newRow("cloud, trusted") << "doubao" << true << true << "cloud";
        QTest::newRow("cloud, not trusted") << "doubao" << false << true << "cloud";
        QTest::newRow("whisper at start") << "whisper" << true << true << "whisper:openai_whisper-small:auto:0";
        // No account: the on-device engine whatever is stored, and no credentials asked for.
        QTest::newRow("signed out, cloud chosen") << "doubao" << true << false << "whisper:openai_whisper-small:auto:0";
        QTest::newRow("speech server at start") << "remote" << true << true << "remote::";
        QTest::newRow("signed out, speech server chosen") << "remote" << true << false << "remote::";
    }
    void directStartRunsTheStepsInOrder()
    {
        QFETCH(QString, engine);
        QFETCH(bool, trusted);
        QFETCH(bool, signedIn);
        QFETCH(QString, recognizer);
        TestEnv env;
        completeOnboarding(env.defaults());
        env.defaults().set("asrEngine", engine);
        if (signedIn)
            processSecrets().write(KeychainHelper::kService, AuthManager::kTokenKey, "stored-token");
        const auto signOut =
            qScopeGuard([] { processSecrets().remove(KeychainHelper::kService, AuthManager::kTokenKey); });
        Platform p;
        p.sys.accessibility = trusted;
        p.keys.available = trusted;
        env.settings();  // the store on this test's defaults, made after seeding
        AppDelegate delegate(&p.services);
        if (signedIn)
            QTest::ignoreMessage(QtWarningMsg, kCredentialFailure);
        QVERIFY(delegate.applicationDidFinishLaunching());
        QVERIFY(delegate.isStarted());
        QCOMPARE(p.updater.starts, 1);
        if (recognizer.startsWith("whisper"))
            QCOMPARE(WhisperModelManager::shared().loadState(), ModelLoadState::loading("openai_whisper-small"));
        // Only after the launch callback returned.
        QVERIFY(!g_log->filter(kCredentialFailure).size());
        if (signedIn)
            QTRY_VERIFY(g_log->filter(kCredentialFailure).size());

        const QStringList steps{"[SkillManager] Loaded 8 skills", "[App] UI setup done",
                                "[App] FocusObserver started",    "[App] Starting hotkey manager...",
                                "[App] Hotkey manager started",   "[App] ========== APP STARTED =========="};
        QCOMPARE(logged(steps), steps);
        AppServices& root = delegate.services();
        QCOMPARE(p.skills.skills().size(), 8);
        QVERIFY(root.overlayManager().overlayWindow());
        QVERIFY(root.focusObserver().isObserving());
        QCOMPARE(recognizerName(delegate), recognizer);
        if (recognizer != "cloud")  // its preload ends before the application goes
            QTRY_VERIFY(WhisperModelManager::shared().loadState().kind != ModelLoadState::Kind::Loading);
        QCOMPARE(root.hotkeyManager().isTapActive(), trusted);
        QCOMPARE(p.keys.running, trusted);
        QVERIFY(env.defaults().boolForKey("migration_v2_completed"));
    }

    // A keychain slow to answer: the tray icon and its menu are up at once, while what decides on
    // the sign-in state (the dictation's coordinator, the hotkey, the credential fetch) waits for
    // the stored state, which then has the user signed in and the start finished.
    void startWaitsForTheStoredSignInState()
    {
        TestEnv env;
        completeOnboarding(env.defaults());
        InMemorySecretStore slow;
        slow.write(KeychainHelper::kService, AuthManager::kTokenKey, "stored-token");
        slow.holdReadsLater(true);
        Platform p(slow);
        p.sys.accessibility = true;
        p.keys.available = true;
        env.settings();
        {
            AppDelegate delegate(&p.services);
            QSignalSpy started(&delegate, &AppDelegate::appStarted);
            QTest::ignoreMessage(QtWarningMsg, kCredentialFailure);
            QVERIFY(delegate.applicationDidFinishLaunching());
            QVERIFY(delegate.isStarted());
            QVERIFY(delegate.menuBarManager().statusItem());
            QCOMPARE(slow.heldReads(), 1);
            QCoreApplication::processEvents();
            QVERIFY(!delegate.services().isRunning());
            QCOMPARE(started.count(), 0);
            QVERIFY(!p.keys.running);
            QVERIFY(!delegate.services().coordinator().isVoiceInputEnabled());
            QVERIFY(g_log->filter(kCredentialFailure).isEmpty());

            slow.answerHeldReads();
            QVERIFY(delegate.services().isRunning());
            QCOMPARE(started.count(), 1);
            QVERIFY(delegate.services().coordinator().isVoiceInputEnabled());
            QVERIFY(p.keys.running);
            QVERIFY(delegate.services().overlayManager().overlayWindow());
            QTRY_VERIFY(!g_log->filter(kCredentialFailure).isEmpty());
        }
    }

    // The onboarding's first step shows whether the user is signed in: its window comes once the
    // stored state is read, and shows it.
    void onboardingWindowWaitsForTheStoredSignInState()
    {
        TestEnv env;
        InMemorySecretStore slow;
        slow.write(KeychainHelper::kService, AuthManager::kTokenKey, "stored-token");
        slow.holdReadsLater(true);
        Platform p(slow);
        env.settings();
        {
            AppDelegate delegate(&p.services);
            QTest::ignoreMessage(QtWarningMsg, kCredentialFailure);
            QVERIFY(delegate.applicationDidFinishLaunching());
            QVERIFY(!delegate.onboardingController().window());
            slow.answerHeldReads();
            OnboardingWindow* window = delegate.onboardingController().window();
            QVERIFY(window);
            const auto* step = window->findChild<Step0AuthView*>();
            QVERIFY(step);
            QCOMPARE(step->state(), Step0AuthView::State::signedIn);
            QTRY_VERIFY(!g_log->filter(kCredentialFailure).isEmpty());
        }
    }

    void onboardingThenStartThenDashboard()
    {
        TestEnv env;
        Platform p;
        env.settings();  // the store on this test's defaults, made after seeding
        AppDelegate delegate(&p.services);
        QVERIFY(delegate.applicationDidFinishLaunching());
        QVERIFY(!delegate.isStarted());
        OnboardingWindow* window = delegate.onboardingController().window();
        QVERIFY(window);
        QCOMPARE(window->size(), QSize(480, 520));
        QCOMPARE(window->currentStep(), 0);
        QVERIFY(!window->startButton());  // only the permission step has it
        window->setCurrentStep(2);
        QVERIFY(!window->startButton()->isEnabled());
        p.sys.accessibility = true;
        p.sys.microphone = Auth::authorized;
        delegate.permissionManager().refreshAll();
        QVERIFY(window->startButton()->isEnabled());

        QSignalSpy dashboard(&DashboardWindowController::shared(), &DashboardWindowController::shown);
        window->startButton()->click();
        QVERIFY(delegate.isStarted());
        QCOMPARE(env.defaults().object("hasCompletedOnboarding"), QVariant(true));
        QCOMPARE(env.defaults().stringForKey("lastOnboardingVersion"), *AppDelegate::bundleShortVersion());
        QCOMPARE(dashboard.count(), 0);  // 0.3 s later, not at once
        QVERIFY(dashboard.wait(AppDelegate::kDashboardAfterOnboardingMs + 1000));
        QVERIFY(!AppDelegate::onboardingRequired(env.defaults(), AppDelegate::bundleShortVersion()));
    }

    // However the window manager closes the onboarding window, a later launch brings it back.
    void closedOnboardingComesBackOnTheNextLaunch()
    {
        TestEnv env;
        Platform p;
        env.settings();
        AppDelegate delegate(&p.services);
        QVERIFY(delegate.applicationDidFinishLaunching());
        OnboardingWindow* window = delegate.onboardingController().window();
        QVERIFY(window);
        QVERIFY(!(window->windowFlags() & Qt::WindowCloseButtonHint));
        QVERIFY(window->isVisible());
        window->close();
        QVERIFY(!window->isVisible());
        QVERIFY(delegate.onboardingController().window());  // kept, not deleted
        delegate.activateWindows();  // what a second launch asks for
        QVERIFY(window->isVisible());
        QVERIFY(!delegate.isStarted());
    }

    void bundleWithoutVersionStoresOnePointZero()
    {
        TestEnv env;
        AppDelegate::setBundleShortVersionOverride(std::optional<QString>());
        Platform p;
        p.sys.accessibility = true;
        p.sys.microphone = Auth::authorized;
        env.settings();  // the store on this test's defaults, made after seeding
        AppDelegate delegate(&p.services);
        QVERIFY(delegate.applicationDidFinishLaunching());
        delegate.onboardingController().window()->setCurrentStep(2);
        delegate.onboardingController().window()->startButton()->click();
        QCOMPARE(env.defaults().stringForKey("lastOnboardingVersion"), QString("1.0"));
        QVERIFY(!AppDelegate::onboardingRequired(env.defaults(), std::nullopt));
    }

    void signInUrlRouting_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("logged");  // empty: the parse failure line
        QTest::addColumn<bool>("routed");
        QTest::newRow("orlune auth with token") << "orlune://auth?token=s3cr3t"
                                                << "orlune://auth" << true;
        QTest::newRow("orlune auth with path") << "orlune://auth/callback?token=s3cr3t"
                                               << "orlune://auth/callback" << true;
        QTest::newRow("orlune, other host") << "orlune://settings?token=s3cr3t"
                                            << "orlune://settings" << false;
        QTest::newRow("other scheme, host auth") << "https://auth?token=s3cr3t"
                                                 << "https://auth" << false;
        QTest::newRow("no host") << "orlune:auth"
                                 << "orlune:auth" << false;
        QTest::newRow("scheme in capitals") << "ORLUNE://auth?token=s3cr3t"
                                            << "orlune://auth" << false;
        QTest::newRow("host in capitals") << "orlune://Auth?token=s3cr3t"
                                          << "orlune://auth" << false;
        QTest::newRow("host with a port") << "orlune://auth:1?token=s3cr3t"
                                          << "orlune://auth:1" << true;
        QTest::newRow("host only as user info") << "orlune://auth@evil?token=s3cr3t"
                                                << "orlune://evil" << false;
        QTest::newRow("empty") << ""
                               << "" << false;
    }
    void signInUrlRouting()
    {
        QFETCH(QString, url);
        QFETCH(QString, logged);
        QFETCH(bool, routed);
        TestEnv env;
        Platform p;
        env.settings();  // the store on this test's defaults, made after seeding
        AppDelegate delegate(&p.services);
        if (logged.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, "[Auth] ⚠️ Failed to parse URL from Apple Event");
        else
            QTest::ignoreMessage(QtInfoMsg, qPrintable("[Auth] 📥 Received URL via Apple Event: " + logged));
        const qsizetype before = g_log->size();
        delegate.handleGetURL(url);
        // The sign-in manager takes the URL; an auth URL without a state it issued is refused.
        const bool reached = !g_log->lines()
                                  .mid(before)
                                  .filter(QRegularExpression("^\\[Auth\\] (?!📥|⚠️ Failed to parse)"))
                                  .isEmpty();
        QCOMPARE(reached, routed);
        QVERIFY(g_log->filter("s3cr3t").isEmpty());
    }

    void observersFollowTheSettings()
    {
        TestEnv env;
        completeOnboarding(env.defaults());
        processSecrets().write(KeychainHelper::kService, AuthManager::kTokenKey, "stored-token");
        const auto signOut =
            qScopeGuard([] { processSecrets().remove(KeychainHelper::kService, AuthManager::kTokenKey); });
        QTest::ignoreMessage(QtWarningMsg, kCredentialFailure);
        env.defaults().set("hidMappings", QByteArray(kStoredMapping));
        Platform p;
        env.settings();  // the store on this test's defaults, made after seeding
        AppDelegate delegate(&p.services);
        QVERIFY(delegate.applicationDidFinishLaunching());
        AppSettings& s = AppSettings::shared();
        AppServices& root = delegate.services();
        QCOMPARE(root.hidMappingManager().mappings().size(), 1);

        // The key observer runs with the write, with the written value.
        s.setHotkeyKeyCode(61);
        QCOMPARE(root.hidMappingManager().mappings().first().targetKeyCode, quint16(61));
        g_log->clear();
        s.setHotkeyModifiers(0x40000);  // modifiers only: the unchanged key is sent again
        QVERIFY(g_log->contains("[HID] Synced 1 mappings to keyCode: 61"));

        // The store holds the new mode when it notifies, so the remaps follow at once.
        s.setHotkeyMode(HotkeyMode::comboKey);
        QVERIFY(root.hidMappingManager().isRuntimeMonitoring());

        // On-device parameters while on the cloud engine: nothing.
        s.setWhisperModelId("openai_whisper-base");
        QVERIFY(root.whisperParamsDebounce().isActive());
        QTRY_VERIFY(!root.whisperParamsDebounce().isActive());
        QCOMPARE(recognizerName(delegate), QString("cloud"));

        // Switching the engine uses the values current at that moment.
        s.setAsrEngine(ASREngine::whisper);
        QCOMPARE(recognizerName(delegate), QString("whisper:openai_whisper-base:auto:0"));

        // A burst of parameter changes builds one recogniser, 500 ms after the last change.
        QPointer<WhisperSpeechService> before = onDevice(delegate);
        g_log->clear();
        s.setWhisperModelId("openai_whisper-large");
        s.setWhisperLanguage("zh");
        s.setWhisperTemperature(0.2);
        QCOMPARE(onDevice(delegate), before.data());
        QTRY_COMPARE_WITH_TIMEOUT(recognizerName(delegate), QString("whisper:openai_whisper-large:zh:0.2"),
                                  AppServices::kWhisperParamsDebounceMs + 1000);
        QCOMPARE(g_log->filter(QRegularExpression("^\\[Whisper\\] (❌|⚠️) ")).size(), 1);  // one preload

        // The speech server, with the values current at that moment and at each change of them.
        s.setRemoteAsrUrl("https://asr.example.com/v1");
        QCOMPARE(recognizerName(delegate), QString("whisper:openai_whisper-large:zh:0.2"));
        s.setAsrEngine(ASREngine::remote);
        QCOMPARE(recognizerName(delegate), QString("remote:https://asr.example.com/v1:"));
        QCOMPARE(WhisperModelManager::shared().loadState(), ModelLoadState::idle());
        s.setRemoteAsrModel("large-v3");
        QCOMPARE(recognizerName(delegate), QString("remote:https://asr.example.com/v1:large-v3"));

        // Back to the cloud engine: idle state, the cloud recogniser handed back.
        s.setAsrEngine(ASREngine::doubao);
        QTRY_COMPARE(recognizerName(delegate), QString("cloud"));
        QCOMPARE(WhisperModelManager::shared().loadState(), ModelLoadState::idle());

        // Signed out, dictation goes on on the device, the stored choice kept for the next sign-in;
        // no credentials are asked for.
        g_log->clear();
        root.auth().logout();
        QCOMPARE(recognizerName(delegate), QString("whisper:openai_whisper-large:zh:0.2"));
        QCOMPARE(s.asrEngine(), ASREngine::doubao);
        // Its preload ends (the model is not there) before the application goes.
        QTRY_VERIFY(WhisperModelManager::shared().loadState().kind != ModelLoadState::Kind::Loading);
        QVERIFY(root.coordinator().isVoiceInputEnabled());
        root.fetchCredentials();
        QCoreApplication::processEvents();
        QVERIFY(g_log->filter(kCredentialFailure).isEmpty());
    }

    void latePreloadDoesNotOverwriteNewerState()
    {
        TestEnv env;
        completeOnboarding(env.defaults());
        env.defaults().set("asrEngine", "whisper");
        Platform p;
        Platform::placeModel("openai_whisper-small");
        p.engine->holdLoads(true);
        env.settings();  // the store on this test's defaults, made after seeding
        AppDelegate delegate(&p.services);
        QVERIFY(delegate.applicationDidFinishLaunching());
        QTRY_COMPARE(p.engine->waitingLoads(), 1);
        // The newer model is not on disk: its preload fails at once, while the older one loads.
        AppSettings::shared().setWhisperModelId("openai_whisper-base");
        QTRY_COMPARE_WITH_TIMEOUT(WhisperModelManager::shared().loadState().kind, ModelLoadState::Kind::Failed,
                                  AppServices::kWhisperParamsDebounceMs + 1000);
        const ModelLoadState newer = WhisperModelManager::shared().loadState();
        QVERIFY(newer.value.contains("openai_whisper-base"));

        p.engine->holdLoads(false);  // the older one ends late, and well
        QTRY_VERIFY(g_log->contains("[App] A superseded model preload ended; its result is ignored"));
        QCOMPARE(WhisperModelManager::shared().loadState(), newer);
    }

    void failedPreloadSetsFailed()
    {
        TestEnv env;
        completeOnboarding(env.defaults());
        env.defaults().set("asrEngine", "whisper");
        Platform p;
        Platform::placeModel("openai_whisper-small");
        p.engine->setLoadError("no engine");
        env.settings();  // the store on this test's defaults, made after seeding
        AppDelegate delegate(&p.services);
        QVERIFY(delegate.applicationDidFinishLaunching());
        QTRY_COMPARE(WhisperModelManager::shared().loadState(),
                     ModelLoadState::failed("no engine", "openai_whisper-small"));
    }

    void contactsRefresh_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("authorized");
        QTest::addColumn<bool>("refreshed");
        QTest::newRow("on, not authorized") << true << false << false;
        QTest::newRow("on, authorized") << true << true << true;
        QTest::newRow("off, authorized") << false << true << false;
    }
    void contactsRefresh()
    {
        QFETCH(bool, enabled);
        QFETCH(bool, authorized);
        QFETCH(bool, refreshed);
        TestEnv env;
        completeOnboarding(env.defaults());
        env.defaults().set("enableContactsHotwords", enabled);
        Platform p;
        p.contactStore.status = authorized ? ContactStore::Status::Authorized : ContactStore::Status::Denied;
        p.contactStore.setContacts({ContactRecord{}});
        env.settings();  // the store on this test's defaults, made after seeding
        AppDelegate delegate(&p.services);
        QVERIFY(delegate.applicationDidFinishLaunching());
        if (refreshed)
            QTRY_COMPARE(p.contactStore.reads(), 1);
        QCoreApplication::processEvents();
        QCOMPARE(p.contactStore.reads(), refreshed ? 1 : 0);
    }

    void updatesFromMenuAndNotification()
    {
        TestEnv env;
        completeOnboarding(env.defaults());
        Platform p;
        env.settings();  // the store on this test's defaults, made after seeding
        AppDelegate delegate(&p.services);
        QVERIFY(delegate.applicationDidFinishLaunching());
        QList<QVariantMap> answers;
        connect(&NotificationCenter::defaultCenter(), &NotificationCenter::posted, this,
                [&answers](const QString& name, const QVariantMap& info) {
                    if (name == NotificationName::updateCheckAnswered)
                        answers << info;
                });
        delegate.menuBarManager().checkForUpdates();
        QCOMPARE(p.updater.checks, 1);
        // The tray's check answers in a window of its own, not only in the log.
        QMessageBox* box = delegate.menuBarManager().updateAnswerBox();
        QVERIFY(box);
        QVERIFY(box->isVisible());
        QCOMPARE(box->text(), L::Prefs::updatesFromPackageManager());
        QVERIFY(answers.isEmpty());
        box->close();
        QTRY_VERIFY(!delegate.menuBarManager().updateAnswerBox());
        // A check asked for by notification (the preferences page) is answered the same way.
        NotificationCenter::defaultCenter().post(NotificationName::checkForUpdates);
        QTRY_COMPARE(p.updater.checks, 2);
        QCOMPARE(answers.size(), 1);
        QCOMPARE(answers.first().value(NotificationName::answerKey).toInt(), int(Updater::Answer::fromPackageManager));
        QVERIFY(!delegate.menuBarManager().updateAnswerBox());
        NotificationCenter::defaultCenter().post(NotificationName::permissionsDidChange);
        QCoreApplication::processEvents();
        QCOMPARE(p.updater.checks, 2);
    }

    void desktopEntryRegistersTheScheme()
    {
        QFile f(ORLUNE_SOURCE_DIR "/resources/orlune.desktop");
        QVERIFY(f.open(QIODevice::ReadOnly));
        QHash<QString, QString> entry;
        for (const QByteArray& line : f.readAll().split('\n'))
            if (const int eq = line.indexOf('='); eq > 0)
                entry.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)));
        QVERIFY(entry.value("MimeType").split(';').contains("x-scheme-handler/orlune"));
        QVERIFY(entry.value("Exec").endsWith(" %u"));
        QCOMPARE(entry.value("Type"), QString("Application"));
    }

    void quitClearsRemapsAndFlushesSettings()
    {
        TestEnv env;
        completeOnboarding(env.defaults());
        env.defaults().set("hidMappings", QByteArray(kStoredMapping));
        Platform p;
        env.settings();  // the store on this test's defaults, made after seeding
        AppDelegate delegate(&p.services);
        QVERIFY(delegate.applicationDidFinishLaunching());
        QVERIFY(!p.keys.remaps.isEmpty());
        AppSettings::shared().setTriggerWord("justBeforeQuit");
        QVERIFY(AppSettings::shared().hasPendingSave());
        delegate.applicationWillTerminate();
        QVERIFY(p.keys.remaps.isEmpty());
        g_log->clear();
        delegate.applicationWillTerminate();  // the quit path runs once
        QVERIFY(g_log->filter("[HID]").isEmpty());
        QCOMPARE(UserDefaults(env.defaults().filePath()).stringForKey("triggerWord"), QString("justBeforeQuit"));
    }
};

QTEST_MAIN(TestApp)
#include "tst_app.moc"
