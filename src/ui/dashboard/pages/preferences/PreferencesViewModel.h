#pragma once

#include "hid/HIDMappingManager.h"
#include "settings/SettingsTypes.h"

#include <QDateTime>
#include <QIcon>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

class AppSettings;
class ContactsManager;
class LoginItemService;
class PermissionManager;
class SystemPermissions;
class UrlOpener;
class UserDefaults;

struct InstalledApp {
    QString name;
    QIcon icon;
};

struct AutoEnterApp {
    QUuid id;  // new each time the list is built
    QString bundleId;
    QString name;  // the bundle id when no installed application has it
    QIcon icon;
    SendMethod sendMethod = SendMethod::enter;
};

enum class ContactsAuthStatus { unknown, notDetermined, authorized, denied, restricted };
enum class AIEngineStatus { online, offline, checking };

// Settings are copied once at creation and written through on every assignment, also of an
// unchanged value (which does not notify). Main thread only; work started elsewhere comes back
// through queued calls guarded by this object's lifetime.
class PreferencesViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool launchAtLogin READ launchAtLogin WRITE setLaunchAtLogin NOTIFY launchAtLoginChanged)
    Q_PROPERTY(bool soundFeedback READ soundFeedback WRITE setSoundFeedback NOTIFY soundFeedbackChanged)
    Q_PROPERTY(bool enableContactsHotwords READ enableContactsHotwords WRITE setEnableContactsHotwords NOTIFY
                   enableContactsHotwordsChanged)
    Q_PROPERTY(bool enableAutoEnter READ enableAutoEnter WRITE setEnableAutoEnter NOTIFY enableAutoEnterChanged)
    Q_PROPERTY(bool isAppleScriptAuthorized READ isAppleScriptAuthorized NOTIFY isAppleScriptAuthorizedChanged)
    Q_PROPERTY(int hotwordsCount READ hotwordsCount NOTIFY hotwordsCountChanged)

public:
    // Whether synthetic keys can be sent; runs on a worker thread and presses nothing.
    using AutomationProbe = std::function<bool()>;
    // The installed application with a desktop-entry id, if any.
    using ApplicationLookup = std::function<std::optional<InstalledApp>(const QString& bundleId)>;

    // `hid` is the application's manager, whose remaps are in force.
    PreferencesViewModel(AppSettings& settings, UserDefaults& defaults, LoginItemService& loginItems,
                         ContactsManager& contacts, SystemPermissions& permissions, HIDMappingManager& hid,
                         UrlOpener& urlOpener, AutomationProbe automationProbe, ApplicationLookup applicationLookup,
                         QObject* parent = nullptr);
    ~PreferencesViewModel() override;

    // The platform's probe: the display's support for synthetic keys, asked without a prompt.
    static AutomationProbe syntheticKeysProbe(SystemPermissions& permissions);

    PermissionManager& permissionManager() const { return *m_permissionManager; }

    bool launchAtLogin() const { return m_launchAtLogin; }
    void setLaunchAtLogin(bool value);
    bool soundFeedback() const { return m_soundFeedback; }
    void setSoundFeedback(bool value);
    AIEngineStatus aiEngineStatus() const { return m_aiEngineStatus; }
    bool enableAIPolish() const { return m_enableAIPolish; }
    void setEnableAIPolish(bool value);
    int polishThreshold() const { return m_polishThreshold; }
    void setPolishThreshold(int value);
    bool enableContactsHotwords() const { return m_enableContactsHotwords; }
    void setEnableContactsHotwords(bool value);
    ContactsAuthStatus contactsAuthStatus() const { return m_contactsAuthStatus; }
    int hotwordsCount() const { return m_hotwordsCount; }
    bool enableAutoEnter() const { return m_enableAutoEnter; }
    void setEnableAutoEnter(bool value);
    bool isAppleScriptAuthorized() const { return m_isAppleScriptAuthorized; }
    AppLanguage appLanguage() const { return m_appLanguage; }
    void setAppLanguage(AppLanguage value);
    HotkeyMode hotkeyMode() const { return m_hotkeyMode; }
    void setHotkeyMode(HotkeyMode value);
    ASREngine asrEngine() const { return m_asrEngine; }
    void setAsrEngine(ASREngine value);
    QString whisperModelId() const { return m_whisperModelId; }
    void setWhisperModelId(const QString& value);
    QString whisperLanguage() const { return m_whisperLanguage; }
    void setWhisperLanguage(const QString& value);
    double whisperTemperature() const { return m_whisperTemperature; }
    void setWhisperTemperature(double value);
    QString whisperMirrorEndpoint() const { return m_whisperMirrorEndpoint; }

    // Read and written straight on the settings store.
    QString hotkeyDisplay() const;
    void setHotkeyDisplay(const QString& value);
    quint64 hotkeyModifiers() const;
    void setHotkeyModifiers(quint64 value);
    quint16 hotkeyKeyCode() const;
    void setHotkeyKeyCode(quint16 value);
    bool autoStartOnFocus() const;
    void setAutoStartOnFocus(bool value);
    quint64 translateModifier() const;
    void setTranslateModifier(quint64 value);
    quint64 memoModifier() const;
    void setMemoModifier(quint64 value);
    TranslateLanguage translateLanguage() const;
    void setTranslateLanguage(TranslateLanguage value);
    std::optional<quint16> defaultComboKey1() const;
    void setDefaultComboKey1(std::optional<quint16> value);
    std::optional<quint16> defaultComboKey2() const;
    void setDefaultComboKey2(std::optional<quint16> value);
    std::optional<ComboHotkey> defaultComboHotkey() const;

    // The key events come from the hotkey card.
    bool isRecordingDefaultCombo() const { return m_isRecordingDefaultCombo; }
    int defaultComboStep() const { return m_defaultComboStep; }
    void startDefaultComboRecording(int key);
    void recordDefaultComboKey(quint16 keyCode, const QString& displayName);
    void cancelDefaultComboRecording();
    void clearDefaultComboHotkey();

    // External keyboards.
    HIDMappingManager& hidMappingManager() const { return *m_hid; }
    QList<HIDMapping> hidMappings() const { return m_hidMappings; }
    // Why the last key pressed in the picker was not mapped; empty when it was.
    QString hidMappingNotice() const { return m_hidMappingNotice; }
    QList<HIDDeviceInfo> hidConnectedDevices() const { return m_hidConnectedDevices; }
    bool showHIDDevicePicker() const { return m_showHIDDevicePicker; }
    std::optional<HIDDeviceInfo> selectedHIDDevice() const { return m_selectedHIDDevice; }
    bool isHIDRecording() const { return m_isHIDRecording; }
    void openHIDDevicePicker();
    void closeHIDDevicePicker();
    void selectHIDDevice(const HIDDeviceInfo& device);
    void removeHIDMapping(const HIDMapping& mapping);

    // Auto-send and contacts.
    void requestAppleScriptPermission();
    QList<AutoEnterApp> autoEnterApps() const { return m_autoEnterApps; }
    void loadAutoEnterApps();
    void addAutoEnterApp(const QString& bundleId);
    void removeAutoEnterApp(const QString& bundleId);
    void updateSendMethod(const QString& bundleId, SendMethod method);
    void loadContactsStatus();
    void requestContactsAccessIfNeeded();
    void refreshHotwords();
    // The vCard folder, empty when unknown; opening it makes it first when missing.
    QString contactsSourceFolder() const;
    bool openContactsSource();

    void updateHotkey(quint64 modifiers, quint16 keyCode, const QString& display);
    void resetToDefaults();

    // Option + Space.
    static constexpr quint64 kResetHotkeyModifiers = ModifierFlag::option;
    static constexpr quint16 kResetHotkeyKeyCode = 49;
    static constexpr int kResetPolishThreshold = 20;

