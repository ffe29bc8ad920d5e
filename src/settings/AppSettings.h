#pragma once

#include "SettingsTypes.h"
#include "UserDefaults.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <optional>

// The one store of the user's settings: 33 observable settings, read once from the user
// defaults, written back together 0.1 s after the last change (the interface language at once).
//
// Each setting has a getter, a setter and a NOTIFY signal carrying the new value. The signal is
// emitted on every assignment, also of an unchanged value; `aboutToChange()` comes before each.
class AppSettings : public QObject {
    Q_OBJECT

    Q_PROPERTY(quint64 hotkeyModifiers READ hotkeyModifiers WRITE setHotkeyModifiers NOTIFY hotkeyModifiersChanged)
    Q_PROPERTY(quint16 hotkeyKeyCode READ hotkeyKeyCode WRITE setHotkeyKeyCode NOTIFY hotkeyKeyCodeChanged)
    Q_PROPERTY(QString hotkeyDisplay READ hotkeyDisplay WRITE setHotkeyDisplay NOTIFY hotkeyDisplayChanged)
    Q_PROPERTY(quint64 translateModifier READ translateModifier WRITE setTranslateModifier NOTIFY translateModifierChanged)
    Q_PROPERTY(quint64 memoModifier READ memoModifier WRITE setMemoModifier NOTIFY memoModifierChanged)
    Q_PROPERTY(bool enableAIPolish READ enableAIPolish WRITE setEnableAIPolish NOTIFY enableAIPolishChanged)
    Q_PROPERTY(int polishThreshold READ polishThreshold WRITE setPolishThreshold NOTIFY polishThresholdChanged)
    Q_PROPERTY(QString defaultProfile READ defaultProfile WRITE setDefaultProfile NOTIFY defaultProfileChanged)
    Q_PROPERTY(QString selectedProfileId READ selectedProfileId WRITE setSelectedProfileId NOTIFY selectedProfileIdChanged)
    Q_PROPERTY(bool enableInSentencePatterns READ enableInSentencePatterns WRITE setEnableInSentencePatterns NOTIFY enableInSentencePatternsChanged)
    Q_PROPERTY(bool enableTriggerCommands READ enableTriggerCommands WRITE setEnableTriggerCommands NOTIFY enableTriggerCommandsChanged)
    Q_PROPERTY(QString triggerWord READ triggerWord WRITE setTriggerWord NOTIFY triggerWordChanged)
    Q_PROPERTY(bool autoStartOnFocus READ autoStartOnFocus WRITE setAutoStartOnFocus NOTIFY autoStartOnFocusChanged)
    Q_PROPERTY(bool launchAtLogin READ launchAtLogin WRITE setLaunchAtLogin NOTIFY launchAtLoginChanged)
    Q_PROPERTY(bool playStartSound READ playStartSound WRITE setPlayStartSound NOTIFY playStartSoundChanged)
    Q_PROPERTY(bool hapticFeedback READ hapticFeedback WRITE setHapticFeedback NOTIFY hapticFeedbackChanged)
    Q_PROPERTY(bool enableContactsHotwords READ enableContactsHotwords WRITE setEnableContactsHotwords NOTIFY enableContactsHotwordsChanged)
    Q_PROPERTY(QString punctuationMode READ punctuationMode WRITE setPunctuationMode NOTIFY punctuationModeChanged)
    Q_PROPERTY(bool enableAutoEnter READ enableAutoEnter WRITE setEnableAutoEnter NOTIFY enableAutoEnterChanged)
    Q_PROPERTY(QString whisperModelId READ whisperModelId WRITE setWhisperModelId NOTIFY whisperModelIdChanged)
    Q_PROPERTY(QString whisperLanguage READ whisperLanguage WRITE setWhisperLanguage NOTIFY whisperLanguageChanged)
    Q_PROPERTY(double whisperTemperature READ whisperTemperature WRITE setWhisperTemperature NOTIFY whisperTemperatureChanged)
    Q_PROPERTY(QString whisperMirrorEndpoint READ whisperMirrorEndpoint WRITE setWhisperMirrorEndpoint NOTIFY whisperMirrorEndpointChanged)

public:
    // Delay between the last change and the write of all keys.
    static constexpr int kSaveDebounceMs = 100;

