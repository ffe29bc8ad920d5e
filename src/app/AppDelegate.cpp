#include "app/AppDelegate.h"

#include "account/AuthManager.h"
#include "core/Log.h"
#include "hotkey/DictationRemote.h"
#include "platform/DictationBus.h"
#include "platform/SingleInstance.h"
#include "platform/Updater.h"
#include "records/PersistenceController.h"
#include "settings/AppSettings.h"
#include "settings/MigrationService.h"
#include "core/UserDefaults.h"

#include <QApplication>
#include <QDebug>
#include <QWidget>
#include <QTimer>

namespace {
std::optional<std::optional<QString>> g_versionOverride;

// Compared on the raw text because QUrl folds scheme and host to lower case.
bool isSignInCallback(const QString& text)
{
    static const QLatin1String prefix("orlune://");
    if (!text.startsWith(prefix))
        return false;
    QStringView authority = QStringView(text).mid(prefix.size());
    for (qsizetype i = 0; i < authority.size(); ++i) {
        if (authority[i] == u'/' || authority[i] == u'?' || authority[i] == u'#') {
            authority = authority.left(i);
            break;
        }
    }
    if (const qsizetype at = authority.lastIndexOf(u'@'); at >= 0)
        authority = authority.mid(at + 1);
    if (const qsizetype colon = authority.indexOf(u':'); colon >= 0)
        authority = authority.left(colon);
    return authority == QLatin1String("auth");
}

const char* const kHasCompletedOnboarding = "hasCompletedOnboarding";
const char* const kLastOnboardingVersion = "lastOnboardingVersion";
}  // namespace

AppDelegate::AppDelegate(const PlatformServices* platform, QObject* parent) : QObject(parent), m_services(platform) {}

AppDelegate::~AppDelegate() = default;

void AppDelegate::applicationWillFinishLaunching()
{
    qCInfo(lcApp).noquote() << "[App] ✅ Registered URL scheme handler via NSAppleEventManager";
}

bool AppDelegate::applicationDidFinishLaunching(SingleInstance* instance, const QString& launchUrl)
{
    qCInfo(lcApp).noquote() << "[App] Launching...";

    if (instance) {
        const SingleInstance::Role role = instance->claim(launchUrl);
        if (role == SingleInstance::Role::secondary) {
            logAnotherInstance();
            return false;
        }
        if (role == SingleInstance::Role::refused || role == SingleInstance::Role::busy)
            return false;
        connect(instance, &SingleInstance::urlReceived, this, [this](const QString& url) {
            activateWindows();
            handleGetURL(url);
        });
        connect(instance, &SingleInstance::activationRequested, this, &AppDelegate::activateWindows);
        m_dictationRemote = std::make_unique<DictationRemote>(m_services.hotkeyManager());
        connect(instance, &SingleInstance::dictationCommandReceived, m_dictationRemote.get(), &DictationRemote::run);
        const QString key = qEnvironmentVariable("ORLUNE_INSTANCE_KEY", QString::fromLatin1(kDefaultBundleIdentifier));
        DictationRemote* remote = m_dictationRemote.get();
        DictationBus::create(
            DictationBus::busName(key, QString::fromLatin1(kDefaultBundleIdentifier)),
            [remote](const QString& verb) { remote->run(verb); }, remote);
    }

    // An unreadable file is kept aside at the first write and told on the first window.
    if (!UserDefaults::standard().loadFailed())
        m_launchWrites = std::make_unique<UserDefaults::Batch>(UserDefaults::standard());
    connect(this, &AppDelegate::appStarted, this, &AppDelegate::endLaunchWrites);
    connect(this, &AppDelegate::onboardingShown, this, &AppDelegate::endLaunchWrites);
    // Before anything creates the settings store.
    MigrationService::runIfNeeded();

    Updater& updater = m_services.updater();
    updater.start();
    qCInfo(lcApp).noquote() << "[App] Updater initialized (" + updater.description() + ")";

    // After launching returns; the fetch waits for the stored token it sends.
    QTimer::singleShot(0, this,
                       [this]() { m_services.auth().whenRestored(this, [this] { m_services.fetchCredentials(); }); });

    PermissionManager& permissions = permissionManager();
    permissions.checkAccessibilityStatus();
    permissions.checkMicrophoneStatus();
    qCInfo(lcApp).noquote() << "[App] Accessibility: " +
                                   QString::fromLatin1(permissions.isAccessibilityTrusted() ? "true" : "false");
    qCInfo(lcApp).noquote() << "[App] Microphone: " +
                                   QString::fromLatin1(permissions.isMicrophoneGranted() ? "true" : "false");
    if (permissions.hotkeyThroughCompositorBinding())
        qCInfo(lcApp).noquote() << "[App] Wayland session (" + qEnvironmentVariable("XDG_CURRENT_DESKTOP") +
                                       "): keys go through the compositor's virtual keyboard into every window; no key "
                                       "reaches ORLUNE, so a key binding of the compositor holds dictation (`orlune "
                                       "--dictation start` and `stop`; the lines are on the Preferences page)";
    if (permissions.keysOnlyInX11Windows())
        qCWarning(lcApp).noquote() << "[App] ⚠️ Wayland session: the hotkey is seen and the paste keys reach only "
                                      "X11 (XWayland) windows";

    if (!onboardingRequired(UserDefaults::standard(), bundleShortVersion())) {
        qCInfo(lcApp).noquote() << "[App] Onboarding not required, starting app directly...";
        startApp();
    } else {
        qCInfo(lcApp).noquote() << "[App] Showing onboarding...";
        m_services.auth().restoreLoginState();
        m_services.auth().whenRestored(this, [this] { showPermissionWindow(); });
    }

    if (!launchUrl.isEmpty())
        handleGetURL(launchUrl);
    return true;
}

