#pragma once

#include "SettingsTypes.h"

#include <QObject>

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

    AppLanguage currentLanguage() const { return m_current; }
    // Stores the value, writes "appLanguage" at once, then notifies.
    void setCurrentLanguage(AppLanguage language);

Q_SIGNALS:
    void aboutToChange();
    void currentLanguageChanged(AppLanguage language);

private:
    UserDefaults& m_defaults;
    AppLanguage m_current;
};
