#pragma once

#include "settings/SettingsTypes.h"

#include <QHash>
#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// A skill's single-key binding.
struct ModifierKeyBinding {
    quint16 keyCode = 0;
    bool isSystemModifier = false;
    QString displayName;
    bool operator==(const ModifierKeyBinding&) const = default;

    // Members "keyCode", "isSystemModifier", "displayName"; all three required when read.
    QJsonObject toJson() const;
    static std::optional<ModifierKeyBinding> fromJson(const QJsonObject& o);
};

// One skill in memory, assembled from its SKILL.md and the metadata store; passed by value.
struct SkillModel {
    QString id;
    QString name;
    QString description;
    QString userPrompt;
    QString systemPrompt;
    QStringList allowedTools;
    QStringList contextRequires;
    QMap<QString, QString> config;
    QString icon;
    QString colorHex;
    std::optional<ModifierKeyBinding> modifierKey;
    std::optional<ComboHotkey> comboHotkey;
    bool isBuiltin = false;
    bool isInternal = false;

    bool operator==(const SkillModel&) const = default;

    // The four user-facing built-ins show interface texts in the current language; every other
    // skill shows what it stores. Read at call time so a language switch shows at once.
    QString localizedName() const;
    QString localizedDescription() const;
};

Q_DECLARE_METATYPE(SkillModel)

// Key codes 54 to 63: the modifier keys.
const QSet<quint16>& systemModifierKeyCodes();

// The label shown for a key code ("A", "⇧", "F5", "KP+", ...); unknown codes give "Key<code>".
QString displayNameForKeyCode(quint16 keyCode);

// Fixed ids of the built-in skills.
namespace BuiltinSkillId {
inline constexpr const char* memo = "builtin-memo";
inline constexpr const char* kestrinCommand = "builtin-kestrin-command";
inline constexpr const char* kestrinTwin = "builtin-kestrin-twin";
inline constexpr const char* translate = "builtin-translate";
inline constexpr const char* promptGenerator = "builtin-prompt-generator";
inline constexpr const char* kestrinCalibration = "internal-kestrin-calibration";
inline constexpr const char* kestrinProfiling = "internal-kestrin-profiling";
inline constexpr const char* kestrinInitialProfiling = "internal-kestrin-initial-profiling";
}  // namespace BuiltinSkillId
