#include "PreferencesViewModel.h"

#include "contacts/ContactsManager.h"
#include "core/Log.h"
#include "permissions/PermissionManager.h"
#include "platform/LoginItemService.h"
#include "platform/ContactStore.h"
#include "platform/SystemPermissions.h"
#include "platform/UrlOpener.h"
#include "settings/AppSettings.h"
#include "core/UserDefaults.h"
#include "strings/L.h"

#include <QCollator>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QThreadPool>

#include <algorithm>

namespace {

const QString kLaunchAtLoginKey = QStringLiteral("launchAtLogin");
const QString kSoundFeedbackKey = QStringLiteral("soundFeedback");
const QString kHotkeyModifiersKey = QStringLiteral("hotkeyModifiers");
const QString kHotkeyKeyCodeKey = QStringLiteral("hotkeyKeyCode");

ContactsAuthStatus mapContactsStatus(ContactsManager::AuthorizationStatus status)
{
    switch (status) {
    case ContactsManager::AuthorizationStatus::NotDetermined: return ContactsAuthStatus::notDetermined;
    case ContactsManager::AuthorizationStatus::Restricted: return ContactsAuthStatus::restricted;
    case ContactsManager::AuthorizationStatus::Denied: return ContactsAuthStatus::denied;
    case ContactsManager::AuthorizationStatus::Authorized: return ContactsAuthStatus::authorized;
    }
    return ContactsAuthStatus::unknown;
}

// Shows `value` and hands it to `store`, also when it is unchanged (the store still hears the
// assignment); true when the shown value changed, so the caller notifies.
template <typename T, typename Store>
bool showAndStore(T& shown, const T& value, Store&& store)
{
    const bool changed = value != shown;
    shown = value;
    store(value);
    return changed;
}

template <typename T, typename Arg>
bool showAndStore(T& shown, const T& value, AppSettings& settings, void (AppSettings::*set)(Arg))
{
    return showAndStore(shown, value, [&settings, set](const T& v) { (settings.*set)(v); });
}

}  // namespace

PreferencesViewModel::AutomationProbe PreferencesViewModel::syntheticKeysProbe(SystemPermissions& permissions)
{
    // Synthetic keys need the display's XTest support; asking for it sends no key.
    return [&permissions] { return permissions.isAccessibilityTrusted(false); };
}

PreferencesViewModel::PreferencesViewModel(AppSettings& settings, UserDefaults& defaults, LoginItemService& loginItems,
                                           ContactsManager& contacts, SystemPermissions& permissions,
                                           HIDMappingManager& hid, UrlOpener& urlOpener,
                                           AutomationProbe automationProbe, ApplicationLookup applicationLookup,
                                           QObject* parent)
    : QObject(parent),
      m_settings(settings),
      m_defaults(defaults),
      m_loginItems(loginItems),
      m_contacts(contacts),
      m_urlOpener(urlOpener),
      m_automationProbe(std::move(automationProbe)),
      m_applicationLookup(std::move(applicationLookup)),
      m_permissionManager(std::make_unique<PermissionManager>(permissions)),
      m_hid(&hid)
{
    m_launchAtLogin = m_defaults.boolForKey(kLaunchAtLoginKey);
    m_soundFeedback = m_defaults.boolForKey(kSoundFeedbackKey);

    const AppSettings& s = m_settings;
    m_enableAIPolish = s.enableAIPolish();
    m_polishThreshold = s.polishThreshold();
    m_enableContactsHotwords = s.enableContactsHotwords();
    m_enableAutoEnter = s.enableAutoEnter();
    m_appLanguage = s.appLanguage();
    m_hotkeyMode = s.hotkeyMode();
    m_asrEngine = s.asrEngine();
    m_whisperModelId = s.whisperModelId();
    m_whisperLanguage = s.whisperLanguage();
    m_whisperTemperature = s.whisperTemperature();
    m_whisperMirrorEndpoint = s.whisperMirrorEndpoint();

    m_hidMappings = m_hid->mappings();
    connect(
        m_hid, &HIDMappingManager::connectedDevicesChanged, this,
        [this] {
            if (!m_hid)
                return;
            m_hidConnectedDevices = m_hid->connectedDevices();
            Q_EMIT hidConnectedDevicesChanged();
        },
        Qt::QueuedConnection);
    // The manager's current list arrives right after creation, as a later change would.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!m_hid)
                return;
            m_hidConnectedDevices = m_hid->connectedDevices();
            Q_EMIT hidConnectedDevicesChanged();
        },
        Qt::QueuedConnection);

    loadContactsStatus();
    loadAutoEnterApps();
}

