#pragma once

#include "SettingsTypes.h"

#include <QObject>

#include <atomic>

class UserDefaults;

// Texts read currentLanguage() when needed, so a change applies to every text read after it.
class LocalizationManager : public QObject {
    Q_OBJECT
public:
    static LocalizationManager& shared();

    explicit LocalizationManager(UserDefaults& defaults, QObject* parent = nullptr);
    ~LocalizationManager() override;

    // Any thread (workers build texts too); written on the main thread.
    AppLanguage currentLanguage() const { return m_current.load(std::memory_order_acquire); }
    // Written to the defaults at once, then notified.
    void setCurrentLanguage(AppLanguage language);

Q_SIGNALS:
    void aboutToChange();
    void currentLanguageChanged(AppLanguage language);

private:
    UserDefaults& m_defaults;
    std::atomic<AppLanguage> m_current;
};
