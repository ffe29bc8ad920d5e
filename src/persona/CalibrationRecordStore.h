#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

struct LocalCalibrationChallenge {
    QString scenario;
    QStringList options;
    QString targetField;

    // All three keys required.
    QJsonObject toJson() const;
    static std::optional<LocalCalibrationChallenge> fromJson(const QJsonObject& o, QString* error = nullptr);
    bool operator==(const LocalCalibrationChallenge&) const = default;
};

struct CalibrationRecord {
    QUuid id;
    QString scenario;
    QStringList options;
    int selectedOption = 0;  // -1: own words in customAnswer
    std::optional<QString> customAnswer;
    int xpEarned = 0;
    QString kestrinResponse;
    std::optional<QString> profileDiff;  // compact JSON
    std::optional<QString> analysis;
    std::optional<int> consumedAtLevel;
    QDateTime createdAt;

    QJsonObject toJson() const;
    static std::optional<CalibrationRecord> fromJson(const QJsonObject& o, QString* error = nullptr);
    bool operator==(const CalibrationRecord&) const = default;
};

// The newest records, oldest first; the daily allowance counts from 00:00 UTC. No cache. An
// unreadable file reads as empty and is kept aside before the next write.
class CalibrationRecordStore {
public:
    static constexpr int maxRecords = 20;
    static constexpr int dailyChallenges = 3;

    // Empty path: PersonaPaths::calibrationRecordsFile().
    explicit CalibrationRecordStore(const QString& filePath = {});
    virtual ~CalibrationRecordStore() = default;

    QString filePath() const { return m_filePath; }

    virtual QList<CalibrationRecord> loadAll() const;
    // Trims to the newest maxRecords.
    virtual bool append(const CalibrationRecord& record);
    // `now` for tests.
    virtual int todayCount(const QDateTime& now = QDateTime::currentDateTimeUtc()) const;
    virtual int challengesRemainingToday(const QDateTime& now = QDateTime::currentDateTimeUtc()) const;
    virtual QList<CalibrationRecord> unconsumed() const;
    virtual void markConsumed(const QList<QUuid>& ids, int atLevel);
    virtual bool save(const QList<CalibrationRecord>& records, QString* error = nullptr);

private:
    QString m_filePath;
};
