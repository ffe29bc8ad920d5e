#include "KestrinTwinProfile.h"

#include "persona/PersonaFile.h"

#include <algorithm>

const KestrinTwinProfile& KestrinTwinProfile::initial()
{
    static const KestrinTwinProfile value = [] {
        KestrinTwinProfile p;
        p.createdAt = PersonaFile::now();
        p.updatedAt = p.createdAt;
        return p;
    }();
    return value;
}

QJsonObject KestrinTwinProfile::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("createdAt"), PersonaFile::formatDate(createdAt));
    o.insert(QStringLiteral("level"), level);
    o.insert(QStringLiteral("profileText"), profileText);
    o.insert(QStringLiteral("summary"), summary);
    o.insert(QStringLiteral("totalXP"), totalXP);
    o.insert(QStringLiteral("updatedAt"), PersonaFile::formatDate(updatedAt));
    o.insert(QStringLiteral("version"), version);
    return o;
}

std::optional<KestrinTwinProfile> KestrinTwinProfile::fromJson(const QJsonObject& o, QString* error)
{
    PersonaFile::Fields f(o);
    KestrinTwinProfile p;
    p.createdAt = f.date(QStringLiteral("createdAt"));
    p.level = f.int32(QStringLiteral("level"));
    p.profileText = f.string(QStringLiteral("profileText"));
    p.summary = f.optionalString(QStringLiteral("summary")).value_or(QString());
    p.totalXP = f.integer(QStringLiteral("totalXP"));
    p.updatedAt = f.date(QStringLiteral("updatedAt"));
    p.version = f.int32(QStringLiteral("version"));
    if (!f.ok()) {
        if (error)
            *error = f.error();
        return std::nullopt;
    }
    return p;
}

namespace KestrinTwinXP {

int calculateLevel(qint64 totalXP)
{
    if (totalXP < firstLevelXP)
        return 0;
    return static_cast<int>(std::min<qint64>((totalXP - firstLevelXP) / levelSpanXP + 1, maxLevel));
}

qint64 currentLevelXP(qint64 totalXP)
{
    if (totalXP < firstLevelXP)
        return totalXP;
    if (totalXP >= maxLevelXP)
        return totalXP - maxLevelXP;
    return (totalXP - firstLevelXP) % levelSpanXP;
}

qint64 xpRequiredForLevel(int level)
{
    return level == 0 ? firstLevelXP : levelSpanXP;
}

LevelUpResult checkLevelUp(qint64 oldXP, qint64 newXP)
{
    const int oldLevel = calculateLevel(oldXP);
    const int newLevel = calculateLevel(newXP);
    return {oldLevel < newLevel, oldLevel, newLevel};
}

}  // namespace KestrinTwinXP
