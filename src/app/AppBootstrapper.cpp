#include "AppBootstrapper.h"

#include "AppDelegate.h"
#include "menubar/MenuBarManager.h"
#include "permissions/PermissionManager.h"
#include "platform/Updater.h"
#include "settings/AppSettings.h"
#include "settings/FileLogger.h"
#include "settings/NotificationCenter.h"
#include "ui/dashboard/DashboardWindowController.h"
#include "ui/debug/OverlayTestWindows.h"

#include <QCoreApplication>
#include <QDebug>

AppBootstrapper::AppBootstrapper(QObject* parent) : QObject(parent)
{
    m_paramsDebounce.setSingleShot(true);
    m_paramsDebounce.setInterval(kWhisperParamsDebounceMs);
    connect(&m_paramsDebounce, &QTimer::timeout, this, &AppBootstrapper::onWhisperParamsSettled);
}

AppBootstrapper::~AppBootstrapper()
{
    for (const QMetaObject::Connection& c : std::as_const(m_cancellables))
        disconnect(c);
}

void AppBootstrapper::bootstrap(AppDelegate* delegate)
{
    m_delegate = delegate;
    setupSkills();
    setupInterface();
    setupInputServices();
    setupObservers();
    startHotkey();
    qInfo().noquote() << "[App] ========== APP STARTED ==========";
    qInfo().noquote() << "[App] AI Polish: " + QString::fromLatin1(AppSettings::shared().enableAIPolish() ? "ON" : "OFF");
}

void AppBootstrapper::setupSkills()
{
    StartupServices& s = m_delegate->services();
    s.migrateSkillsIfNeeded();
    s.ensureBuiltinSkills();
    s.loadAllSkills();
    FileLogger::shared().log(QStringLiteral("[App] Skill system initialized, %1 skills loaded").arg(s.loadedSkillCount()));
}

void AppBootstrapper::setupInterface()
{
    AppDelegate* delegate = m_delegate;
    MenuBarManager& menuBar = delegate->menuBarManager();
    menuBar.setup(&delegate->permissionManager());

    QPointer<AppDelegate> weak(delegate);
    menuBar.onShowDashboard = [weak]() {
        if (weak)
            DashboardWindowController::shared().show();
    };
    auto checkForUpdates = [weak]() {
        if (weak && weak->updaterController())
            weak->updaterController()->checkForUpdates();
    };
    menuBar.onCheckForUpdates = checkForUpdates;
    menuBar.onShowOverlayTest = [weak]() {
        if (weak)
            OverlayTestWindowController::shared().show();
    };
    menuBar.onShowSizeDebug = [weak]() {
        if (weak)
            OverlaySizeTestWindowController::shared().show();
    };
    connect(&NotificationCenter::defaultCenter(), &NotificationCenter::posted, this,
        [this, checkForUpdates](const QString& name, const QVariantMap&) {
            if (name != NotificationName::checkForUpdates)
                return;
            // Delivered on the main queue, whatever thread posted it.
            QMetaObject::invokeMethod(this, checkForUpdates, Qt::QueuedConnection);
        });

    if (!delegate->services().setupOverlay())
        qInfo().noquote() << "[App] No overlay panel (no main screen)";
    qInfo().noquote() << "[App] UI setup done";
}

void AppBootstrapper::setupInputServices()
{
    StartupServices& s = m_delegate->services();
    s.startFocusObserving();
    qInfo().noquote() << "[App] FocusObserver started";

    const AppSettings& settings = AppSettings::shared();
    if (settings.asrEngine() == ASREngine::whisper) {
        const QString modelId = settings.whisperModelId();
        StartupServices::Recognizer recognizer =
            s.makeWhisperRecognizer(modelId, settings.whisperLanguage(), settings.whisperTemperature());
        s.setModelLoadState(StartupServices::ModelLoadState::loading, modelId);
        startPreload(recognizer, modelId);
        s.updateSpeechService(recognizer);
        FileLogger::shared().log(QStringLiteral("[App] Using Whisper ASR engine: ") + modelId);
    }
    s.setupVoiceCoordinator();
    s.restoreHidMappings();
}

