#pragma once

#include "settings/SettingsTypes.h"

#include <QHash>
#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

struct ModifierKeyBinding {
    quint16 keyCode = 0;
    bool isSystemModifier = false;
    QString displayName;
    bool operator==(const ModifierKeyBinding&) const = default;

    // All three members are required when read.
    QJsonObject toJson() const;
    static std::optional<ModifierKeyBinding> fromJson(const QJsonObject& o);
};

// Assembled from SKILL.md and the metadata store.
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

    // Built-ins show interface texts, read at call time so a language switch shows at once.
    QString localizedName() const;
    QString localizedDescription() const;
};

Q_DECLARE_METATYPE(SkillModel)

const QSet<quint16>& systemModifierKeyCodes();

// Unknown codes give "Key<code>".
QString displayNameForKeyCode(quint16 keyCode);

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
