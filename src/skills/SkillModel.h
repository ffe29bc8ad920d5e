#pragma once

#include "settings/SettingsTypes.h"

#include <QHash>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

// A skill's single-key binding.
struct ModifierKeyBinding {
    quint16 keyCode = 0;
    bool isSystemModifier = false;
    QString displayName;
    bool operator==(const ModifierKeyBinding&) const = default;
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
};

Q_DECLARE_METATYPE(SkillModel)
