#include "TestEnv.h"

#include "app/AppBootstrapper.h"
#include "app/AppDelegate.h"
#include "app/OnboardingWindowController.h"
#include "menubar/MenuBarManager.h"
#include "permissions/PermissionManager.h"
#include "platform/fake/FakeSystemPermissions.h"
#include "platform/fake/FakeUpdater.h"
#include "settings/NotificationCenter.h"
#include "ui/dashboard/DashboardWindowController.h"
#include "ui/onboarding/OnboardingWindow.h"

#include <QApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QUrlQuery>
#include <QtTest>

using Auth = SystemPermissions::CaptureAuthorization;
using LoadState = StartupServices::ModelLoadState;

namespace {
// Start-up hooks that record what the start-up asked of the other subsystems.
struct Recorder {
    QStringList calls;
    QList<std::function<void(std::optional<QString>)>> preloads;
    QList<QUrl> authUrls;
    QList<std::pair<LoadState, QString>> loadStates;
    QList<quint16> syncedKeys;
    QStringList installedRecognizers;
    bool contactsAuthorized = false;

    StartupServices services()
    {
        StartupServices s;
        auto rec = [this](const QString& name) { return [this, name]() { calls << name; }; };
        s.createServices = rec("createServices");
        s.fetchCredentials = [this](std::function<void(std::optional<QString>)> done) {
            calls << "fetchCredentials";
            done(QStringLiteral("no server"));
        };
        s.handleAuthURL = [this](const QUrl& u) { authUrls << u; };
        s.migrateSkillsIfNeeded = rec("migrateSkills");
        s.ensureBuiltinSkills = rec("ensureBuiltinSkills");
        s.loadAllSkills = rec("loadAllSkills");
        s.loadedSkillCount = []() { return 8; };
        s.setupOverlay = [this]() {
            calls << "setupOverlay";
            return true;
        };
        s.startFocusObserving = rec("startFocusObserving");
        s.cloudRecognizer = [this]() {
            calls << "cloudRecognizer";
            return std::make_shared<QString>("cloud");
        };
        s.makeWhisperRecognizer = [this](const QString& model, const QString& lang, double temp) {
            calls << "makeWhisper";
            return std::make_shared<QString>(QStringLiteral("whisper:%1:%2:%3").arg(model, lang).arg(temp));
        };
        s.setModelLoadState = [this](LoadState st, const QString& d) { loadStates.append({st, d}); };
        s.preloadRecognizer = [this](StartupServices::Recognizer, std::function<void(std::optional<QString>)> done) {
            calls << "preload";
            preloads << done;
        };
        s.updateSpeechService = [this](StartupServices::Recognizer r) {
            calls << "updateSpeechService";
            installedRecognizers << *std::static_pointer_cast<QString>(r);
        };
        s.setupVoiceCoordinator = rec("setupVoiceCoordinator");
        s.restoreHidMappings = rec("restoreHidMappings");
        s.syncHidTargetKeyCode = [this](quint16 k) { syncedKeys << k; };
        s.applyHidMappingsForCurrentMode = rec("applyHidMappingsForCurrentMode");
        s.setupHotkeyModeSwitchObserver = rec("setupHotkeyModeSwitchObserver");
        s.setupHotkeyEventTap = rec("setupHotkeyEventTap");
        s.startHotkeyPermissionRetry = rec("startHotkeyPermissionRetry");
        s.contactsAuthorized = [this]() { return contactsAuthorized; };
        s.refreshContactsCache = rec("refreshContactsCache");
        s.shutdownHidMappings = rec("shutdownHidMappings");
        return s;
    }
};

void completeOnboarding(UserDefaults& d)
{
    d.set("hasCompletedOnboarding", true);
    d.set("lastOnboardingVersion", AppDelegate::bundleShortVersion().value_or("0.1"));
}
}

