#include "CalibrationRecordStore.h"

#include "core/Log.h"
#include "persona/PersonaFile.h"
#include "persona/PersonaPaths.h"

#include <QDebug>
#include <QJsonArray>
#include <QMutexLocker>
#include <QSet>
#include <QTimeZone>

#include <algorithm>

namespace {
const QString kTag = QStringLiteral("[CalibrationRecordStore]");

PersonaFile::LoadedList<CalibrationRecord> loadChecked(const QString& path, bool logFailure)
{
    auto loaded = PersonaFile::loadList<CalibrationRecord>(path);
    if (loaded.state == PersonaFile::ReadState::unreadable && logFailure)
        qCWarning(lcPersona).noquote() << kTag + QStringLiteral(" 加载记录失败，返回空数组: ") + loaded.error;
    return loaded;
}

bool write(const QString& path, const QList<CalibrationRecord>& records, bool keepAside, QString* error)
{
    return PersonaFile::writeJson(path, PersonaFile::listDocument(records), keepAside, kTag, error);
}
}  // namespace

QJsonObject LocalCalibrationChallenge::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("options"), QJsonArray::fromStringList(options));
    o.insert(QStringLiteral("scenario"), scenario);
    o.insert(QStringLiteral("targetField"), targetField);
    return o;
}

std::optional<LocalCalibrationChallenge> LocalCalibrationChallenge::fromJson(const QJsonObject& o, QString* error)
{
    PersonaFile::Fields f(o);
    LocalCalibrationChallenge c;
    c.options = f.stringList(QStringLiteral("options"));
    c.scenario = f.string(QStringLiteral("scenario"));
    c.targetField = f.string(QStringLiteral("targetField"));
    if (!f.ok()) {
        if (error)
            *error = f.error();
        return std::nullopt;
    }
    return c;
}

QJsonObject CalibrationRecord::toJson() const
{
    QJsonObject o;
    if (analysis)
        o.insert(QStringLiteral("analysis"), *analysis);
    if (consumedAtLevel)
        o.insert(QStringLiteral("consumedAtLevel"), *consumedAtLevel);
    o.insert(QStringLiteral("createdAt"), PersonaFile::formatDate(createdAt));
    if (customAnswer)
        o.insert(QStringLiteral("customAnswer"), *customAnswer);
    o.insert(QStringLiteral("id"), PersonaFile::uuidText(id));
    o.insert(QStringLiteral("kestrinResponse"), kestrinResponse);
    o.insert(QStringLiteral("options"), QJsonArray::fromStringList(options));
    if (profileDiff)
        o.insert(QStringLiteral("profileDiff"), *profileDiff);
    o.insert(QStringLiteral("scenario"), scenario);
    o.insert(QStringLiteral("selectedOption"), selectedOption);
    o.insert(QStringLiteral("xpEarned"), xpEarned);
    return o;
}

std::optional<CalibrationRecord> CalibrationRecord::fromJson(const QJsonObject& o, QString* error)
{
    PersonaFile::Fields f(o);
    CalibrationRecord r;
    r.analysis = f.optionalString(QStringLiteral("analysis"));
    r.consumedAtLevel = f.optionalInt32(QStringLiteral("consumedAtLevel"));
    r.createdAt = f.date(QStringLiteral("createdAt"));
    r.customAnswer = f.optionalString(QStringLiteral("customAnswer"));
    r.id = f.uuid(QStringLiteral("id"));
    r.kestrinResponse = f.string(QStringLiteral("kestrinResponse"));
    r.options = f.stringList(QStringLiteral("options"));
    r.profileDiff = f.optionalString(QStringLiteral("profileDiff"));
    r.scenario = f.string(QStringLiteral("scenario"));
    r.selectedOption = f.int32(QStringLiteral("selectedOption"));
    r.xpEarned = f.int32(QStringLiteral("xpEarned"));
    if (!f.ok()) {
        if (error)
            *error = f.error();
        return std::nullopt;
    }
    return r;
}

CalibrationRecordStore::CalibrationRecordStore(const QString& filePath)
    : m_filePath(filePath.isEmpty() ? PersonaPaths::calibrationRecordsFile() : filePath)
{}

QList<CalibrationRecord> CalibrationRecordStore::loadAll() const
{
    return loadChecked(m_filePath, true).items;
}

bool CalibrationRecordStore::append(const CalibrationRecord& record)
{
    QMutexLocker lock(&PersonaFile::writeLock());
    auto loaded = loadChecked(m_filePath, true);
    loaded.items.append(record);
    if (loaded.items.size() > maxRecords)
        loaded.items = loaded.items.mid(loaded.items.size() - maxRecords);
    QString error;
    if (!write(m_filePath, loaded.items, loaded.state == PersonaFile::ReadState::unreadable, &error)) {
        qCWarning(lcPersona).noquote() << kTag + QStringLiteral(" 保存记录失败: ") + error;
        return false;
    }
    return true;
}

int CalibrationRecordStore::todayCount(const QDateTime& now) const
{
    // The day turns at 00:00 UTC whatever the user's time zone.
    const QDateTime startOfDay(now.toUTC().date(), QTime(0, 0), QTimeZone::utc());
    const QList<CalibrationRecord> records = loadAll();
    return static_cast<int>(std::count_if(records.begin(), records.end(),
                                          [&](const CalibrationRecord& r) { return r.createdAt >= startOfDay; }));
}

int CalibrationRecordStore::challengesRemainingToday(const QDateTime& now) const
{
    return std::max(0, dailyChallenges - todayCount(now));
}

QList<CalibrationRecord> CalibrationRecordStore::unconsumed() const
{
    QList<CalibrationRecord> out;
    for (const CalibrationRecord& r : loadAll()) {
        if (!r.consumedAtLevel)
            out.append(r);
    }
    return out;
}

void CalibrationRecordStore::markConsumed(const QList<QUuid>& ids, int atLevel)
{
    QMutexLocker lock(&PersonaFile::writeLock());
    auto loaded = loadChecked(m_filePath, true);
    const QSet<QUuid> wanted(ids.begin(), ids.end());
    for (CalibrationRecord& r : loaded.items) {
        if (wanted.contains(r.id))
            r.consumedAtLevel = atLevel;
    }
    // A failure here is dropped silently, as the records stay unconsumed and are sent again.
    write(m_filePath, loaded.items, loaded.state == PersonaFile::ReadState::unreadable, nullptr);
}

bool CalibrationRecordStore::save(const QList<CalibrationRecord>& records, QString* error)
{
    QMutexLocker lock(&PersonaFile::writeLock());
    const bool unreadable = loadChecked(m_filePath, false).state == PersonaFile::ReadState::unreadable;
    return write(m_filePath, records, unreadable, error);
}
