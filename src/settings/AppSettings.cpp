#include "AppSettings.h"

#include "LocalizationManager.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {
AppSettings* g_override = nullptr;

// Key codes are 16-bit; anything outside reads as absent.
std::optional<quint16> keyCodeFrom(const UserDefaults& d, const QString& key)
{
    if (!d.contains(key))
        return std::nullopt;
    const qlonglong v = d.integerForKey(key);
    if (v < 0 || v > 0xFFFF)
        return std::nullopt;
    return quint16(v);
}

QVariantMap toVariantMap(const QHash<QString, QString>& h)
{
    QVariantMap m;
    for (auto it = h.begin(); it != h.end(); ++it)
        m.insert(it.key(), it.value());
    return m;
}
}

namespace {
AppSettings* g_sharedInstance = nullptr;
}

AppSettings& AppSettings::shared()
{
    if (g_override)
        return *g_override;
    if (!g_sharedInstance)
        g_sharedInstance = new AppSettings(UserDefaults::standard());
    return *g_sharedInstance;
}

AppSettings* AppSettings::sharedIfCreated()
{
    return g_override ? g_override : g_sharedInstance;
}

void AppSettings::setSharedOverride(AppSettings* settings) { g_override = settings; }

AppSettings::AppSettings(UserDefaults& defaults, QObject* parent) : QObject(parent), m_defaults(defaults)
{
    m_saveDebounceTimer.setSingleShot(true);
    m_saveDebounceTimer.setInterval(kSaveDebounceMs);
    m_saveDebounceTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_saveDebounceTimer, &QTimer::timeout, this, &AppSettings::saveToUserDefaults);
    load();
}

AppSettings::~AppSettings()
{
    if (g_override == this)
        g_override = nullptr;
}

void AppSettings::setHotkeyModifiers(quint64 value)
{
    Q_EMIT aboutToChange();
    Q_EMIT hotkeyModifiersChanged(value);
    m_hotkeyModifiers = value;
    debouncedSave();
}

void AppSettings::setHotkeyKeyCode(quint16 value)
{
    Q_EMIT aboutToChange();
    Q_EMIT hotkeyKeyCodeChanged(value);
    m_hotkeyKeyCode = value;
    debouncedSave();
}

void AppSettings::setHotkeyDisplay(const QString& value)
{
    Q_EMIT aboutToChange();
    Q_EMIT hotkeyDisplayChanged(value);
    m_hotkeyDisplay = value;
    debouncedSave();
}

void AppSettings::setTranslateModifier(quint64 value)
{
    Q_EMIT aboutToChange();
    Q_EMIT translateModifierChanged(value);
    m_translateModifier = value;
    debouncedSave();
}

void AppSettings::setMemoModifier(quint64 value)
{
    Q_EMIT aboutToChange();
    Q_EMIT memoModifierChanged(value);
    m_memoModifier = value;
    debouncedSave();
}

void AppSettings::setEnableAIPolish(bool value)
{
    Q_EMIT aboutToChange();
    Q_EMIT enableAIPolishChanged(value);
    m_enableAIPolish = value;
    debouncedSave();
}

void AppSettings::setPolishThreshold(int value)
{
    Q_EMIT aboutToChange();
    Q_EMIT polishThresholdChanged(value);
    m_polishThreshold = value;
    debouncedSave();
}

void AppSettings::setDefaultProfile(const QString& value)
{
    Q_EMIT aboutToChange();
    Q_EMIT defaultProfileChanged(value);
    m_defaultProfile = value;
    debouncedSave();
}

void AppSettings::setSelectedProfileId(const QString& value)
{
    Q_EMIT aboutToChange();
    Q_EMIT selectedProfileIdChanged(value);
    m_selectedProfileId = value;
    debouncedSave();
}

void AppSettings::setAppProfileMapping(const QHash<QString, QString>& value)
{
    Q_EMIT aboutToChange();
    Q_EMIT appProfileMappingChanged(value);
    m_appProfileMapping = value;
    debouncedSave();
}

