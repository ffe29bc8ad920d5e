#pragma once

#include "settings/SettingsTypes.h"

#include <QList>
#include <QString>

#include <optional>

// The five built-in polish styles, stored and sent by their raw value (the case name).
// `standard` is the fallback of every resolution and the settings' default.
enum class PolishProfile { standard, professional, casual, concise, creative };

QString rawValue(PolishProfile p);
std::optional<PolishProfile> polishProfileFromRaw(const QString& raw);
const QList<PolishProfile>& allPolishProfiles();

QString displayName(PolishProfile p);  // localised, read at call time
QString description(PolishProfile p);  // localised one-liner
QString symbolName(PolishProfile p);  // the symbol image shown on the profile's card

// A user's custom style is CustomProfile (settings/SettingsTypes.h); its profile id is its UUID
// text in upper case.

// What a polish request uses for one application: a built-in profile, plus the prompt when the
// key named one of the user's custom styles (the request then says "custom", OrluneAPIClient).
struct ProfileResolution {
    PolishProfile profile = PolishProfile::standard;
    std::optional<QString> customPrompt;
    bool operator==(const ProfileResolution&) const = default;
};