PreferencesViewModel::~PreferencesViewModel()
{
    // A capture or activity watch armed from this page must not outlive it.
    if (m_hid && (m_showHIDDevicePicker || m_isHIDRecording)) {
        m_hid->stopRecording();
        m_hid->stopActivityMonitoring();
    }
}

// --- Stored properties with write-through -------------------------------------------------

void PreferencesViewModel::setLaunchAtLogin(bool value)
{
    applyLaunchAtLogin(value);
}

void PreferencesViewModel::applyLaunchAtLogin(bool value)
{
    QString error;
    bool actual = value;
    if (!m_loginItems.setEnabled(value, &error)) {
        qCWarning(lcUi).noquote() << "[Preferences] Failed to set launch at login:" << error;
        // The switch shows what the system holds, not what was asked for.
        actual = m_loginItems.isEnabled();
    }
    const bool changed = actual != m_launchAtLogin;
    m_launchAtLogin = actual;
    m_defaults.set(kLaunchAtLoginKey, actual);
    settings().setLaunchAtLogin(actual);
    // A refused request still tells the view, so a switch the user moved moves back.
    if (changed || actual != value)
        Q_EMIT launchAtLoginChanged(actual);
}

void PreferencesViewModel::setSoundFeedback(bool value)
{
    if (showAndStore(m_soundFeedback, value, [this](bool v) { m_defaults.set(kSoundFeedbackKey, v); }))
        Q_EMIT soundFeedbackChanged(value);
}

void PreferencesViewModel::setEnableAIPolish(bool value)
{
    if (showAndStore(m_enableAIPolish, value, settings(), &AppSettings::setEnableAIPolish))
        Q_EMIT enableAIPolishChanged(value);
}

void PreferencesViewModel::setPolishThreshold(int value)
{
    if (showAndStore(m_polishThreshold, value, settings(), &AppSettings::setPolishThreshold))
        Q_EMIT polishThresholdChanged(value);
}

void PreferencesViewModel::setEnableContactsHotwords(bool value)
{
    if (showAndStore(m_enableContactsHotwords, value, settings(), &AppSettings::setEnableContactsHotwords))
        Q_EMIT enableContactsHotwordsChanged(value);
    if (value)
        requestContactsAccessIfNeeded();
}

void PreferencesViewModel::setEnableAutoEnter(bool value)
{
    if (showAndStore(m_enableAutoEnter, value, settings(), &AppSettings::setEnableAutoEnter))
        Q_EMIT enableAutoEnterChanged(value);
    if (value)
        requestAppleScriptPermission();
}

void PreferencesViewModel::setAppLanguage(AppLanguage value)
{
    // Stored at once and made the interface language.
    if (showAndStore(m_appLanguage, value, settings(), &AppSettings::setAppLanguage))
        Q_EMIT appLanguageChanged();
}

void PreferencesViewModel::setHotkeyMode(HotkeyMode value)
{
    const bool changed = showAndStore(m_hotkeyMode, value, settings(), &AppSettings::setHotkeyMode);
    // A combination being recorded belongs to the mode being left.
    if (changed && value != HotkeyMode::comboKey && m_isRecordingDefaultCombo)
        cancelDefaultComboRecording();
    if (changed)
        Q_EMIT hotkeyModeChanged();
}

void PreferencesViewModel::setAsrEngine(ASREngine value)
{
    if (showAndStore(m_asrEngine, value, settings(), &AppSettings::setAsrEngine))
        Q_EMIT asrEngineChanged();
}

void PreferencesViewModel::setWhisperModelId(const QString& value)
{
    if (showAndStore(m_whisperModelId, value, settings(), &AppSettings::setWhisperModelId))
        Q_EMIT whisperModelIdChanged();
}

void PreferencesViewModel::setWhisperLanguage(const QString& value)
{
    if (showAndStore(m_whisperLanguage, value, settings(), &AppSettings::setWhisperLanguage))
        Q_EMIT whisperLanguageChanged();
}