void AppSettings::setCustomProfiles(const QList<CustomProfile>& value)
{
    Q_EMIT aboutToChange();
    Q_EMIT customProfilesChanged(value);
    m_customProfiles = value;
    debouncedSave();
}

void AppSettings::setEnableInSentencePatterns(bool value)
{
    Q_EMIT aboutToChange();
    Q_EMIT enableInSentencePatternsChanged(value);
    m_enableInSentencePatterns = value;
    debouncedSave();
}

void AppSettings::setEnableTriggerCommands(bool value)
{
    Q_EMIT aboutToChange();
    Q_EMIT enableTriggerCommandsChanged(value);
    m_enableTriggerCommands = value;
    debouncedSave();
}

void AppSettings::setTriggerWord(const QString& value)
{
    Q_EMIT aboutToChange();
    Q_EMIT triggerWordChanged(value);
    m_triggerWord = value;
    debouncedSave();
}

void AppSettings::setTranslateLanguage(TranslateLanguage value)
{
    Q_EMIT aboutToChange();
    Q_EMIT translateLanguageChanged(value);
    m_translateLanguage = value;
    debouncedSave();
}

void AppSettings::setAutoStartOnFocus(bool value)
{
    Q_EMIT aboutToChange();
    Q_EMIT autoStartOnFocusChanged(value);
    m_autoStartOnFocus = value;
    debouncedSave();
}

void AppSettings::setLaunchAtLogin(bool value)
{
    Q_EMIT aboutToChange();
    Q_EMIT launchAtLoginChanged(value);
    m_launchAtLogin = value;
    debouncedSave();
}

void AppSettings::setPlayStartSound(bool value)
{
    Q_EMIT aboutToChange();
    Q_EMIT playStartSoundChanged(value);
    m_playStartSound = value;
    debouncedSave();
}

void AppSettings::setHapticFeedback(bool value)
{
    Q_EMIT aboutToChange();
    Q_EMIT hapticFeedbackChanged(value);
    m_hapticFeedback = value;
    debouncedSave();
}

void AppSettings::setEnableContactsHotwords(bool value)
{
    Q_EMIT aboutToChange();
    Q_EMIT enableContactsHotwordsChanged(value);
    m_enableContactsHotwords = value;
    debouncedSave();
}

void AppSettings::setPunctuationMode(const QString& value)
{
    Q_EMIT aboutToChange();
    Q_EMIT punctuationModeChanged(value);
    m_punctuationMode = value;
    debouncedSave();
}

void AppSettings::setEnableAutoEnter(bool value)
{
    Q_EMIT aboutToChange();
    Q_EMIT enableAutoEnterChanged(value);
    m_enableAutoEnter = value;
    debouncedSave();
}

void AppSettings::setAutoEnterApps(const QHash<QString, QString>& value)
{
    Q_EMIT aboutToChange();
    Q_EMIT autoEnterAppsChanged(value);
    m_autoEnterApps = value;
    debouncedSave();
}

void AppSettings::setHidMappingsData(const std::optional<QByteArray>& value)
{
    Q_EMIT aboutToChange();
    Q_EMIT hidMappingsDataChanged(value);
    m_hidMappingsData = value;
    debouncedSave();
}

void AppSettings::setHotkeyMode(HotkeyMode value)
{
    Q_EMIT aboutToChange();
    Q_EMIT hotkeyModeChanged(value);
    m_hotkeyMode = value;
    debouncedSave();
}

void AppSettings::setDefaultComboKey1(const std::optional<quint16>& value)
{
    Q_EMIT aboutToChange();
    Q_EMIT defaultComboKey1Changed(value);
    m_defaultComboKey1 = value;
    debouncedSave();
}

void AppSettings::setDefaultComboKey2(const std::optional<quint16>& value)
{
    Q_EMIT aboutToChange();
    Q_EMIT defaultComboKey2Changed(value);
    m_defaultComboKey2 = value;
    debouncedSave();
}

