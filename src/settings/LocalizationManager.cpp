#include "LocalizationManager.h"

#include "UserDefaults.h"

namespace {
LocalizationManager* g_override = nullptr;
}

LocalizationManager& LocalizationManager::shared()
{
    if (g_override)
        return *g_override;
    static LocalizationManager* instance = new LocalizationManager(UserDefaults::standard());
    return *instance;
}

void LocalizationManager::setSharedOverride(LocalizationManager* manager) { g_override = manager; }

LocalizationManager::LocalizationManager(UserDefaults& defaults, QObject* parent)
    : QObject(parent), m_defaults(defaults),
      m_current(appLanguageFromRaw(defaults.stringForKey(QStringLiteral("appLanguage"))).value_or(appLanguageSystemDefault()))
{
}

LocalizationManager::~LocalizationManager()
{
    if (g_override == this)
        g_override = nullptr;
}

void LocalizationManager::setCurrentLanguage(AppLanguage language)
{
    Q_EMIT aboutToChange();
    m_current = language;
    m_defaults.set(QStringLiteral("appLanguage"), rawValue(language));
    Q_EMIT currentLanguageChanged(language);
}
