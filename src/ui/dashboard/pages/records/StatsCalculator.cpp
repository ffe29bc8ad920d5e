#include "StatsCalculator.h"

#include "RecordText.h"

#include "core/Log.h"
#include "records/PersistenceController.h"
#include "settings/DeviceIdManager.h"

#include <QDebug>
#include <QHash>

#include <algorithm>

namespace {
const QString kMemoCategory = QStringLiteral("memo");
const QString kOtherAppName = QStringLiteral("其他");

// The local calendar day holding `now`, from its midnight (included) to the next (excluded).
std::optional<UsageRecordFetchRequest> todayRequest(const QDateTime& now)
{
    const QDateTime local = now.toLocalTime();
    const QDateTime start = local.date().startOfDay();
    // Calendar arithmetic on the day, so a day of 23 or 25 hours ends at its own midnight.
    const QDateTime end = local.date().addDays(1).startOfDay();
    if (!start.isValid() || !end.isValid())
        return std::nullopt;
    UsageRecordFetchRequest request;
    request.from = start;
    request.until = end;
    return request;
}
}  // namespace

int AppUsage::wholePercent() const
{
    if (recordTotal <= 0)
        return 0;
    return int(qint64(usageCount) * 100 / recordTotal);
}

StatsCalculator::StatsCalculator(PersistenceController& persistenceController, DeviceIdManager& deviceIdManager)
    : m_store(persistenceController), m_deviceIds(deviceIdManager)
{}

QList<UsageRecord> StatsCalculator::fetch(UsageRecordFetchRequest request, const char* failurePrefix)
{
    request.deviceId = m_deviceIds.deviceId();
    request.newestFirst = true;
    QString error;
    QList<UsageRecord> records = m_store.fetch(request, &error);
    if (!error.isEmpty()) {
        qCWarning(lcUi).noquote() << QString::fromLatin1(failurePrefix) + error;
        return {};
    }
    return records;
}

QList<UsageRecord> StatsCalculator::fetchTodayRecords(const QDateTime& now)
{
    const std::optional<UsageRecordFetchRequest> request = todayRequest(now);
    if (!request)
        return {};
    return fetch(*request, "StatsCalculator: Failed to fetch today's records: ");
}

QList<UsageRecord> StatsCalculator::fetchAllRecords()
{
    return fetch({}, "StatsCalculator: Failed to fetch all records: ");
}

QList<UsageRecord> StatsCalculator::fetchAllMemoRecords()
{
    UsageRecordFetchRequest request;
    request.category = kMemoCategory;
    request.limit = recentNoteLimit;
    return fetch(request, "StatsCalculator: Failed to fetch memo records: ");
}

TodayStats StatsCalculator::calculateStats(const QList<UsageRecord>& todayRecords,
                                           const QList<UsageRecord>& allRecords) const
{
    TodayStats stats;
    double durations = 0;
    for (const UsageRecord& r : todayRecords) {
        stats.characterCount += RecordText::characterCount(r.content);
        durations += double(r.duration);
    }
    for (const UsageRecord& r : allRecords)
        stats.totalCharacterCount += RecordText::characterCount(r.content);
    stats.estimatedTimeSaved = std::max(0.0, double(stats.characterCount) - durations);
    return stats;
}

QList<AppUsage> StatsCalculator::calculateAppDistribution(const QList<UsageRecord>& records) const
{
    const int total = int(records.size());
    if (total == 0)
        return {};
    // Groups in the order their newest record was met, so equal counts come out newest first.
    QHash<QString, int> indexOf;
    QList<AppUsage> rows;
    for (const UsageRecord& r : records) {
        const auto it = indexOf.constFind(r.sourceAppBundleId);
        if (it != indexOf.constEnd()) {
            ++rows[*it].usageCount;
            continue;
        }
        indexOf.insert(r.sourceAppBundleId, int(rows.size()));
        rows.append(AppUsage{r.sourceAppBundleId, r.sourceApp, 1, 0, total});
    }
    return distributionOf(std::move(rows), total);
}