class TestApp : public QObject {
    Q_OBJECT
private Q_SLOTS:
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
        QTest::newRow("version stored as number") << QVariant(true) << QVariant(QVariant::fromValue<qlonglong>(5)) << QVariant("1.0") << true;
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
        const std::optional<QString> bundle = bundleVersion.isValid() ? std::optional<QString>(bundleVersion.toString()) : std::nullopt;
        QCOMPARE(AppDelegate::onboardingRequired(env.defaults(), bundle), required);
    }

    void compareVersions_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("order");
        QTest::newRow("1.10 > 1.9") << "1.10" << "1.9" << 1;
        QTest::newRow("1.9 < 1.10") << "1.9" << "1.10" << -1;
        QTest::newRow("equal") << "2.0.1" << "2.0.1" << 0;
        QTest::newRow("0.0 < 0.1") << "0.0" << "0.1" << -1;
        QTest::newRow("longer is higher") << "1.0.1" << "1.0" << 1;
        QTest::newRow("leading zeros") << "1.02" << "1.2" << 0;
        QTest::newRow("huge numbers do not overflow") << "1.99999999999999999999" << "1.100000000000000000000" << -1;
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
        QTest::addColumn<QStringList>("calls");
        const QStringList head{"createServices", "migrateSkills", "ensureBuiltinSkills", "loadAllSkills", "setupOverlay", "startFocusObserving"};
        const QStringList tail{"setupVoiceCoordinator", "restoreHidMappings", "setupHotkeyModeSwitchObserver"};
        QTest::newRow("cloud, trusted") << "doubao" << true << head + tail + QStringList{"setupHotkeyEventTap", "fetchCredentials"};
        QTest::newRow("cloud, not trusted") << "doubao" << false << head + tail + QStringList{"startHotkeyPermissionRetry", "fetchCredentials"};
        QTest::newRow("whisper at start") << "whisper" << true
            << head + QStringList{"makeWhisper", "preload", "updateSpeechService"} + tail + QStringList{"setupHotkeyEventTap", "fetchCredentials"};
    }
    void directStartRunsTheStepsInOrder()
    {
        QFETCH(QString, engine);
        QFETCH(bool, trusted);
        QFETCH(QStringList, calls);
        TestEnv env;
        completeOnboarding(env.defaults());
        env.defaults().set("asrEngine", engine);
        FakeSystemPermissions sys;
        sys.accessibility = trusted;
        FakeUpdater updater;
        Recorder rec;
        env.settings();  // the store on this test's defaults, made after seeding
        AppDelegate delegate(rec.services(), &sys, &updater);
        QTest::ignoreMessage(QtWarningMsg, "[App] ⚠️ Failed to fetch ASR credentials: no server");
        QVERIFY(delegate.applicationDidFinishLaunching());
        QVERIFY(delegate.isStarted());
        QCOMPARE(updater.starts, 1);
        QVERIFY(!rec.calls.contains("fetchCredentials"));  // only after the launch callback returned
        QTRY_VERIFY(rec.calls.contains("fetchCredentials"));
        QCOMPARE(rec.calls, calls);
        if (engine == "whisper") {
            QCOMPARE(rec.loadStates.first(), std::make_pair(LoadState::loading, QString("openai_whisper-small")));
            QCOMPARE(rec.installedRecognizers, QStringList{"whisper:openai_whisper-small:auto:0"});
        }
        QVERIFY(env.defaults().boolForKey("migration_v2_completed"));
    }

    void onboardingThenStartThenDashboard()
    {
        TestEnv env;
        FakeSystemPermissions sys;
        FakeUpdater updater;
        Recorder rec;
        env.settings();  // the store on this test's defaults, made after seeding
        AppDelegate delegate(rec.services(), &sys, &updater);
        QVERIFY(delegate.applicationDidFinishLaunching());
        QVERIFY(!delegate.isStarted());
        OnboardingWindow* window = delegate.onboardingController().window();
        QVERIFY(window);
        QCOMPARE(window->size(), QSize(480, 520));
        QVERIFY(!window->startButton()->isEnabled());
        sys.accessibility = true;
        sys.microphone = Auth::authorized;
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

    void bundleWithoutVersionStoresOnePointZero()
    {
        TestEnv env;
        AppDelegate::setBundleShortVersionOverride(std::optional<QString>());
        FakeSystemPermissions sys;
        sys.accessibility = true;
        sys.microphone = Auth::authorized;
        FakeUpdater updater;
        Recorder rec;
        env.settings();  // the store on this test's defaults, made after seeding
        AppDelegate delegate(rec.services(), &sys, &updater);
        QVERIFY(delegate.applicationDidFinishLaunching());
        delegate.onboardingController().window()->startButton()->click();
        QCOMPARE(env.defaults().stringForKey("lastOnboardingVersion"), QString("1.0"));
        QVERIFY(!AppDelegate::onboardingRequired(env.defaults(), std::nullopt));
    }

    void signInUrlRouting_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("logged");  // empty: the parse failure line
        QTest::addColumn<bool>("routed");
        QTest::newRow("orlune auth with token") << "orlune://auth?token=s3cr3t" << "orlune://auth" << true;
        QTest::newRow("orlune auth with path") << "orlune://auth/callback?token=s3cr3t" << "orlune://auth/callback" << true;
        QTest::newRow("orlune, other host") << "orlune://settings?token=s3cr3t" << "orlune://settings" << false;
        QTest::newRow("other scheme, host auth") << "https://auth?token=s3cr3t" << "https://auth" << false;
        QTest::newRow("no host") << "orlune:auth" << "orlune:auth" << false;
        QTest::newRow("empty") << "" << "" << false;
    }
    void signInUrlRouting()
    {
        QFETCH(QString, url);
        QFETCH(QString, logged);
        QFETCH(bool, routed);
        TestEnv env;
        FakeSystemPermissions sys;
        FakeUpdater updater;
        Recorder rec;
        env.settings();  // the store on this test's defaults, made after seeding
        AppDelegate delegate(rec.services(), &sys, &updater);
        if (logged.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, "[Auth] ⚠️ Failed to parse URL from Apple Event");
        else
            QTest::ignoreMessage(QtInfoMsg, qPrintable("[Auth] 📥 Received URL via Apple Event: " + logged));
        delegate.handleGetURL(url);
        QCOMPARE(rec.authUrls.size(), routed ? 1 : 0);
        if (routed)
            QCOMPARE(QUrlQuery(rec.authUrls.first()).queryItemValue("token"), QString("s3cr3t"));
    }

    void observersFollowTheSettings()
    {
        TestEnv env;
        completeOnboarding(env.defaults());
        FakeSystemPermissions sys;
        FakeUpdater updater;
        Recorder rec;
        env.settings();  // the store on this test's defaults, made after seeding
        AppDelegate delegate(rec.services(), &sys, &updater);
        QVERIFY(delegate.applicationDidFinishLaunching());
        AppSettings& s = AppSettings::shared();

        // The key observer runs with the write, with the written value.
        s.setHotkeyKeyCode(61);
        QCOMPARE(rec.syncedKeys, QList<quint16>{61});
        s.setHotkeyModifiers(0x40000);  // modifiers only: the unchanged key is sent again
        QCOMPARE(rec.syncedKeys, (QList<quint16>{61, 61}));

        rec.calls.clear();
        s.setHotkeyMode(HotkeyMode::comboKey);
        QVERIFY(!rec.calls.contains("applyHidMappingsForCurrentMode"));  // on the main queue, later
        QTRY_VERIFY(rec.calls.contains("applyHidMappingsForCurrentMode"));

        // On-device parameters while on the cloud engine: nothing.
        rec.calls.clear();
        s.setWhisperModelId("openai_whisper-base");
        QVERIFY(delegate.bootstrapper()->whisperParamsDebounce().isActive());
        QTRY_VERIFY(!delegate.bootstrapper()->whisperParamsDebounce().isActive());
        QVERIFY(!rec.calls.contains("makeWhisper"));

        // Switching the engine uses the values current at that moment.
        s.setAsrEngine(ASREngine::whisper);
        QTRY_VERIFY(rec.calls.contains("updateSpeechService"));
        QCOMPARE(rec.installedRecognizers.last(), QString("whisper:openai_whisper-base:auto:0"));

        // A burst of parameter changes builds one recogniser, 500 ms after the last change.
        rec.calls.clear();
        s.setWhisperModelId("openai_whisper-large");
        s.setWhisperLanguage("zh");
        s.setWhisperTemperature(0.2);
        QCOMPARE(rec.calls.count("makeWhisper"), 0);
        QTRY_COMPARE_WITH_TIMEOUT(rec.calls.count("makeWhisper"), 1, AppBootstrapper::kWhisperParamsDebounceMs + 1000);
        QCOMPARE(rec.installedRecognizers.last(), QString("whisper:openai_whisper-large:zh:0.2"));

        // Back to the cloud engine: idle state, the cloud recogniser handed back.
        s.setAsrEngine(ASREngine::doubao);
        QTRY_COMPARE(rec.installedRecognizers.last(), QString("cloud"));
        QCOMPARE(rec.loadStates.last().first, LoadState::idle);
    }

    void latePreloadDoesNotOverwriteNewerState()
    {
        TestEnv env;
        completeOnboarding(env.defaults());
        env.defaults().set("asrEngine", "whisper");
        FakeSystemPermissions sys;
        FakeUpdater updater;
        Recorder rec;
        env.settings();  // the store on this test's defaults, made after seeding
        AppDelegate delegate(rec.services(), &sys, &updater);
        QVERIFY(delegate.applicationDidFinishLaunching());
        QCOMPARE(rec.preloads.size(), 1);
        AppSettings::shared().setWhisperModelId("openai_whisper-base");
        QTRY_COMPARE_WITH_TIMEOUT(rec.preloads.size(), 2, AppBootstrapper::kWhisperParamsDebounceMs + 1000);

        rec.preloads[1](std::nullopt);  // the newer one finishes first
        QTRY_COMPARE(rec.loadStates.last(), std::make_pair(LoadState::ready, QString("openai_whisper-base")));
        const int statesBefore = rec.loadStates.size();
        rec.preloads[0](QStringLiteral("model folder unreadable"));  // the older one ends late
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QCOMPARE(rec.loadStates.size(), statesBefore);
        QCOMPARE(rec.loadStates.last(), std::make_pair(LoadState::ready, QString("openai_whisper-base")));
    }

    void failedPreloadSetsFailed()
    {
        TestEnv env;
        completeOnboarding(env.defaults());
        env.defaults().set("asrEngine", "whisper");
        FakeSystemPermissions sys;
        FakeUpdater updater;
        Recorder rec;
        env.settings();  // the store on this test's defaults, made after seeding
        AppDelegate delegate(rec.services(), &sys, &updater);
        QVERIFY(delegate.applicationDidFinishLaunching());
        rec.preloads[0](QStringLiteral("no engine"));
        QTRY_COMPARE(rec.loadStates.last(), std::make_pair(LoadState::failed, QString("no engine")));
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
        FakeSystemPermissions sys;
        FakeUpdater updater;
        Recorder rec;
        rec.contactsAuthorized = authorized;
        env.settings();  // the store on this test's defaults, made after seeding
        AppDelegate delegate(rec.services(), &sys, &updater);
        QVERIFY(delegate.applicationDidFinishLaunching());
        QCOMPARE(rec.calls.contains("refreshContactsCache"), refreshed);
    }

    void updatesFromMenuAndNotification()
    {
        TestEnv env;
        completeOnboarding(env.defaults());
        FakeSystemPermissions sys;
        FakeUpdater updater;
        Recorder rec;
        env.settings();  // the store on this test's defaults, made after seeding
        AppDelegate delegate(rec.services(), &sys, &updater);
        QVERIFY(delegate.applicationDidFinishLaunching());
        delegate.menuBarManager().checkForUpdates();
        QCOMPARE(updater.checks, 1);
        NotificationCenter::defaultCenter().post(NotificationName::checkForUpdates);
        QTRY_COMPARE(updater.checks, 2);
        NotificationCenter::defaultCenter().post(NotificationName::permissionsDidChange);
        QCoreApplication::processEvents();
        QCOMPARE(updater.checks, 2);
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
        FakeSystemPermissions sys;
        FakeUpdater updater;
        Recorder rec;
        env.settings();  // the store on this test's defaults, made after seeding
        AppDelegate delegate(rec.services(), &sys, &updater);
        QVERIFY(delegate.applicationDidFinishLaunching());
        AppSettings::shared().setTriggerWord("justBeforeQuit");
        QVERIFY(AppSettings::shared().hasPendingSave());
        delegate.applicationWillTerminate();
        delegate.applicationWillTerminate();  // the quit path runs once
        QCOMPARE(rec.calls.count("shutdownHidMappings"), 1);
        QCOMPARE(UserDefaults(env.defaults().filePath()).stringForKey("triggerWord"), QString("justBeforeQuit"));
    }
};

QTEST_MAIN(TestApp)
#include "tst_app.moc"
