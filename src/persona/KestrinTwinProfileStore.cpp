#include "KestrinTwinProfileStore.h"

#include "core/Log.h"
#include "core/UnreadableFileNotice.h"
#include "persona/PersonaFile.h"
#include "persona/PersonaPaths.h"

#include <QDebug>
#include <QMutexLocker>

namespace {
const QString kTag = QStringLiteral("[KestrinTwinProfileStore]");

struct LoadedProfile {
    KestrinTwinProfile profile;
    bool unreadable = false;
};

LoadedProfile loadChecked(const QString& path, bool logFailure)
{
    LoadedProfile out{KestrinTwinProfile::initial(), false};
    const PersonaFile::ReadResult r = PersonaFile::readJson(path);
    if (r.state == PersonaFile::ReadState::missing)
        return out;
    QString error = r.error;
    if (r.state == PersonaFile::ReadState::ok) {
        if (!r.doc.isObject()) {
            error = QStringLiteral("the file holds no JSON object");
        } else if (auto p = KestrinTwinProfile::fromJson(r.doc.object(), &error)) {
            out.profile = *p;
            return out;
        }
    }
    out.unreadable = true;
    // The user would otherwise see the persona back at the start with no word why. It stays in
    // place until the next save keeps it aside.
    UnreadableFileNotice::report(UnreadableFileNotice::Kind::personaProfile, path, path);
    if (logFailure)
        qCWarning(lcPersona).noquote() << kTag + QStringLiteral(" 加载档案失败，返回初始档案: ") + error;
    return out;
}

bool write(const QString& path, const KestrinTwinProfile& profile, bool keepAside, QString* error)
{
    return PersonaFile::writeJson(path, QJsonDocument(profile.toJson()), keepAside, kTag, error);
}
}  // namespace

KestrinTwinProfileStore::KestrinTwinProfileStore(const QString& filePath)
    : m_filePath(filePath.isEmpty() ? PersonaPaths::profileFile() : filePath)
{}

KestrinTwinProfile KestrinTwinProfileStore::load() const
{
    return loadChecked(m_filePath, true).profile;
}

bool KestrinTwinProfileStore::save(const KestrinTwinProfile& profile, QString* error)
{
    QMutexLocker lock(&PersonaFile::writeLock());
    const bool unreadable = loadChecked(m_filePath, false).unreadable;
    return write(m_filePath, profile, unreadable, error);
}

std::optional<KestrinTwinProfile> KestrinTwinProfileStore::update(const Change& change, QString* error)
{
    QMutexLocker lock(&PersonaFile::writeLock());
    LoadedProfile loaded = loadChecked(m_filePath, true);
    if (change)
        change(loaded.profile);
    if (!write(m_filePath, loaded.profile, loaded.unreadable, error))
        return std::nullopt;
    return loaded.profile;
}

ExperienceAward KestrinTwinProfileStore::awardExperience(qint64 points, const Change& alsoApply)
{
    ExperienceAward award;
    if (points < 1) {
        award.profile = load();
        const int level = KestrinTwinXP::calculateLevel(award.profile.totalXP);
        award.levelUp = {false, level, level};
        return award;
    }
    QMutexLocker lock(&PersonaFile::writeLock());
    LoadedProfile loaded = loadChecked(m_filePath, true);
    KestrinTwinProfile& p = loaded.profile;
    const qint64 oldXP = p.totalXP;
    const qint64 newXP = oldXP + points;
    award.levelUp = KestrinTwinXP::checkLevelUp(oldXP, newXP);
    p.totalXP = newXP;
    p.level = KestrinTwinXP::calculateLevel(newXP);
    p.updatedAt = PersonaFile::now();
    if (alsoApply)
        alsoApply(p);
    award.profile = p;
    award.saved = write(m_filePath, p, loaded.unreadable, &award.error);
    return award;
}