Q_SIGNALS:
    void launchAtLoginChanged(bool value);
    void soundFeedbackChanged(bool value);
    void enableAIPolishChanged(bool value);
    void polishThresholdChanged(int value);
    void enableContactsHotwordsChanged(bool value);
    void contactsAuthStatusChanged();
    void hotwordsCountChanged(int value);
    void enableAutoEnterChanged(bool value);
    void isAppleScriptAuthorizedChanged(bool value);
    void appLanguageChanged();
    void hotkeyModeChanged();
    void asrEngineChanged();
    void whisperModelIdChanged();
    void whisperLanguageChanged();
    void whisperTemperatureChanged();
    void hotkeySettingsChanged();
    void defaultComboRecordingChanged();
    void hidMappingsChanged();
    void hidConnectedDevicesChanged();
    void hidPickerChanged();
    void autoEnterAppsChanged();

private:
    AppSettings& settings() const { return m_settings; }
    void applyLaunchAtLogin(bool value);
    void setContactsAuthStatus(ContactsAuthStatus status);
    void setHotwordsCount(int count);
    void setHIDPicker(bool shown, std::optional<HIDDeviceInfo> selected, bool recording);
    void saveHIDMappings();

    AppSettings& m_settings;
    UserDefaults& m_defaults;
    LoginItemService& m_loginItems;
    ContactsManager& m_contacts;
    UrlOpener& m_urlOpener;
    AutomationProbe m_automationProbe;
    ApplicationLookup m_applicationLookup;
    std::unique_ptr<PermissionManager> m_permissionManager;
    QPointer<HIDMappingManager> m_hid;

    bool m_launchAtLogin = false;
    bool m_soundFeedback = false;
    AIEngineStatus m_aiEngineStatus = AIEngineStatus::checking;
    bool m_enableAIPolish = false;
    int m_polishThreshold = 0;
    bool m_enableContactsHotwords = false;
    ContactsAuthStatus m_contactsAuthStatus = ContactsAuthStatus::unknown;
    int m_hotwordsCount = 0;
    bool m_enableAutoEnter = false;
    bool m_isAppleScriptAuthorized = false;
    AppLanguage m_appLanguage = AppLanguage::chinese;
    HotkeyMode m_hotkeyMode = HotkeyMode::singleKey;
    bool m_isRecordingDefaultCombo = false;
    int m_defaultComboStep = 0;
    QList<HIDMapping> m_hidMappings;
    QString m_hidMappingNotice;
    QList<HIDDeviceInfo> m_hidConnectedDevices;
    bool m_showHIDDevicePicker = false;
    std::optional<HIDDeviceInfo> m_selectedHIDDevice;
    bool m_isHIDRecording = false;
    QList<AutoEnterApp> m_autoEnterApps;
    ASREngine m_asrEngine = ASREngine::doubao;
    QString m_whisperModelId;
    QString m_whisperLanguage;
    double m_whisperTemperature = 0.0;
    QString m_whisperMirrorEndpoint;
};