void AppSettings::setAsrEngine(ASREngine value)
{
    Q_EMIT aboutToChange();
    Q_EMIT asrEngineChanged(value);
    m_asrEngine = value;
    debouncedSave();
}

void AppSettings::setWhisperModelId(const QString& value)
{
    Q_EMIT aboutToChange();
    Q_EMIT whisperModelIdChanged(value);
    m_whisperModelId = value;
    debouncedSave();
}

void AppSettings::setWhisperLanguage(const QString& value)
{
    Q_EMIT aboutToChange();
    Q_EMIT whisperLanguageChanged(value);
    m_whisperLanguage = value;
    debouncedSave();
}

void AppSettings::setWhisperTemperature(double value)
{
    Q_EMIT aboutToChange();
    Q_EMIT whisperTemperatureChanged(value);
    m_whisperTemperature = value;
    debouncedSave();
}

void AppSettings::setWhisperMirrorEndpoint(const QString& value)
{
    Q_EMIT aboutToChange();
    Q_EMIT whisperMirrorEndpointChanged(value);
    m_whisperMirrorEndpoint = value;
    debouncedSave();
}

void AppSettings::setAppLanguage(AppLanguage value)
{
    Q_EMIT aboutToChange();
    Q_EMIT appLanguageChanged(value);
    m_appLanguage = value;
    saveToUserDefaults();
    LocalizationManager::shared().setCurrentLanguage(value);
}