QList<AppUsage> StatsCalculator::distributionOf(QList<AppUsage> rows, int total)
{
    if (total == 0)
        return {};
    std::stable_sort(rows.begin(), rows.end(),
                     [](const AppUsage& a, const AppUsage& b) { return a.usageCount > b.usageCount; });
    if (rows.size() > distributionRows) {
        int rest = 0;
        for (qsizetype i = distributionRows; i < rows.size(); ++i)
            rest += rows.at(i).usageCount;
        rows.resize(distributionRows);
        rows.append(AppUsage{QString::fromLatin1(AppUsage::otherBundleId), kOtherAppName, rest, 0, total});
    }
    for (AppUsage& row : rows)
        row.percentage = double(row.usageCount) / double(total);
    return rows;
}

QList<UsageRecord> StatsCalculator::getRecentNotes(const QList<UsageRecord>& records) const
{
    QList<UsageRecord> memos;
    for (const UsageRecord& r : records)
        if (r.category == kMemoCategory)
            memos.append(r);
    std::stable_sort(memos.begin(), memos.end(),
                     [](const UsageRecord& a, const UsageRecord& b) { return b.timestamp < a.timestamp; });
    if (memos.size() > recentNoteLimit)
        memos.resize(recentNoteLimit);
    return memos;
}

std::optional<OverviewFigures> StatsCalculator::overviewFromStore(const QDateTime& now)
{
    UsageRecordFetchRequest all;
    all.deviceId = m_deviceIds.deviceId();
    const std::optional<UsageTotals> totals = m_store.totals(all);
    if (!totals)
        return std::nullopt;
    OverviewFigures figures;
    figures.todayStats.totalCharacterCount = int(totals->characters);
    if (std::optional<UsageRecordFetchRequest> today = todayRequest(now)) {
        today->deviceId = all.deviceId;
        const std::optional<UsageTotals> sums = m_store.totals(*today);
        if (!sums)
            return std::nullopt;
        figures.todayStats.characterCount = int(sums->characters);
        figures.todayStats.estimatedTimeSaved = std::max(0.0, double(sums->characters) - double(sums->durations));
    }
    const std::optional<QList<UsageAppGroup>> groups = m_store.appGroups(all);
    if (!groups)
        return std::nullopt;
    const int total = int(totals->records);
    QList<AppUsage> rows;
    rows.reserve(groups->size());
    for (const UsageAppGroup& g : *groups)
        rows.append(AppUsage{g.bundleId, g.newestAppName, int(g.count), 0, total});
    figures.appDistribution = distributionOf(std::move(rows), total);
    figures.recentNotes = getRecentNotes(fetchAllMemoRecords());
    return figures;
}

OverviewFigures StatsCalculator::loadOverview(const QDateTime& now)
{
    if (std::optional<OverviewFigures> fromStore = overviewFromStore(now))
        return std::move(*fromStore);
    OverviewFigures figures;
    // One full read serves both the totals and the distribution.
    const QList<UsageRecord> all = fetchAllRecords();
    figures.todayStats = calculateStats(fetchTodayRecords(now), all);
    figures.appDistribution = calculateAppDistribution(all);
    figures.recentNotes = getRecentNotes(fetchAllMemoRecords());
    return figures;
}

QString StatsCalculator::formatTimeSaved(double seconds)
{
    const qint64 s = qint64(seconds);  // toward zero
    if (s <= 0)
        return QStringLiteral("0 分钟");
    if (s < 60)
        return QString::number(s) + QStringLiteral("秒");
    const qint64 m = s / 60;
    const qint64 r = s % 60;
    if (r == 0)
        return QString::number(m) + QStringLiteral("分钟");
    return QString::number(m) + QStringLiteral("分") + QString::number(r) + QStringLiteral("秒");
}

QString StatsCalculator::formatPercent(int wholePercent)
{
    return QString::number(wholePercent) + u'%';
}
