#pragma once

#include "records/UsageRecord.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

class PersistenceController;
class DeviceIdManager;

// Seconds saved are never negative.
struct TodayStats {
    int characterCount = 0;
    int totalCharacterCount = 0;
    double estimatedTimeSaved = 0;

    bool operator==(const TodayStats&) const = default;
};

// `percentage` is a fraction from 0 to 1.
struct AppUsage {
    static constexpr const char* otherBundleId = "com.orlune.other";

    QString bundleId;
    QString appName;
    int usageCount = 0;
    double percentage = 0;
    int recordTotal = 0;  // of this many records


    const QString& id() const { return bundleId; }
    bool isOther() const { return bundleId == QLatin1String(otherBundleId); }
    // Truncated, from the two counts: 570 of 1000 is 57, where the fraction times 100 is 56.999...
    int wholePercent() const;
};

struct OverviewFigures {
    TodayStats todayStats;
    QList<AppUsage> appDistribution;
    QList<UsageRecord> recentNotes;
};

// Over this installation's records only; keeps nothing between calls. Main thread.
class StatsCalculator {
public:
    static constexpr int recentNoteLimit = 3;
    static constexpr int distributionRows = 5;  // then one row for the rest

    StatsCalculator(PersistenceController& persistenceController, DeviceIdManager& deviceIdManager);

    TodayStats calculateStats(const QList<UsageRecord>& todayRecords, const QList<UsageRecord>& allRecords) const;
    // The local calendar day holding `now`, newest first.
    QList<UsageRecord> fetchTodayRecords(const QDateTime& now = QDateTime::currentDateTime());
    QList<AppUsage> calculateAppDistribution(const QList<UsageRecord>& records) const;
    QList<UsageRecord> fetchAllRecords();
    QList<UsageRecord> getRecentNotes(const QList<UsageRecord>& records) const;
    // At most recentNoteLimit.
    QList<UsageRecord> fetchAllMemoRecords();

    // The store sums and groups where it can, with the same figures the operations above give.
    OverviewFigures loadOverview(const QDateTime& now = QDateTime::currentDateTime());

    // The same in both interface languages ("45秒", "1分30秒").
    static QString formatTimeSaved(double seconds);
    // Truncated ("57%").
    static QString formatPercent(int wholePercent);

private:
    QList<UsageRecord> fetch(UsageRecordFetchRequest request, const char* failurePrefix);
    // nullopt when the store cannot give them.
    std::optional<OverviewFigures> overviewFromStore(const QDateTime& now);
    // Largest first, ties by newest record, the rest folded.
    static QList<AppUsage> distributionOf(QList<AppUsage> groups, int total);

    PersistenceController& m_store;
    DeviceIdManager& m_deviceIds;
};