void AppSettings::load()
{
    const UserDefaults& d = m_defaults;
    m_hotkeyModifiers = d.unsignedForKey("hotkeyModifiers").value_or(ModifierFlag::option);
    {
        const auto code = keyCodeFrom(d, "hotkeyKeyCode");
        m_hotkeyKeyCode = (code && *code != 0) ? *code : 58;
    }
    m_hotkeyDisplay = d.contains("hotkeyDisplay") && d.object("hotkeyDisplay").typeId() == QMetaType::QString
        ? d.stringForKey("hotkeyDisplay") : QStringLiteral("Option");
    m_translateModifier = d.unsignedForKey("translateModifier").value_or(ModifierFlag::shift);
    m_memoModifier = d.unsignedForKey("memoModifier").value_or(ModifierFlag::command);
    m_enableAIPolish = d.contains("enableAIPolish") ? d.boolForKey("enableAIPolish") : false;
    {
        const qlonglong t = d.integerForKey("polishThreshold");
        m_polishThreshold = (t > 0 && t <= std::numeric_limits<int>::max()) ? int(t) : 20;
    }
    auto stringOr = [&d](const char* key, const QString& fallback) {
        const QVariant v = d.object(QString::fromLatin1(key));
        return v.typeId() == QMetaType::QString ? v.toString() : fallback;
    };
    m_defaultProfile = stringOr("defaultProfile", QStringLiteral("standard"));
    m_selectedProfileId = stringOr("selectedProfileId", stringOr("defaultProfile", QStringLiteral("standard")));
    m_appProfileMapping = d.stringDictionaryForKey("appProfileMapping").value_or(QHash<QString, QString>{});
    {
        m_customProfiles.clear();
        const QJsonDocument doc = QJsonDocument::fromJson(d.dataForKey("customProfiles"));
        if (doc.isArray()) {
            QList<CustomProfile> list;
            bool ok = true;
            for (const QJsonValue& v : doc.array()) {
                const auto p = v.isObject() ? CustomProfile::fromJson(v.toObject()) : std::nullopt;
                if (!p) {
                    ok = false;
                    break;
                }
                list.append(*p);
            }
            if (ok)
                m_customProfiles = list;
        }
    }
    m_enableInSentencePatterns = d.contains("enableInSentencePatterns") ? d.boolForKey("enableInSentencePatterns") : true;
    m_enableTriggerCommands = d.contains("enableTriggerCommands") ? d.boolForKey("enableTriggerCommands") : true;
    m_triggerWord = stringOr("triggerWord", QStringLiteral("Kestrin"));
    m_translateLanguage = translateLanguageFromRaw(d.stringForKey("translateLanguage")).value_or(TranslateLanguage::chineseEnglish);
    m_autoStartOnFocus = d.boolForKey("autoStartOnFocus");
    m_launchAtLogin = d.boolForKey("launchAtLogin");
    m_playStartSound = d.boolForKey("playStartSound");
    m_hapticFeedback = d.boolForKey("hapticFeedback");
    m_enableContactsHotwords = d.boolForKey("enableContactsHotwords");
    m_punctuationMode = stringOr("punctuationMode", QStringLiteral("full"));
    m_enableAutoEnter = d.boolForKey("enableAutoEnter");
    if (const auto dict = d.stringDictionaryForKey("autoEnterApps")) {
        m_autoEnterApps = *dict;
    } else {
        // The older form: a plain list of bundle ids, each sent with Return.
        m_autoEnterApps.clear();
        const QVariant v = d.object("autoEnterApps");
        if (v.typeId() == QMetaType::QVariantList || v.typeId() == QMetaType::QStringList) {
            const QVariantList list = v.toList();
            const bool allStrings = std::all_of(list.begin(), list.end(),
                [](const QVariant& e) { return e.typeId() == QMetaType::QString; });
            if (allStrings)
                for (const QVariant& e : list)
                    m_autoEnterApps.insert(e.toString(), QStringLiteral("enter"));
        }
    }
    if (d.contains("hidMappings") && d.object("hidMappings").typeId() == QMetaType::QByteArray)
        m_hidMappingsData = d.dataForKey("hidMappings");
    else
        m_hidMappingsData.reset();
    m_hotkeyMode = hotkeyModeFromRaw(d.stringForKey("hotkeyMode")).value_or(HotkeyMode::singleKey);
    m_defaultComboKey1 = keyCodeFrom(d, "defaultComboKey1");
    m_defaultComboKey2 = keyCodeFrom(d, "defaultComboKey2");
    m_asrEngine = asrEngineFromRaw(d.stringForKey("asrEngine")).value_or(ASREngine::doubao);
    m_whisperModelId = stringOr("whisperModelId", QStringLiteral("openai_whisper-small"));
    m_whisperLanguage = stringOr("whisperLanguage", QStringLiteral("auto"));
    {
        const QVariant v = d.object("whisperTemperature");
        m_whisperTemperature = (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::LongLong) ? v.toDouble() : 0.0;
    }
    m_whisperMirrorEndpoint = stringOr("whisperMirrorEndpoint", QStringLiteral("huggingface"));
    m_appLanguage = appLanguageFromRaw(d.stringForKey("appLanguage")).value_or(appLanguageSystemDefault());
}

void AppSettings::debouncedSave()
{
    m_saveDebounceTimer.start();
}

void AppSettings::flushPendingSave()
{
    if (!m_saveDebounceTimer.isActive())
        return;
    m_saveDebounceTimer.stop();
    saveToUserDefaults();
}