void AppDelegate::logAnotherInstance()
{
    qCInfo(lcApp).noquote() << "[App] ⚠️ Another instance is already running, activating it and exiting...";
}

void AppDelegate::logSecondLaunch()
{
    qCInfo(lcApp).noquote() << "[App] Launching...";
    logAnotherInstance();
}

bool AppDelegate::onboardingRequired(const UserDefaults& defaults, const std::optional<QString>& bundleVersion)
{
    const QString current = bundleVersion.value_or(QStringLiteral("0.1"));
    const QVariant stored = defaults.object(QString::fromLatin1(kLastOnboardingVersion));
    const QString last = stored.typeId() == QMetaType::QString ? stored.toString() : QStringLiteral("0.0");
    const bool completed = defaults.boolForKey(QString::fromLatin1(kHasCompletedOnboarding));
    return !(completed && compareVersions(last, current) >= 0);
}

int AppDelegate::compareVersions(const QString& a, const QString& b)
{
    int i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            int si = i, sj = j;
            while (i < a.size() && a[i].isDigit())
                ++i;
            while (j < b.size() && b[j].isDigit())
                ++j;
            // Numeric without overflow: strip leading zeros, then compare length, then text.
            QStringView ra = QStringView(a).mid(si, i - si), rb = QStringView(b).mid(sj, j - sj);
            while (ra.size() > 1 && ra.front() == u'0')
                ra = ra.mid(1);
            while (rb.size() > 1 && rb.front() == u'0')
                rb = rb.mid(1);
            if (ra.size() != rb.size())
                return ra.size() < rb.size() ? -1 : 1;
            if (const int c = ra.compare(rb); c != 0)
                return c < 0 ? -1 : 1;
            continue;
        }
        if (a[i] != b[j])
            return a[i] < b[j] ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

std::optional<QString> AppDelegate::bundleShortVersion()
{
    if (g_versionOverride)
        return *g_versionOverride;
    return QStringLiteral(ORLUNE_VERSION);
}

void AppDelegate::setBundleShortVersionOverride(std::optional<std::optional<QString>> version)
{
    g_versionOverride = std::move(version);
}

QString AppDelegate::loggableUrl(const QUrl& url)
{
    return url.toString(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo);
}

void AppDelegate::handleGetURL(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (text.isEmpty() || !url.isValid()) {
        qCWarning(lcApp).noquote() << "[Auth] ⚠️ Failed to parse URL from Apple Event";
        return;
    }
    qCInfo(lcApp).noquote() << "[Auth] 📥 Received URL via Apple Event: " + loggableUrl(url);
    if (isSignInCallback(text))
        m_services.handleAuthURL(url);
}

void AppDelegate::activateWindows()
{
    // An onboarding closed before it completed is this process's only way back to the user.
    m_services.onboardingController().bringBackIfPending();
    int shown = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible() || w->windowType() == Qt::Popup || w->windowType() == Qt::ToolTip)
            continue;
        w->raise();
        w->activateWindow();
        ++shown;
    }
    qCInfo(lcApp).noquote()
        << QStringLiteral("[App] Activated by another launch (%1 windows brought forward)").arg(shown);
}

void AppDelegate::showPermissionWindow()
{
    QPointer<AppDelegate> self(this);
    onboardingController().show(&permissionManager(), [self]() {
        if (self)
            self->completeOnboarding();
        else
            QTimer::singleShot(kDashboardAfterOnboardingMs, AppServices::dashboardContext(),
                               &AppServices::showDashboard);
    });
    Q_EMIT onboardingShown();
}

void AppDelegate::completeOnboarding()
{
    const QString version = bundleShortVersion().value_or(QStringLiteral("1.0"));
    UserDefaults& d = UserDefaults::standard();
    {
        UserDefaults::Batch batch(d);
        d.set(QString::fromLatin1(kHasCompletedOnboarding), true);
        d.set(QString::fromLatin1(kLastOnboardingVersion), version);
    }
    startApp();
    QTimer::singleShot(kDashboardAfterOnboardingMs, AppServices::dashboardContext(), &AppServices::showDashboard);
}

void AppDelegate::startApp()
{
    if (m_services.isStarted())
        return;  // once per launch
    qCInfo(lcApp).noquote() << "[App] ========== STARTING APP ==========";
    connect(&m_services, &AppServices::started, this, &AppDelegate::appStarted, Qt::UniqueConnection);
    m_services.start();
}

void AppDelegate::endLaunchWrites()
{
    if (!m_launchWrites)
        return;
    if (AppSettings* settings = AppSettings::sharedIfCreated(); settings && settings->hasPendingSave())
        settings->flushPendingSave();
    m_launchWrites.reset();
}

void AppDelegate::applicationWillTerminate()
{
    if (m_terminated)
        return;
    m_terminated = true;
    m_services.shutdown();
    // Flushes a change still inside the save debounce.
    if (AppSettings* settings = AppSettings::sharedIfCreated(); settings && settings->hasPendingSave()) {
        settings->flushPendingSave();
        qCInfo(lcApp).noquote() << "[App] Pending settings written before quitting";
    }
    endLaunchWrites();
    if (PersistenceController* store = PersistenceController::sharedIfCreated())
        store->saveBeforeQuit();
    qCInfo(lcApp).noquote() << "[App] Terminated";
}
