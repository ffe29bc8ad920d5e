#include "LocalizationManager.h"

#include "core/UserDefaults.h"

namespace {
// Read from any thread, like the language itself.
std::atomic<LocalizationManager*> g_override{nullptr};
}  // namespace

LocalizationManager& LocalizationManager::shared()
{
    if (LocalizationManager* o = g_override.load(std::memory_order_acquire))
        return *o;
    static LocalizationManager* instance = new LocalizationManager(UserDefaults::standard());
    return *instance;
}

void LocalizationManager::setSharedOverride(LocalizationManager* manager)
{
    g_override.store(manager, std::memory_order_release);
}

LocalizationManager::LocalizationManager(UserDefaults& defaults, QObject* parent)
    : QObject(parent),
      m_defaults(defaults),
      m_current(
          appLanguageFromRaw(defaults.stringForKey(QStringLiteral("appLanguage"))).value_or(appLanguageSystemDefault()))
{}

LocalizationManager::~LocalizationManager()
{
    LocalizationManager* self = this;
    g_override.compare_exchange_strong(self, nullptr);
}

void LocalizationManager::setCurrentLanguage(AppLanguage language)
{
    Q_EMIT aboutToChange();
    m_current.store(language, std::memory_order_release);
    m_defaults.set(QStringLiteral("appLanguage"), rawValue(language));
    Q_EMIT currentLanguageChanged(language);
}