void PreferencesViewModel::setWhisperTemperature(double value)
{
    if (showAndStore(m_whisperTemperature, value, settings(), &AppSettings::setWhisperTemperature))
        Q_EMIT whisperTemperatureChanged();
}

// --- Pass-through -------------------------------------------------------------------------

QString PreferencesViewModel::hotkeyDisplay() const
{
    return settings().hotkeyDisplay();
}
void PreferencesViewModel::setHotkeyDisplay(const QString& value)
{
    settings().setHotkeyDisplay(value);
    Q_EMIT hotkeySettingsChanged();
}
quint64 PreferencesViewModel::hotkeyModifiers() const
{
    return settings().hotkeyModifiers();
}
void PreferencesViewModel::setHotkeyModifiers(quint64 value)
{
    settings().setHotkeyModifiers(value);
    Q_EMIT hotkeySettingsChanged();
}
quint16 PreferencesViewModel::hotkeyKeyCode() const
{
    return settings().hotkeyKeyCode();
}
void PreferencesViewModel::setHotkeyKeyCode(quint16 value)
{
    settings().setHotkeyKeyCode(value);
    Q_EMIT hotkeySettingsChanged();
}
bool PreferencesViewModel::autoStartOnFocus() const
{
    return settings().autoStartOnFocus();
}
void PreferencesViewModel::setAutoStartOnFocus(bool value)
{
    settings().setAutoStartOnFocus(value);
}
quint64 PreferencesViewModel::translateModifier() const
{
    return settings().translateModifier();
}
void PreferencesViewModel::setTranslateModifier(quint64 value)
{
    settings().setTranslateModifier(value);
}
quint64 PreferencesViewModel::memoModifier() const
{
    return settings().memoModifier();
}
void PreferencesViewModel::setMemoModifier(quint64 value)
{
    settings().setMemoModifier(value);
}
TranslateLanguage PreferencesViewModel::translateLanguage() const
{
    return settings().translateLanguage();
}
void PreferencesViewModel::setTranslateLanguage(TranslateLanguage value)
{
    settings().setTranslateLanguage(value);
}
std::optional<quint16> PreferencesViewModel::defaultComboKey1() const
{
    return settings().defaultComboKey1();
}
void PreferencesViewModel::setDefaultComboKey1(std::optional<quint16> value)
{
    settings().setDefaultComboKey1(value);
    Q_EMIT hotkeySettingsChanged();
}
std::optional<quint16> PreferencesViewModel::defaultComboKey2() const
{
    return settings().defaultComboKey2();
}
void PreferencesViewModel::setDefaultComboKey2(std::optional<quint16> value)
{
    settings().setDefaultComboKey2(value);
    Q_EMIT hotkeySettingsChanged();
}
std::optional<ComboHotkey> PreferencesViewModel::defaultComboHotkey() const
{
    return settings().defaultComboHotkey();
}

// --- Default recording combination --------------------------------------------------------

void PreferencesViewModel::startDefaultComboRecording(int key)
{
    if (key == 1)
        setDefaultComboKey1(std::nullopt);
    else if (key == 2)
        setDefaultComboKey2(std::nullopt);
    else
        return;
    m_isRecordingDefaultCombo = true;
    m_defaultComboStep = key;
    Q_EMIT defaultComboRecordingChanged();
}

void PreferencesViewModel::recordDefaultComboKey(quint16 keyCode, const QString& displayName)
{
    Q_UNUSED(displayName);
    if (m_defaultComboStep == 1)
        setDefaultComboKey1(keyCode);
    else if (m_defaultComboStep == 2)
        setDefaultComboKey2(keyCode);
    cancelDefaultComboRecording();
}

void PreferencesViewModel::cancelDefaultComboRecording()
{
    const bool changed = m_isRecordingDefaultCombo || m_defaultComboStep != 0;
    m_isRecordingDefaultCombo = false;
    m_defaultComboStep = 0;
    if (changed)
        Q_EMIT defaultComboRecordingChanged();
}

void PreferencesViewModel::clearDefaultComboHotkey()
{
    setDefaultComboKey1(std::nullopt);
    setDefaultComboKey2(std::nullopt);
}

// --- External keyboards -------------------------------------------------------------------

void PreferencesViewModel::setHIDPicker(bool shown, std::optional<HIDDeviceInfo> selected, bool recording)
{
    m_showHIDDevicePicker = shown;
    m_selectedHIDDevice = std::move(selected);
    m_isHIDRecording = recording;
    Q_EMIT hidPickerChanged();
}

