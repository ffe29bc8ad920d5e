#pragma once

#include "SettingsTypes.h"
#include "core/UserDefaults.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <type_traits>

// `read` gives the fallback when the key is absent or fails the rule; `write` stores the form
// `read` takes back, and an absent optional removes its key.
namespace SettingRules {

struct Flag {
    static bool read(const UserDefaults& d, const QString& key, bool fallback);
    static void write(UserDefaults& d, const QString& key, bool value);
};

// Modifier flags.
struct Unsigned {
    static quint64 read(const UserDefaults& d, const QString& key, quint64 fallback);
    static void write(UserDefaults& d, const QString& key, quint64 value);
};

// 0 names no key.
struct NonZeroKeyCode {
    static quint16 read(const UserDefaults& d, const QString& key, quint16 fallback);
    static void write(UserDefaults& d, const QString& key, quint16 value);
};

// 0 to 65535, or none.
struct OptionalKeyCode {
    static std::optional<quint16> read(const UserDefaults& d, const QString& key, std::optional<quint16> fallback);
    static void write(UserDefaults& d, const QString& key, std::optional<quint16> value);
};

struct PositiveInt {
    static int read(const UserDefaults& d, const QString& key, int fallback);
    static void write(UserDefaults& d, const QString& key, int value);
};

// Whole numbers too: JSON does not tell 1.0 from 1.
struct Number {
    static double read(const UserDefaults& d, const QString& key, double fallback);
    static void write(UserDefaults& d, const QString& key, double value);
};

struct Text {
    static QString read(const UserDefaults& d, const QString& key, const QString& fallback);
    static void write(UserDefaults& d, const QString& key, const QString& value);
};

// All keys and values strings.
struct Dictionary {
    static StringDictionary read(const UserDefaults& d, const QString& key, const StringDictionary& fallback);
    static void write(UserDefaults& d, const QString& key, const StringDictionary& value);
};

// Also reads the older plain list of bundle ids, each sent with Return.
struct AutoEnterDictionary {
    static StringDictionary read(const UserDefaults& d, const QString& key, const StringDictionary& fallback);
    static void write(UserDefaults& d, const QString& key, const StringDictionary& value);
};

// A compact JSON array as data. Entries that do not decode, and those beyond
// CustomProfile::kMaxStored, are left out; the file is then kept aside before its next write
// (UserDefaults::keepAsideBeforeNextWrite), so the next save loses nothing that was stored.
struct ProfilesJson {
    static QList<CustomProfile> read(UserDefaults& d, const QString& key, const QList<CustomProfile>& fallback);
    // How many readable styles the stored value holds beyond CustomProfile::kMaxStored: the ones
    // read() leaves out.
    static qsizetype beyondLimit(const UserDefaults& d, const QString& key);
    static void write(UserDefaults& d, const QString& key, const QList<CustomProfile>& value);
};

struct OptionalData {
    static std::optional<QByteArray> read(const UserDefaults& d, const QString& key,
                                          const std::optional<QByteArray>& fallback);
    static void write(UserDefaults& d, const QString& key, const std::optional<QByteArray>& value);
};

// By raw value (SettingsTypes.h).
struct Raw {
    template <typename E>
    static E read(const UserDefaults& d, const QString& key, E fallback)
    {
        return fromRaw(d.stringForKey(key), std::type_identity<E>{}).value_or(fallback);
    }
    template <typename E>
    static void write(UserDefaults& d, const QString& key, E value)
    {
        d.set(key, rawValue(value));
    }

private:
    static std::optional<ASREngine> fromRaw(const QString& raw, std::type_identity<ASREngine>)
    {
        return asrEngineFromRaw(raw);
    }
    static std::optional<HotkeyMode> fromRaw(const QString& raw, std::type_identity<HotkeyMode>)
    {
        return hotkeyModeFromRaw(raw);
    }
    static std::optional<AppLanguage> fromRaw(const QString& raw, std::type_identity<AppLanguage>)
    {
        return appLanguageFromRaw(raw);
    }
    static std::optional<TranslateLanguage> fromRaw(const QString& raw, std::type_identity<TranslateLanguage>)
    {
        return translateLanguageFromRaw(raw);
    }
};

}  // namespace SettingRules