void AppBootstrapper::setupObservers()
{
    AppSettings& settings = AppSettings::shared();
    QPointer<AppDelegate> weak(m_delegate);

    // Hotkey key: synchronously with the write, with the value being written.
    m_cancellables << connect(&settings, &AppSettings::hotkeyKeyCodeChanged, this, [weak](quint16 keyCode) {
        if (weak)
            weak->services().syncHidTargetKeyCode(keyCode);
    });
    m_cancellables << connect(&settings, &AppSettings::hotkeyModifiersChanged, this, [weak, &settings](quint64) {
        if (weak)
            weak->services().syncHidTargetKeyCode(settings.hotkeyKeyCode());
    });
    // Hotkey mode: on the main queue, once the store holds the new value.
    m_cancellables << connect(&settings, &AppSettings::hotkeyModeChanged, this, [this, weak](HotkeyMode) {
        QMetaObject::invokeMethod(this, [weak]() {
            if (weak)
                weak->services().applyHidMappingsForCurrentMode();
        }, Qt::QueuedConnection);
    });
    m_cancellables << connect(&settings, &AppSettings::asrEngineChanged, this, [this](ASREngine) {
        QMetaObject::invokeMethod(this, &AppBootstrapper::onEngineChanged, Qt::QueuedConnection);
    });
    auto restartDebounce = [this]() { m_paramsDebounce.start(); };
    m_cancellables << connect(&settings, &AppSettings::whisperModelIdChanged, this, restartDebounce);
    m_cancellables << connect(&settings, &AppSettings::whisperLanguageChanged, this, restartDebounce);
    m_cancellables << connect(&settings, &AppSettings::whisperTemperatureChanged, this, restartDebounce);
}

void AppBootstrapper::startHotkey()
{
    StartupServices& s = m_delegate->services();
    qInfo().noquote() << "[App] Starting hotkey manager...";
    s.setupHotkeyModeSwitchObserver();
    PermissionManager& permissions = m_delegate->permissionManager();
    permissions.checkAccessibilityStatus();
    if (permissions.isAccessibilityTrusted())
        s.setupHotkeyEventTap();
    else
        s.startHotkeyPermissionRetry();
    qInfo().noquote() << "[App] Hotkey manager started";

    if (AppSettings::shared().enableContactsHotwords() && s.contactsAuthorized())
        s.refreshContactsCache();
}

void AppBootstrapper::onEngineChanged()
{
    if (!m_delegate)
        return;
    StartupServices& s = m_delegate->services();
    const AppSettings& settings = AppSettings::shared();
    if (settings.asrEngine() == ASREngine::whisper) {
        const QString modelId = settings.whisperModelId();
        switchToWhisper(modelId, settings.whisperLanguage(), settings.whisperTemperature());
        FileLogger::shared().log(QStringLiteral("[App] Switched to Whisper ASR engine: ") + modelId);
    } else {
        ++m_preloadGeneration;  // a preload still running no longer speaks for the state
        s.setModelLoadState(StartupServices::ModelLoadState::idle, QString());
        s.updateSpeechService(s.cloudRecognizer());
    }
}

void AppBootstrapper::onWhisperParamsSettled()
{
    if (!m_delegate)
        return;
    const AppSettings& settings = AppSettings::shared();
    if (settings.asrEngine() != ASREngine::whisper)
        return;
    const QString modelId = settings.whisperModelId();
    switchToWhisper(modelId, settings.whisperLanguage(), settings.whisperTemperature());
    FileLogger::shared().log(QStringLiteral("[App] Whisper params changed — model=%1 lang=%2 temp=%3")
                                 .arg(modelId, settings.whisperLanguage())
                                 .arg(settings.whisperTemperature()));
}

void AppBootstrapper::switchToWhisper(const QString& modelId, const QString& language, double temperature)
{
    StartupServices& s = m_delegate->services();
    StartupServices::Recognizer recognizer = s.makeWhisperRecognizer(modelId, language, temperature);
    s.setModelLoadState(StartupServices::ModelLoadState::loading, modelId);
    startPreload(recognizer, modelId);
    s.updateSpeechService(recognizer);
}

void AppBootstrapper::startPreload(StartupServices::Recognizer recognizer, const QString& modelId)
{
    const quint64 generation = ++m_preloadGeneration;
    QPointer<AppBootstrapper> self(this);
    QPointer<AppDelegate> weak(m_delegate);
    // The completion keeps the recogniser alive until the preload ends.
    m_delegate->services().preloadRecognizer(recognizer,
        [self, weak, generation, modelId, recognizer](std::optional<QString> error) {
            auto apply = [self, weak, generation, modelId, error, recognizer]() {
                if (error)
                    FileLogger::shared().log(QStringLiteral("[Whisper] ❌ Preload failed: ") + *error);
                if (!self || !weak || generation != self->m_preloadGeneration) {
                    qInfo().noquote() << "[App] A superseded model preload ended; its result is ignored";
                    return;
                }
                weak->services().setModelLoadState(
                    error ? StartupServices::ModelLoadState::failed : StartupServices::ModelLoadState::ready,
                    error ? *error : modelId);
            };
            QMetaObject::invokeMethod(QCoreApplication::instance(), apply, Qt::QueuedConnection);
        });
}
