#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

struct KestrinTwinProfile {
    int version = 0;
    int level = 0;
    qint64 totalXP = 0;
    QString summary;
    QString profileText;
    QDateTime createdAt;  // UTC, whole seconds once stored
    QDateTime updatedAt;

    // Its dates are taken once per process.
    static const KestrinTwinProfile& initial();

    QJsonObject toJson() const;
    // Every key but summary is required.
    static std::optional<KestrinTwinProfile> fromJson(const QJsonObject& o, QString* error = nullptr);

    bool operator==(const KestrinTwinProfile&) const = default;
};

struct LevelUpResult {
    bool leveledUp = false;
    int oldLevel = 0;
    int newLevel = 0;
    bool operator==(const LevelUpResult&) const = default;
};

// Level 0 below firstLevelXP, then one per levelSpanXP, capped at maxLevel.
namespace KestrinTwinXP {
inline constexpr qint64 firstLevelXP = 2000;
inline constexpr qint64 levelSpanXP = 10000;
inline constexpr int maxLevel = 10;
inline constexpr qint64 maxLevelXP = 92000;
inline constexpr qint64 calibrationAnswerXP = 300;
inline constexpr qint64 xpPerSpeechCharacter = 1;

int calculateLevel(qint64 totalXP);
qint64 currentLevelXP(qint64 totalXP);
qint64 xpRequiredForLevel(int level);
LevelUpResult checkLevelUp(qint64 oldXP, qint64 newXP);
}  // namespace KestrinTwinXP