    // The process-wide store on UserDefaults::standard(). Must not be created before the
    // settings migration has run (it would write its values back over the migrated ones).
    static AppSettings& shared();
    // The shared instance if something has created it, else nullptr (the quit path must not
    // create the store just to flush it).
    static AppSettings* sharedIfCreated();
    // Points shared() at another instance (tests); nullptr restores the default.
    static void setSharedOverride(AppSettings* settings);

    explicit AppSettings(UserDefaults& defaults, QObject* parent = nullptr);
    ~AppSettings() override;

    quint64 hotkeyModifiers() const { return m_hotkeyModifiers; }
    void setHotkeyModifiers(quint64 value);
    quint16 hotkeyKeyCode() const { return m_hotkeyKeyCode; }
    void setHotkeyKeyCode(quint16 value);
    QString hotkeyDisplay() const { return m_hotkeyDisplay; }
    void setHotkeyDisplay(const QString& value);
    quint64 translateModifier() const { return m_translateModifier; }
    void setTranslateModifier(quint64 value);
    quint64 memoModifier() const { return m_memoModifier; }
    void setMemoModifier(quint64 value);
    bool enableAIPolish() const { return m_enableAIPolish; }
    void setEnableAIPolish(bool value);
    int polishThreshold() const { return m_polishThreshold; }
    void setPolishThreshold(int value);
    QString defaultProfile() const { return m_defaultProfile; }
    void setDefaultProfile(const QString& value);
    QString selectedProfileId() const { return m_selectedProfileId; }
    void setSelectedProfileId(const QString& value);
    QHash<QString, QString> appProfileMapping() const { return m_appProfileMapping; }
    void setAppProfileMapping(const QHash<QString, QString>& value);
    QList<CustomProfile> customProfiles() const { return m_customProfiles; }
    void setCustomProfiles(const QList<CustomProfile>& value);
    bool enableInSentencePatterns() const { return m_enableInSentencePatterns; }
    void setEnableInSentencePatterns(bool value);
    bool enableTriggerCommands() const { return m_enableTriggerCommands; }
    void setEnableTriggerCommands(bool value);
    QString triggerWord() const { return m_triggerWord; }
    void setTriggerWord(const QString& value);
    TranslateLanguage translateLanguage() const { return m_translateLanguage; }
    void setTranslateLanguage(TranslateLanguage value);
    bool autoStartOnFocus() const { return m_autoStartOnFocus; }
    void setAutoStartOnFocus(bool value);
    bool launchAtLogin() const { return m_launchAtLogin; }
    void setLaunchAtLogin(bool value);
    bool playStartSound() const { return m_playStartSound; }
    void setPlayStartSound(bool value);
    bool hapticFeedback() const { return m_hapticFeedback; }
    void setHapticFeedback(bool value);
    bool enableContactsHotwords() const { return m_enableContactsHotwords; }
    void setEnableContactsHotwords(bool value);
    QString punctuationMode() const { return m_punctuationMode; }
    void setPunctuationMode(const QString& value);
    bool enableAutoEnter() const { return m_enableAutoEnter; }
    void setEnableAutoEnter(bool value);
    QHash<QString, QString> autoEnterApps() const { return m_autoEnterApps; }
    void setAutoEnterApps(const QHash<QString, QString>& value);
    std::optional<QByteArray> hidMappingsData() const { return m_hidMappingsData; }
    void setHidMappingsData(const std::optional<QByteArray>& value);
    HotkeyMode hotkeyMode() const { return m_hotkeyMode; }
    void setHotkeyMode(HotkeyMode value);
    std::optional<quint16> defaultComboKey1() const { return m_defaultComboKey1; }
    void setDefaultComboKey1(const std::optional<quint16>& value);
    std::optional<quint16> defaultComboKey2() const { return m_defaultComboKey2; }
    void setDefaultComboKey2(const std::optional<quint16>& value);
    ASREngine asrEngine() const { return m_asrEngine; }
    void setAsrEngine(ASREngine value);
    QString whisperModelId() const { return m_whisperModelId; }
    void setWhisperModelId(const QString& value);
    QString whisperLanguage() const { return m_whisperLanguage; }
    void setWhisperLanguage(const QString& value);
    double whisperTemperature() const { return m_whisperTemperature; }
    void setWhisperTemperature(double value);
    QString whisperMirrorEndpoint() const { return m_whisperMirrorEndpoint; }
    void setWhisperMirrorEndpoint(const QString& value);
    AppLanguage appLanguage() const { return m_appLanguage; }
    void setAppLanguage(AppLanguage value);

