#pragma once

#include "SettingsList.h"
#include "SettingsTypes.h"
#include "UserDefaults.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <optional>

// The one store of the user's settings (listed in SettingsList.h): read once from the user
// defaults, written back together 0.1 s after the last change (the interface language at once).
//
// Each setting has a getter, a setter and a NOTIFY signal carrying the new value. A setter
// stores the value before it notifies, so a listener may read the getter as well; the signal is
// emitted on every assignment, also of an unchanged value, and `aboutToChange()` comes before
// each, while the getter still gives the old value.
class AppSettings : public QObject {
    Q_OBJECT

#define ORLUNE_SETTING_PROPERTY(name, Name, Type, key, fallback, Rule) \
    Q_PROPERTY(Type name READ name WRITE set##Name NOTIFY name##Changed)
    ORLUNE_SETTINGS(ORLUNE_SETTING_PROPERTY)
#undef ORLUNE_SETTING_PROPERTY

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

    // Glyphs of the set flags in the order Control, Option, Shift, Command, Function.
    static QString formatModifier(quint64 flags);

    // Writes a pending debounced save now (quit path); no-op when nothing is pending.
    void flushPendingSave();
    bool hasPendingSave() const
    {
        return m_saveDebounceTimer.isActive();
    }
    // Writes every key at once.
    void saveToUserDefaults();

Q_SIGNALS:
    void aboutToChange();

#define ORLUNE_SETTING_SIGNAL(name, Name, Type, key, fallback, Rule) void name##Changed(const Type& value);
    ORLUNE_SETTINGS(ORLUNE_SETTING_SIGNAL)
#undef ORLUNE_SETTING_SIGNAL

private:
    void load();
    // After a setter stored its value: the write it schedules (or, for the language, makes).
    void saveAfterChange(const char* key);

    UserDefaults& m_defaults;
    QTimer m_saveDebounceTimer;

#define ORLUNE_SETTING_MEMBER(name, Name, Type, key, fallback, Rule) Type m_##name{};
    ORLUNE_SETTINGS(ORLUNE_SETTING_MEMBER)
#undef ORLUNE_SETTING_MEMBER
};
