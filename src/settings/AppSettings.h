#pragma once

#include "SettingsList.h"
#include "SettingsTypes.h"
#include "core/UserDefaults.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <optional>

// Read once; written back kSaveDebounceMs after the last change (the interface language at once).
// Setters store before notifying and notify on every assignment, unchanged values included;
// aboutToChange() comes first, while the getter still gives the old value.
class AppSettings : public QObject {
    Q_OBJECT

#define ORLUNE_SETTING_PROPERTY(name, Name, Type, key, fallback, Rule) \
    Q_PROPERTY(Type name READ name WRITE set##Name NOTIFY name##Changed)
    ORLUNE_SETTINGS(ORLUNE_SETTING_PROPERTY)
#undef ORLUNE_SETTING_PROPERTY

public:
    static constexpr int kSaveDebounceMs = 100;

    // Create only after MigrationService has run.
    static AppSettings& shared();
    // The quit path must not create the store just to flush it.
    static AppSettings* sharedIfCreated();

    explicit AppSettings(UserDefaults& defaults, QObject* parent = nullptr);
    ~AppSettings() override;

#define ORLUNE_SETTING_ACCESSORS(name, Name, Type, key, fallback, Rule) \
    Type name() const                                                   \
    {                                                                   \
        return m_##name;                                                \
    }                                                                   \
    void set##Name(const Type& value);
    ORLUNE_SETTINGS(ORLUNE_SETTING_ACCESSORS)
#undef ORLUNE_SETTING_ACCESSORS

    std::optional<ComboHotkey> defaultComboHotkey() const;

    bool shouldAutoEnter(const std::optional<QString>& bundleId) const;
    SendMethod sendMethod(const std::optional<QString>& bundleId) const;
    void updateAutoEnterApp(const QString& bundleId, SendMethod method);
    void removeAutoEnterApp(const QString& bundleId);

    // In the order Control, Option, Shift, Command, Function.
    static QString formatModifier(quint64 flags);

    // Custom styles the settings file held beyond CustomProfile::kMaxStored when it was read: left
    // out of customProfiles, they stay in the file, which is kept aside at the next save.
    qsizetype customProfilesLeftOut() const
    {
        return m_customProfilesLeftOut;
    }
    QString settingsFilePath() const
    {
        return m_defaults.filePath();
    }

    // For a reader that keeps only part of a stored value: the settings file is moved aside
    // ("<file>.<label>-<time stamp>") before the next save writes it.
    void keepFileAsideBeforeNextSave(const QString& label);

    // Quit path; no-op when nothing is pending.
    void flushPendingSave();
    bool hasPendingSave() const
    {
        return m_saveDebounceTimer.isActive();
    }
    void saveToUserDefaults();

Q_SIGNALS:
    void aboutToChange();

#define ORLUNE_SETTING_SIGNAL(name, Name, Type, key, fallback, Rule) void name##Changed(const Type& value);
    ORLUNE_SETTINGS(ORLUNE_SETTING_SIGNAL)
#undef ORLUNE_SETTING_SIGNAL

private:
    void load();
    // Schedules the write, or for the language makes it.
    void saveAfterChange(const char* key);

    UserDefaults& m_defaults;
    QTimer m_saveDebounceTimer;
    qsizetype m_customProfilesLeftOut = 0;

#define ORLUNE_SETTING_MEMBER(name, Name, Type, key, fallback, Rule) Type m_##name{};
    ORLUNE_SETTINGS(ORLUNE_SETTING_MEMBER)
#undef ORLUNE_SETTING_MEMBER
};