    std::optional<ComboHotkey> defaultComboHotkey() const;

    bool shouldAutoEnter(const std::optional<QString>& bundleId) const;
    SendMethod sendMethod(const std::optional<QString>& bundleId) const;
    void updateAutoEnterApp(const QString& bundleId, SendMethod method);
    void removeAutoEnterApp(const QString& bundleId);

    // Glyphs of the set flags in the order Control, Option, Shift, Command, Function.
    static QString formatModifier(quint64 flags);

    // Writes a pending debounced save now (quit path); no-op when nothing is pending.
    void flushPendingSave();
    bool hasPendingSave() const { return m_saveDebounceTimer.isActive(); }
    // Writes every key at once.
    void saveToUserDefaults();

Q_SIGNALS:
    void aboutToChange();

    void hotkeyModifiersChanged(quint64 value);
    void hotkeyKeyCodeChanged(quint16 value);
    void hotkeyDisplayChanged(const QString& value);
    void translateModifierChanged(quint64 value);
    void memoModifierChanged(quint64 value);
    void enableAIPolishChanged(bool value);
    void polishThresholdChanged(int value);
    void defaultProfileChanged(const QString& value);
    void selectedProfileIdChanged(const QString& value);
    void appProfileMappingChanged(const QHash<QString, QString>& value);
    void customProfilesChanged(const QList<CustomProfile>& value);
    void enableInSentencePatternsChanged(bool value);
    void enableTriggerCommandsChanged(bool value);
    void triggerWordChanged(const QString& value);
    void translateLanguageChanged(TranslateLanguage value);
    void autoStartOnFocusChanged(bool value);
    void launchAtLoginChanged(bool value);
    void playStartSoundChanged(bool value);
    void hapticFeedbackChanged(bool value);
    void enableContactsHotwordsChanged(bool value);
    void punctuationModeChanged(const QString& value);
    void enableAutoEnterChanged(bool value);
    void autoEnterAppsChanged(const QHash<QString, QString>& value);
    void hidMappingsDataChanged(const std::optional<QByteArray>& value);
    void hotkeyModeChanged(HotkeyMode value);
    void defaultComboKey1Changed(const std::optional<quint16>& value);
    void defaultComboKey2Changed(const std::optional<quint16>& value);
    void asrEngineChanged(ASREngine value);
    void whisperModelIdChanged(const QString& value);
    void whisperLanguageChanged(const QString& value);
    void whisperTemperatureChanged(double value);
    void whisperMirrorEndpointChanged(const QString& value);
    void appLanguageChanged(AppLanguage value);

private:
    void load();
    void debouncedSave();

    UserDefaults& m_defaults;
    QTimer m_saveDebounceTimer;

    quint64 m_hotkeyModifiers{};
    quint16 m_hotkeyKeyCode{};
    QString m_hotkeyDisplay{};
    quint64 m_translateModifier{};
    quint64 m_memoModifier{};
    bool m_enableAIPolish{};
    int m_polishThreshold{};
    QString m_defaultProfile{};
    QString m_selectedProfileId{};
    QHash<QString, QString> m_appProfileMapping{};
    QList<CustomProfile> m_customProfiles{};
    bool m_enableInSentencePatterns{};
    bool m_enableTriggerCommands{};
    QString m_triggerWord{};
    TranslateLanguage m_translateLanguage{};
    bool m_autoStartOnFocus{};
    bool m_launchAtLogin{};
    bool m_playStartSound{};
    bool m_hapticFeedback{};
    bool m_enableContactsHotwords{};
    QString m_punctuationMode{};
    bool m_enableAutoEnter{};
    QHash<QString, QString> m_autoEnterApps{};
    std::optional<QByteArray> m_hidMappingsData{};
    HotkeyMode m_hotkeyMode{};
    std::optional<quint16> m_defaultComboKey1{};
    std::optional<quint16> m_defaultComboKey2{};
    ASREngine m_asrEngine{};
    QString m_whisperModelId{};
    QString m_whisperLanguage{};
    double m_whisperTemperature{};
    QString m_whisperMirrorEndpoint{};
    AppLanguage m_appLanguage{};
};
