#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

// The persona profile as kept in "profile.json".
struct KestrinTwinProfile {
    int version = 0;
    int level = 0;
    qint64 totalXP = 0;
    QString summary;
    QString profileText;
    QDateTime createdAt;  // UTC, whole seconds once stored
    QDateTime updatedAt;

    // The profile of a new user; its two dates are taken once per process and then reused.
    static const KestrinTwinProfile& initial();

    // Keys createdAt, level, profileText, summary, totalXP, updatedAt, version.
    QJsonObject toJson() const;
    // Every key required except summary; nullopt (with a reason in `error`) otherwise.
    static std::optional<KestrinTwinProfile> fromJson(const QJsonObject& o, QString* error = nullptr);

    bool operator==(const KestrinTwinProfile&) const = default;
};

// Result of an experience award: whether the level rose, and the levels before and after.
struct LevelUpResult {
    bool leveledUp = false;
    int oldLevel = 0;
    int newLevel = 0;
    bool operator==(const LevelUpResult&) const = default;
};

// The level rule: level 0 below 2000 XP, then one level per 10000 XP, level 10 from 92000 on.
namespace KestrinTwinXP {
inline constexpr qint64 firstLevelXP = 2000;
inline constexpr qint64 levelSpanXP = 10000;
inline constexpr int maxLevel = 10;
inline constexpr qint64 maxLevelXP = 92000;
// Points per answered calibration question and per recognised character.
inline constexpr qint64 calibrationAnswerXP = 300;
inline constexpr qint64 xpPerSpeechCharacter = 1;

int calculateLevel(qint64 totalXP);
qint64 currentLevelXP(qint64 totalXP);
qint64 xpRequiredForLevel(int level);
LevelUpResult checkLevelUp(qint64 oldXP, qint64 newXP);
}  // namespace KestrinTwinXP
