#pragma once

#include "SettingsTypes.h"

#include <QObject>

#include <atomic>

class UserDefaults;

// The interface language in force for the whole process. Every localised text is chosen by
// reading currentLanguage() when it is needed, so a change applies to every text read after it.
class LocalizationManager : public QObject {
    Q_OBJECT
public:
    static LocalizationManager& shared();
    static void setSharedOverride(LocalizationManager* manager);

    explicit LocalizationManager(UserDefaults& defaults, QObject* parent = nullptr);
    ~LocalizationManager() override;

    // Safe to read from any thread (worker threads build texts too); written on the main thread.
    AppLanguage currentLanguage() const { return m_current.load(std::memory_order_acquire); }
    // Stores the value, writes "appLanguage" at once, then notifies.
    void setCurrentLanguage(AppLanguage language);

Q_SIGNALS:
    void aboutToChange();
    void currentLanguageChanged(AppLanguage language);

private:
    UserDefaults& m_defaults;
    std::atomic<AppLanguage> m_current;
};