void PreferencesViewModel::openHIDDevicePicker()
{
    m_hid->startActivityMonitoring();
    setHIDPicker(true, std::nullopt, false);
}

void PreferencesViewModel::closeHIDDevicePicker()
{
    m_hid->stopActivityMonitoring();
    m_hid->stopRecording();
    setHIDPicker(false, std::nullopt, false);
}

void PreferencesViewModel::selectHIDDevice(const HIDDeviceInfo& device)
{
    if (m_selectedHIDDevice && m_selectedHIDDevice->id == device.id) {
        m_hid->stopRecording();
        setHIDPicker(m_showHIDDevicePicker, std::nullopt, false);
        return;
    }
    if (m_hid->isRecording())
        m_hid->stopRecording();
    setHIDPicker(m_showHIDDevicePicker, device, true);
    QPointer<PreferencesViewModel> self(this);
    m_hid->startRecording(device.id, [self, device](quint32 usagePage, quint32 usage, const QString& keyName) {
        if (!self || !self->m_hid)
            return;
        HIDMapping mapping;
        mapping.id = QUuid::createUuid();
        mapping.deviceName = device.name;
        mapping.vendorID = device.vendorID;
        mapping.productID = device.productID;
        mapping.sourceUsagePage = usagePage;
        mapping.sourceUsage = usage;
        mapping.sourceKeyName = keyName;
        mapping.targetKeyCode = self->settings().hotkeyKeyCode();
        mapping.isConnected = true;
        if (!self->m_hid->applyMapping(mapping)) {
            // The list is full: nothing is stored, and the card says why.
            self->m_hidMappingNotice = L::format(L::Prefs::hidMappingLimit(), {HIDMappingStore::kMaxMappings});
            self->closeHIDDevicePicker();
            Q_EMIT self->hidMappingsChanged();
            return;
        }
        self->saveHIDMappings();
        self->closeHIDDevicePicker();
    });
}

void PreferencesViewModel::removeHIDMapping(const HIDMapping& mapping)
{
    m_hid->removeMapping(mapping);
    saveHIDMappings();
}

void PreferencesViewModel::saveHIDMappings()
{
    m_hidMappingNotice.clear();
    m_hid->save();
    m_hidMappings = m_hid->mappings();
    Q_EMIT hidMappingsChanged();
}

// --- Auto-send ----------------------------------------------------------------------------

void PreferencesViewModel::requestAppleScriptPermission()
{
    QPointer<PreferencesViewModel> self(this);
    auto probe = m_automationProbe;
    QThreadPool::globalInstance()->start([self, probe] {
        const bool canPost = probe();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, canPost] {
                if (!self)
                    return;
                // Here the check is a real one, so its answer is what the row shows.
                const bool changed = self->m_isAppleScriptAuthorized != canPost;
                self->m_isAppleScriptAuthorized = canPost;
                if (changed)
                    Q_EMIT self->isAppleScriptAuthorizedChanged(canPost);
            },
            Qt::QueuedConnection);
    });
}

