#include "AppSettings.h"
#include "core/SharedInstance.h"

#include "LocalizationManager.h"
#include "SettingRules.h"

#include <cstring>

AppSettings& AppSettings::shared()
{
    return SharedInstance<AppSettings>::instance([] { return new AppSettings(UserDefaults::standard()); });
}

AppSettings* AppSettings::sharedIfCreated()
{
    return SharedInstance<AppSettings>::current();
}

AppSettings::AppSettings(UserDefaults& defaults, QObject* parent) : QObject(parent), m_defaults(defaults)
{
    m_saveDebounceTimer.setSingleShot(true);
    m_saveDebounceTimer.setInterval(kSaveDebounceMs);
    m_saveDebounceTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_saveDebounceTimer, &QTimer::timeout, this, &AppSettings::saveToUserDefaults);
    load();
}

AppSettings::~AppSettings() = default;

#define ORLUNE_SETTING_SETTER(name, Name, Type, key, fallback, Rule) \
    void AppSettings::set##Name(const Type& value)                   \
    {                                                                \
        Q_EMIT aboutToChange();                                      \
        m_##name = value;                                            \
        Q_EMIT name##Changed(m_##name);                              \
        saveAfterChange(key);                                        \
    }
ORLUNE_SETTINGS(ORLUNE_SETTING_SETTER)
#undef ORLUNE_SETTING_SETTER

void AppSettings::saveAfterChange(const char* key)
{
    if (std::strcmp(key, "appLanguage") != 0) {
        m_saveDebounceTimer.start();
        return;
    }
    // The language is written at once (a relaunch right after the switch must find it), and
    // the interface texts follow it.
    saveToUserDefaults();
    LocalizationManager::shared().setCurrentLanguage(m_appLanguage);
}

void AppSettings::load()
{
    UserDefaults& d = m_defaults;  // a rule that reads part of a value keeps the file aside
#define ORLUNE_SETTING_LOAD(name, Name, Type, key, fallback, Rule) \
    m_##name = SettingRules::Rule::read(d, QStringLiteral(key), Type(fallback));
    ORLUNE_SETTINGS(ORLUNE_SETTING_LOAD)
#undef ORLUNE_SETTING_LOAD
    m_customProfilesLeftOut = SettingRules::ProfilesJson::beyondLimit(d, QStringLiteral("customProfiles"));
}

void AppSettings::keepFileAsideBeforeNextSave(const QString& label)
{
    m_defaults.keepAsideBeforeNextWrite(label);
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
#define ORLUNE_SETTING_SAVE(name, Name, Type, key, fallback, Rule) \
    SettingRules::Rule::write(m_defaults, QStringLiteral(key), m_##name);
    ORLUNE_SETTINGS(ORLUNE_SETTING_SAVE)
#undef ORLUNE_SETTING_SAVE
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
    if (flags & ModifierFlag::control)
        s += QStringLiteral("⌃");
    if (flags & ModifierFlag::option)
        s += QStringLiteral("⌥");
    if (flags & ModifierFlag::shift)
        s += QStringLiteral("⇧");
    if (flags & ModifierFlag::command)
        s += QStringLiteral("⌘");
    if (flags & ModifierFlag::function)
        s += QStringLiteral("fn");
    return s;
}
