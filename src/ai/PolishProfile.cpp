#include "PolishProfile.h"

#include "strings/L.h"

QString rawValue(PolishProfile p)
{
    switch (p) {
    case PolishProfile::standard: return QStringLiteral("standard");
    case PolishProfile::professional: return QStringLiteral("professional");
    case PolishProfile::casual: return QStringLiteral("casual");
    case PolishProfile::concise: return QStringLiteral("concise");
    case PolishProfile::creative: return QStringLiteral("creative");
    }
    return QStringLiteral("standard");
}

std::optional<PolishProfile> polishProfileFromRaw(const QString& raw)
{
    for (PolishProfile p : allPolishProfiles()) {
        if (rawValue(p) == raw)
            return p;
    }
    return std::nullopt;
}

const QList<PolishProfile>& allPolishProfiles()
{
    static const QList<PolishProfile> all{PolishProfile::standard, PolishProfile::professional, PolishProfile::casual,
                                          PolishProfile::concise, PolishProfile::creative};
    return all;
}

QString displayName(PolishProfile p)
{
    switch (p) {
    case PolishProfile::standard: return L::Profile::standard();
    case PolishProfile::professional: return L::Profile::professional();
    case PolishProfile::casual: return L::Profile::casual();
    case PolishProfile::concise: return L::Profile::concise();
    case PolishProfile::creative: return L::Profile::creative();
    }
    return {};
}

QString description(PolishProfile p)
{
    switch (p) {
    case PolishProfile::standard: return L::Profile::standardDesc();
    case PolishProfile::professional: return L::Profile::professionalDesc();
    case PolishProfile::casual: return L::Profile::casualDesc();
    case PolishProfile::concise: return L::Profile::conciseDesc();
    case PolishProfile::creative: return L::Profile::creativeDesc();
    }
    return {};
}

QString symbolName(PolishProfile p)
{
    switch (p) {
    case PolishProfile::standard: return QStringLiteral("text.badge.checkmark");
    case PolishProfile::professional: return QStringLiteral("briefcase");
    case PolishProfile::casual: return QStringLiteral("face.smiling");
    case PolishProfile::concise: return QStringLiteral("scissors");
    case PolishProfile::creative: return QStringLiteral("paintbrush");
    }
    return {};
}