void PreferencesViewModel::loadAutoEnterApps()
{
    QList<AutoEnterApp> list;
    const auto apps = settings().autoEnterApps();
    for (auto it = apps.cbegin(); it != apps.cend(); ++it) {
        AutoEnterApp app;
        app.id = QUuid::createUuid();
        app.bundleId = it.key();
        app.sendMethod = sendMethodFromRaw(it.value()).value_or(SendMethod::enter);
        if (const auto found = m_applicationLookup(it.key())) {
            app.name = found->name;
            app.icon = found->icon;
        } else {
            app.name = it.key();
        }
        list.append(app);
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(list.begin(), list.end(), [&collator](const AutoEnterApp& a, const AutoEnterApp& b) {
        return collator.compare(a.name, b.name) < 0;
    });
    m_autoEnterApps = list;
    Q_EMIT autoEnterAppsChanged();
}

void PreferencesViewModel::addAutoEnterApp(const QString& bundleId)
{
    settings().updateAutoEnterApp(bundleId, SendMethod::enter);
    loadAutoEnterApps();
}

void PreferencesViewModel::removeAutoEnterApp(const QString& bundleId)
{
    settings().removeAutoEnterApp(bundleId);
    loadAutoEnterApps();
}

void PreferencesViewModel::updateSendMethod(const QString& bundleId, SendMethod method)
{
    settings().updateAutoEnterApp(bundleId, method);
    loadAutoEnterApps();
}

// --- Contacts -----------------------------------------------------------------------------

void PreferencesViewModel::setContactsAuthStatus(ContactsAuthStatus status)
{
    if (status == m_contactsAuthStatus)
        return;
    m_contactsAuthStatus = status;
    Q_EMIT contactsAuthStatusChanged();
}

void PreferencesViewModel::setHotwordsCount(int count)
{
    if (count == m_hotwordsCount)
        return;
    m_hotwordsCount = count;
    Q_EMIT hotwordsCountChanged(count);
}

void PreferencesViewModel::loadContactsStatus()
{
    const ContactsAuthStatus status = mapContactsStatus(m_contacts.authorizationStatus());
    setContactsAuthStatus(status);
    if (status == ContactsAuthStatus::authorized)
        refreshHotwords();
}

void PreferencesViewModel::requestContactsAccessIfNeeded()
{
    if (m_contactsAuthStatus != ContactsAuthStatus::notDetermined)
        return;
    QPointer<PreferencesViewModel> self(this);
    m_contacts.requestAccess([self](bool granted, const QString&) {
        if (!self)
            return;
        if (granted) {
            self->setContactsAuthStatus(ContactsAuthStatus::authorized);
            self->refreshHotwords();
        } else {
            self->setContactsAuthStatus(ContactsAuthStatus::denied);
        }
    });
}

QString PreferencesViewModel::contactsSourceFolder() const
{
    return m_contacts.store().sourceFolder();
}

bool PreferencesViewModel::openContactsSource()
{
    const QString folder = contactsSourceFolder();
    if (folder.isEmpty())
        return false;
    // The folder is where the user puts the .vcf files: an absent one is made, so that it opens.
    if (!QDir().mkpath(folder)) {
        qCWarning(lcUi).noquote() << "[Preferences] Cannot create the contacts folder" << folder;
        return false;
    }
    const bool opened = m_urlOpener.openUrl(QUrl::fromLocalFile(folder));
    if (!opened)
        qCWarning(lcUi).noquote() << "[Preferences] Nothing could open the contacts folder" << folder;
    return opened;
}

void PreferencesViewModel::refreshHotwords()
{
    if (!m_contacts.isAuthorized()) {
        setHotwordsCount(0);
        return;
    }
    QPointer<PreferencesViewModel> self(this);
    m_contacts.fetchContactNames([self](const QStringList& names) {
        if (self)
            self->setHotwordsCount(int(names.size()));
    });
}

// --- Hotkey and reset ---------------------------------------------------------------------

void PreferencesViewModel::updateHotkey(quint64 modifiers, quint16 keyCode, const QString& display)
{
    settings().setHotkeyModifiers(modifiers);
    settings().setHotkeyKeyCode(keyCode);
    settings().setHotkeyDisplay(display);
    m_defaults.set(kHotkeyModifiersKey, QVariant::fromValue<qlonglong>(qlonglong(modifiers)));
    m_defaults.set(kHotkeyKeyCodeKey, QVariant::fromValue<qlonglong>(keyCode));
    Q_EMIT hotkeySettingsChanged();
}

void PreferencesViewModel::resetToDefaults()
{
    setLaunchAtLogin(false);
    setSoundFeedback(true);
    AppSettings& s = settings();
    s.setHotkeyModifiers(kResetHotkeyModifiers);
    s.setHotkeyKeyCode(kResetHotkeyKeyCode);
    s.setHotkeyDisplay(QStringLiteral("\u2325 Space"));
    s.setAutoStartOnFocus(false);
    s.setTranslateModifier(ModifierFlag::shift);
    s.setMemoModifier(ModifierFlag::command);
    s.setTranslateLanguage(TranslateLanguage::chineseEnglish);
    Q_EMIT hotkeySettingsChanged();
    setEnableAIPolish(false);
    setPolishThreshold(kResetPolishThreshold);
    setEnableContactsHotwords(false);
    setEnableAutoEnter(false);
    setHotkeyMode(HotkeyMode::singleKey);
    s.setAutoEnterApps({});
    loadAutoEnterApps();
}
