#pragma once

#include "persona/KestrinTwinProfile.h"

#include <QString>

#include <functional>
#include <optional>

// The outcome of `KestrinTwinProfileStore::awardExperience`.
struct ExperienceAward {
    bool saved = false;  // false: nothing was written (see error)
    QString error;
    KestrinTwinProfile profile;  // the profile as saved (or as it would have been)
    LevelUpResult levelUp;
};

// "profile.json" of the persona folder. Holds only its path and re-reads the file on every call,
// so several store objects on one file always see the last completed save.
//
// Writers other than a first-time save should go through update() / awardExperience(): they
// reload the stored profile under the persona write lock, apply their change and save, so points
// the dictation pipeline adds while a calibration or profiling request waits are never lost.
class KestrinTwinProfileStore {
public:
    // Empty path: <ORLUNE>/kestrin_twin/profile.json. Nothing is read or created here.
    explicit KestrinTwinProfileStore(const QString& filePath = {});
    virtual ~KestrinTwinProfileStore() = default;

    QString filePath() const { return m_filePath; }

    // The stored profile; KestrinTwinProfile::initial() when the file is missing or unreadable.
    virtual KestrinTwinProfile load() const;
    // Writes the whole profile. An unreadable file already there is kept aside first.
    virtual bool save(const KestrinTwinProfile& profile, QString* error = nullptr);

    using Change = std::function<void(KestrinTwinProfile&)>;
    // Read-modify-write: reloads the stored profile, applies `change`, saves. Returns the saved
    // profile, or nullopt (with `error`) when saving failed.
    std::optional<KestrinTwinProfile> update(const Change& change, QString* error = nullptr);

    // Adds `points` to the stored total, sets the level by the level rule and updatedAt to now,
    // applies `alsoApply` (e.g. the calibration answer's version bump) and saves, all as one
    // read-modify-write. Points below 1 change nothing and save nothing (saved stays false,
    // error empty).
    ExperienceAward awardExperience(qint64 points, const Change& alsoApply = {});

private:
    QString m_filePath;
};
