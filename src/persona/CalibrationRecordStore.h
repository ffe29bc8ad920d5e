#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

// A calibration question as shown to the user and kept while the round is open.
struct LocalCalibrationChallenge {
    QString scenario;
    QStringList options;
    QString targetField;

    // Keys options, scenario, targetField (the file form); all three required when read.
    QJsonObject toJson() const;
    static std::optional<LocalCalibrationChallenge> fromJson(const QJsonObject& o, QString* error = nullptr);
    bool operator==(const LocalCalibrationChallenge&) const = default;
};

// One answered and analysed calibration question.
struct CalibrationRecord {
    QUuid id;
    QString scenario;
    QStringList options;
    int selectedOption = 0;  // -1: the user answered in their own words
    std::optional<QString> customAnswer;  // present exactly when selectedOption is -1
    int xpEarned = 0;
    QString kestrinResponse;
    std::optional<QString> profileDiff;  // compact JSON {"layer":..,"description":..}
    std::optional<QString> analysis;
    std::optional<int> consumedAtLevel;
    QDateTime createdAt;

    QJsonObject toJson() const;
    static std::optional<CalibrationRecord> fromJson(const QJsonObject& o, QString* error = nullptr);
    bool operator==(const CalibrationRecord&) const = default;
};

// "calibration_records.json": the newest 20 records, oldest first, and today's count (the day
// begins at 00:00 UTC) from which the allowance of 3 rounds a day is derived. No cache. An
// unreadable file reads as empty and is kept aside (renamed) before the next write.
class CalibrationRecordStore {
public:
    static constexpr int maxRecords = 20;
    static constexpr int dailyChallenges = 3;

    // Empty path: <ORLUNE>/kestrin_twin/calibration_records.json.
    explicit CalibrationRecordStore(const QString& filePath = {});
    virtual ~CalibrationRecordStore() = default;

    QString filePath() const { return m_filePath; }

    virtual QList<CalibrationRecord> loadAll() const;
    // Stores the record and trims the file to the newest 20; never fails towards the caller.
    virtual bool append(const CalibrationRecord& record);
    // Records created at or after today's 00:00:00 UTC (`now` given for tests).
    virtual int todayCount(const QDateTime& now = QDateTime::currentDateTimeUtc()) const;
    virtual int challengesRemainingToday(const QDateTime& now = QDateTime::currentDateTimeUtc()) const;
    virtual QList<CalibrationRecord> unconsumed() const;
    virtual void markConsumed(const QList<QUuid>& ids, int atLevel);
    virtual bool save(const QList<CalibrationRecord>& records, QString* error = nullptr);

private:
    QString m_filePath;
};
