#include "LocalizationManager.h"
#include "core/SharedInstance.h"

#include "core/UserDefaults.h"

LocalizationManager& LocalizationManager::shared()
{
    return SharedInstance<LocalizationManager>::instance(
        [] { return new LocalizationManager(UserDefaults::standard()); });
}

LocalizationManager::LocalizationManager(UserDefaults& defaults, QObject* parent)
    : QObject(parent),
      m_defaults(defaults),
      m_current(
          appLanguageFromRaw(defaults.stringForKey(QStringLiteral("appLanguage"))).value_or(appLanguageSystemDefault()))
{}

LocalizationManager::~LocalizationManager() = default;

void LocalizationManager::setCurrentLanguage(AppLanguage language)
{
    Q_EMIT aboutToChange();
    m_current.store(language, std::memory_order_release);
    m_defaults.set(QStringLiteral("appLanguage"), rawValue(language));
    Q_EMIT currentLanguageChanged(language);
}