void AppSettings::saveToUserDefaults()
{
    UserDefaults::Batch batch(m_defaults);
    UserDefaults& d = m_defaults;
    d.set("hotkeyModifiers", QVariant::fromValue<qlonglong>(qlonglong(m_hotkeyModifiers)));
    d.set("hotkeyKeyCode", QVariant::fromValue<qlonglong>(m_hotkeyKeyCode));
    d.set("hotkeyDisplay", m_hotkeyDisplay);
    d.set("translateModifier", QVariant::fromValue<qlonglong>(qlonglong(m_translateModifier)));
    d.set("memoModifier", QVariant::fromValue<qlonglong>(qlonglong(m_memoModifier)));
    d.set("enableAIPolish", m_enableAIPolish);
    d.set("polishThreshold", QVariant::fromValue<qlonglong>(m_polishThreshold));
    d.set("defaultProfile", m_defaultProfile);
    d.set("selectedProfileId", m_selectedProfileId);
    d.set("appProfileMapping", toVariantMap(m_appProfileMapping));
    {
        QJsonArray a;
        for (const CustomProfile& p : m_customProfiles)
            a.append(p.toJson());
        d.set("customProfiles", QJsonDocument(a).toJson(QJsonDocument::Compact));
    }
    d.set("enableInSentencePatterns", m_enableInSentencePatterns);
    d.set("enableTriggerCommands", m_enableTriggerCommands);
    d.set("triggerWord", m_triggerWord);
    d.set("translateLanguage", rawValue(m_translateLanguage));
    d.set("autoStartOnFocus", m_autoStartOnFocus);
    d.set("launchAtLogin", m_launchAtLogin);
    d.set("playStartSound", m_playStartSound);
    d.set("hapticFeedback", m_hapticFeedback);
    d.set("enableContactsHotwords", m_enableContactsHotwords);
    d.set("punctuationMode", m_punctuationMode);
    d.set("enableAutoEnter", m_enableAutoEnter);
    d.set("autoEnterApps", toVariantMap(m_autoEnterApps));
    if (m_hidMappingsData)
        d.set("hidMappings", *m_hidMappingsData);
    else
        d.remove("hidMappings");
    d.set("hotkeyMode", rawValue(m_hotkeyMode));
    if (m_defaultComboKey1)
        d.set("defaultComboKey1", QVariant::fromValue<qlonglong>(*m_defaultComboKey1));
    else
        d.remove("defaultComboKey1");
    if (m_defaultComboKey2)
        d.set("defaultComboKey2", QVariant::fromValue<qlonglong>(*m_defaultComboKey2));
    else
        d.remove("defaultComboKey2");
    d.set("asrEngine", rawValue(m_asrEngine));
    d.set("whisperModelId", m_whisperModelId);
    d.set("whisperLanguage", m_whisperLanguage);
    d.set("whisperTemperature", m_whisperTemperature);
    d.set("whisperMirrorEndpoint", m_whisperMirrorEndpoint);
    d.set("appLanguage", rawValue(m_appLanguage));
}

std::optional<ComboHotkey> AppSettings::defaultComboHotkey() const
{
    if (m_defaultComboKey1 && m_defaultComboKey2)
        return ComboHotkey{*m_defaultComboKey1, *m_defaultComboKey2};
    return std::nullopt;
}

bool AppSettings::shouldAutoEnter(const std::optional<QString>& bundleId) const
{
    return m_enableAutoEnter && bundleId && m_autoEnterApps.contains(*bundleId);
}

SendMethod AppSettings::sendMethod(const std::optional<QString>& bundleId) const
{
    if (!bundleId)
        return SendMethod::enter;
    const auto it = m_autoEnterApps.constFind(*bundleId);
    if (it == m_autoEnterApps.constEnd())
        return SendMethod::enter;
    return sendMethodFromRaw(it.value()).value_or(SendMethod::enter);
}

void AppSettings::updateAutoEnterApp(const QString& bundleId, SendMethod method)
{
    auto apps = m_autoEnterApps;
    apps.insert(bundleId, rawValue(method));
    setAutoEnterApps(apps);
}

void AppSettings::removeAutoEnterApp(const QString& bundleId)
{
    auto apps = m_autoEnterApps;
    apps.remove(bundleId);
    setAutoEnterApps(apps);
}

QString AppSettings::formatModifier(quint64 flags)
{
    QString s;
    if (flags & ModifierFlag::control) s += QStringLiteral("⌃");
    if (flags & ModifierFlag::option) s += QStringLiteral("⌥");
    if (flags & ModifierFlag::shift) s += QStringLiteral("⇧");
    if (flags & ModifierFlag::command) s += QStringLiteral("⌘");
    if (flags & ModifierFlag::function) s += QStringLiteral("fn");
    return s;
}
