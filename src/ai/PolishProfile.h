#pragma once

#include "settings/SettingsTypes.h"

#include <QList>
#include <QString>

#include <optional>

// Stored and sent by raw value (the case name). `standard` is the fallback of every resolution.
enum class PolishProfile { standard, professional, casual, concise, creative };

QString rawValue(PolishProfile p);
std::optional<PolishProfile> polishProfileFromRaw(const QString& raw);
const QList<PolishProfile>& allPolishProfiles();

QString displayName(PolishProfile p);  // localised at call time
QString description(PolishProfile p);
QString symbolName(PolishProfile p);

// A custom style's (CustomProfile) profile id is its UUID text in upper case.

// customPrompt is set when the key named a custom style.
struct ProfileResolution {
    PolishProfile profile = PolishProfile::standard;
    std::optional<QString> customPrompt;
    bool operator==(const ProfileResolution&) const = default;
};
