#pragma once

#include "records/UsageRecord.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

class PersistenceController;
class DeviceIdManager;

// Today's and all-time character counts, with the estimated seconds saved today (never negative).
struct TodayStats {
    int characterCount = 0;
    int totalCharacterCount = 0;
    double estimatedTimeSaved = 0;

    bool operator==(const TodayStats&) const = default;
};

// One source application's share of the records. `percentage` is a fraction from 0 to 1.
struct AppUsage {
    static constexpr const char* otherBundleId = "com.orlune.other";

    QString bundleId;
    QString appName;
    int usageCount = 0;
    double percentage = 0;
    int recordTotal = 0;  // the number of records the share is taken of


    const QString& id() const { return bundleId; }
    bool isOther() const { return bundleId == QLatin1String(otherBundleId); }
    // The share as a whole percent, truncated, computed from the two counts: 570 of 1000 is 57
    // (the fraction times 100 is 56.99999... in floating point).
    int wholePercent() const;
};

// Everything the overview shows from the record store, read in one go.
struct OverviewFigures {
    TodayStats todayStats;
    QList<AppUsage> appDistribution;
    QList<UsageRecord> recentNotes;
};

// The overview's figures over this installation's records (deviceId equal to the device id,
// read afresh at each fetch). Reads only; keeps nothing between calls. Main thread.
class StatsCalculator {
public:
    static constexpr int recentNoteLimit = 3;
    static constexpr int distributionRows = 5;  // then one row for the rest

    StatsCalculator(PersistenceController& persistenceController, DeviceIdManager& deviceIdManager);

    TodayStats calculateStats(const QList<UsageRecord>& todayRecords, const QList<UsageRecord>& allRecords) const;
    // Records of the local calendar day holding `now`, from its midnight (included) to the next
    // (excluded), newest first.
    QList<UsageRecord> fetchTodayRecords(const QDateTime& now = QDateTime::currentDateTime());
    QList<AppUsage> calculateAppDistribution(const QList<UsageRecord>& records) const;
    QList<UsageRecord> fetchAllRecords();
    QList<UsageRecord> getRecentNotes(const QList<UsageRecord>& records) const;
    // The newest memos, at most recentNoteLimit.
    QList<UsageRecord> fetchAllMemoRecords();

    // The overview's load: today's figures, the distribution and the recent memos. The store
    // sums and groups the records itself where it can; the figures are the same as those the
    // operations above give from the records read out.
    OverviewFigures loadOverview(const QDateTime& now = QDateTime::currentDateTime());

    // Seconds as a short duration text, the same in both interface languages ("0 分钟", "45秒",
    // "2分钟", "1分30秒").
    static QString formatTimeSaved(double seconds);
    // A fraction as a whole percent followed by "%", truncated ("57%").
    static QString formatPercent(int wholePercent);

private:
    QList<UsageRecord> fetch(UsageRecordFetchRequest request, const char* failurePrefix);
    // The figures from the store's sums and groups, or nullopt when it cannot give them.
    std::optional<OverviewFigures> overviewFromStore(const QDateTime& now);
    // Groups in the order their newest record comes, largest first, the rest folded.
    static QList<AppUsage> distributionOf(QList<AppUsage> groups, int total);

    PersistenceController& m_store;
    DeviceIdManager& m_deviceIds;
};
