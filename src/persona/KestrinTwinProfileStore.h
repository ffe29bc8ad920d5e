#pragma once

#include "persona/KestrinTwinProfile.h"

#include <QString>

#include <functional>
#include <optional>

struct ExperienceAward {
    bool saved = false;  // false: nothing written; see error
    QString error;
    KestrinTwinProfile profile;  // as saved, or as it would have been
    LevelUpResult levelUp;
};

// Re-reads the file on every call, so stores on one file see the last completed save. Writers
// other than a first save should use update() or awardExperience(): their read-modify-write under
// the persona write lock keeps points dictated while a server request waits.
class KestrinTwinProfileStore {
public:
    // Empty path: <ORLUNE>/kestrin_twin/profile.json. Nothing is read or created here.
    explicit KestrinTwinProfileStore(const QString& filePath = {});
    virtual ~KestrinTwinProfileStore() = default;

    QString filePath() const { return m_filePath; }

    // KestrinTwinProfile::initial() when the file is missing or unreadable.
    virtual KestrinTwinProfile load() const;
    // An unreadable existing file is kept aside first.
    virtual bool save(const KestrinTwinProfile& profile, QString* error = nullptr);

    using Change = std::function<void(KestrinTwinProfile&)>;
    // The saved profile, or nullopt (with `error`) when saving failed.
    std::optional<KestrinTwinProfile> update(const Change& change, QString* error = nullptr);

    // One read-modify-write that also sets level and updatedAt and applies `alsoApply` (e.g. a
    // version bump). Points below 1 save nothing and leave error empty.
    ExperienceAward awardExperience(qint64 points, const Change& alsoApply = {});

private:
    QString m_filePath;
};
