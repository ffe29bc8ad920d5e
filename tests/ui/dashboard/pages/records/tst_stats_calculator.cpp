#include "RecordFixture.h"

#include "core/Graphemes.h"
#include "ui/dashboard/pages/records/RecordText.h"
#include "ui/dashboard/pages/records/StatsCalculator.h"

#include <QtTest>

#include <ctime>

namespace {

// Sets the process time zone for one test and restores it afterwards.
class TimeZoneScope {
public:
    explicit TimeZoneScope(const char* zone) : m_old(qgetenv("TZ")), m_had(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~TimeZoneScope()
    {
        if (m_had)
            qputenv("TZ", m_old);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    QByteArray m_old;
    bool m_had;
};

UsageRecord appRecord(const QString& bundleId, const QString& appName, int secondsAgo)
{
    UsageRecord r = RecordFixture::record("x", QDateTime::currentDateTimeUtc().addSecs(-secondsAgo));
    r.sourceAppBundleId = bundleId;
    r.sourceApp = appName;
    return r;
}

// The overview's figures as the store sums and groups them equal those computed from the
// records read out.
void sameAsFromTheRecords(StatsCalculator& calc, const char* step)
{
    const OverviewFigures a = calc.loadOverview();
    OverviewFigures b;
    const QList<UsageRecord> all = calc.fetchAllRecords();
    b.todayStats = calc.calculateStats(calc.fetchTodayRecords(), all);
    b.appDistribution = calc.calculateAppDistribution(all);
    b.recentNotes = calc.getRecentNotes(calc.fetchAllMemoRecords());
    QVERIFY2(a.todayStats == b.todayStats, step);
    QVERIFY2(a.appDistribution.size() == b.appDistribution.size(), step);
    for (qsizetype i = 0; i < a.appDistribution.size(); ++i) {
        QVERIFY2(a.appDistribution[i].bundleId == b.appDistribution[i].bundleId, step);
        QVERIFY2(a.appDistribution[i].appName == b.appDistribution[i].appName, step);
        QVERIFY2(a.appDistribution[i].usageCount == b.appDistribution[i].usageCount, step);
        QVERIFY2(a.appDistribution[i].wholePercent() == b.appDistribution[i].wholePercent(), step);
    }
    QVERIFY2(a.recentNotes == b.recentNotes, step);
}

}  // namespace

class TestStatsCalculator : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void characterCount_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("expected");
        QTest::newRow("empty") << QString() << 0;
        QTest::newRow("latin") << QStringLiteral("Hello, world") << 12;
        QTest::newRow("cjk and punctuation") << QStringLiteral("你好，世界。") << 6;
        QTest::newRow("emoji and cjk") << QStringLiteral("😀中") << 2;
        QTest::newRow("family emoji joined") << QStringLiteral("👨‍👩‍👧") << 1;
        QTest::newRow("flag") << QStringLiteral("🇨🇳") << 1;
        QTest::newRow("combining accent") << QStringLiteral("e\u0301te\u0301") << 3;
        QTest::newRow("kana with combining voicing") << QStringLiteral("か\u3099") << 1;
        QTest::newRow("CR LF is one") << QStringLiteral("a\r\nb") << 3;
        QTest::newRow("LF CR are two") << QStringLiteral("a\n\rb") << 4;
        QTest::newRow("hangul jamo") << QStringLiteral("\u1100\u1161\u11A8") << 1;
        QTest::newRow("hangul syllables") << QStringLiteral("한국어") << 3;
    }
    void characterCount()
    {
        QFETCH(QString, text);
        QFETCH(int, expected);
        QCOMPARE(RecordText::characterCount(text), expected);
        // The store's sums count the same from the text's UTF-8.
        const QByteArray utf8 = text.toUtf8();
        QCOMPARE(Graphemes::countUtf8(utf8.constData(), utf8.size()), qsizetype(expected));
    }

    void formatTimeSaved_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("expected");
        QTest::newRow("0") << 0.0 << QStringLiteral("0 分钟");
        QTest::newRow("0.9") << 0.9 << QStringLiteral("0 分钟");
        QTest::newRow("45") << 45.0 << QStringLiteral("45秒");
        QTest::newRow("59.9") << 59.9 << QStringLiteral("59秒");
        QTest::newRow("60") << 60.0 << QStringLiteral("1分钟");
        QTest::newRow("61") << 61.0 << QStringLiteral("1分1秒");
        QTest::newRow("90") << 90.0 << QStringLiteral("1分30秒");
        QTest::newRow("3599") << 3599.0 << QStringLiteral("59分59秒");
        QTest::newRow("3600, no hour unit") << 3600.0 << QStringLiteral("60分钟");
    }
    void formatTimeSaved()
    {
        QFETCH(double, seconds);
        QFETCH(QString, expected);
        QCOMPARE(StatsCalculator::formatTimeSaved(seconds), expected);
    }

    // Today is the local calendar day: its midnight counts, the next one does not, and a day
    // with a clock change is 23 or 25 hours long.
    void todayBoundaries_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QDate>("day");
        QTest::newRow("ordinary day") << QByteArray("Asia/Shanghai") << QDate(2026, 3, 10);
        QTest::newRow("23-hour day") << QByteArray("Europe/Berlin") << QDate(2026, 3, 29);
        QTest::newRow("25-hour day") << QByteArray("Europe/Berlin") << QDate(2026, 10, 25);
    }
    void todayBoundaries()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QDate, day);
        TimeZoneScope tz(zone.constData());
        RecordFixture f;
        const QDateTime midnight = day.startOfDay();
        const QDateTime nextMidnight = day.addDays(1).startOfDay();
        QVERIFY(f.add(RecordFixture::record("at midnight", midnight.toUTC())));  // 11
        QVERIFY(f.add(RecordFixture::record("late", nextMidnight.addMSecs(-1).toUTC())));  // 4
        QVERIFY(f.add(RecordFixture::record("next day", nextMidnight.toUTC())));
        QVERIFY(f.add(RecordFixture::record("yesterday", midnight.addMSecs(-1).toUTC())));
        QVERIFY(f.add(RecordFixture::record("other device", midnight.addSecs(60).toUTC(), "polish", "DEVICE-B")));
        QVERIFY(f.add(RecordFixture::record("half past midnight", nextMidnight.addSecs(30 * 60).toUTC())));

        StatsCalculator calc(*f.store, f.deviceIds);
        const QList<UsageRecord> today = calc.fetchTodayRecords(QDateTime(day, QTime(12, 0)));
        QStringList contents;
        for (const UsageRecord& r : today)
            contents << r.content;
        QCOMPARE(contents, (QStringList{"late", "at midnight"}));
        const TodayStats stats = calc.calculateStats(today, calc.fetchAllRecords());
        QCOMPARE(stats.characterCount, 15);
        QCOMPARE(stats.totalCharacterCount, 11 + 4 + 8 + 9 + 18);
    }

    void timeSaved_data()
    {
        QTest::addColumn<QList<int>>("durations");
        QTest::addColumn<double>("expected");
        QTest::newRow("durations of 0: one second per character") << QList<int>{0, 0, 0} << 90.0;
        QTest::newRow("some recorded time") << QList<int>{10, 20, 0} << 60.0;
        QTest::newRow("more time than characters") << QList<int>{50, 50, 1} << 0.0;
    }
    void timeSaved()
    {
        QFETCH(QList<int>, durations);
        QFETCH(double, expected);
        QList<UsageRecord> today;
        for (int d : durations) {
            UsageRecord r = RecordFixture::record(QString(30, u'字'), QDateTime::currentDateTimeUtc());
            r.duration = d;
            today << r;
        }
        RecordFixture f;
        const TodayStats stats = StatsCalculator(*f.store, f.deviceIds).calculateStats(today, today);
        QCOMPARE(stats.characterCount, 90);
        QCOMPARE(stats.totalCharacterCount, 90);
        QCOMPARE(stats.estimatedTimeSaved, expected);
    }

    void distribution_data()
    {
        QTest::addColumn<QList<int>>("countsPerApp");  // app i gets this many records
        QTest::addColumn<QList<int>>("expectedCounts");
        QTest::addColumn<bool>("folded");
        QTest::newRow("five apps, nothing folded") << QList<int>{4, 3, 2, 1, 1} << QList<int>{4, 3, 2, 1, 1} << false;
        QTest::newRow("six apps, the sixth folded")
            << QList<int>{3, 1, 1, 1, 1, 1} << QList<int>{3, 1, 1, 1, 1, 1} << true;
        QTest::newRow("eight apps, three folded")
            << QList<int>{5, 4, 3, 3, 2, 2, 1, 1} << QList<int>{5, 4, 3, 3, 2, 4} << true;
    }
    void distribution()
    {
        QFETCH(QList<int>, countsPerApp);
        QFETCH(QList<int>, expectedCounts);
        QFETCH(bool, folded);
        QList<UsageRecord> records;
        int age = 0;
        for (int app = 0; app < countsPerApp.size(); ++app)
            for (int i = 0; i < countsPerApp[app]; ++i)
                records << appRecord(QStringLiteral("app.%1").arg(app), QStringLiteral("App %1").arg(app), ++age);
        RecordFixture f;
        const QList<AppUsage> rows = StatsCalculator(*f.store, f.deviceIds).calculateAppDistribution(records);
        QList<int> counts;
        double sum = 0;
        for (const AppUsage& row : rows) {
            counts << row.usageCount;
            sum += row.percentage;
            QCOMPARE(row.percentage, double(row.usageCount) / records.size());
        }
        QCOMPARE(counts, expectedCounts);
        QCOMPARE(rows.last().isOther(), folded);
        if (folded)
            QCOMPARE(rows.last().appName, QStringLiteral("其他"));
        QCOMPARE(rows.first().bundleId, QStringLiteral("app.0"));
        QVERIFY(qAbs(sum - 1.0) < 1e-9);
    }

    void distributionNamesAGroupAfterItsNewestRecord()
    {
        RecordFixture f;
        const QList<UsageRecord> records{appRecord("com.example.editor", "Editor 2", 1),
                                         appRecord("com.example.editor", "Editor", 60), appRecord("", "Unknown", 90)};
        const QList<AppUsage> rows = StatsCalculator(*f.store, f.deviceIds).calculateAppDistribution(records);
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0].appName, QStringLiteral("Editor 2"));
        QCOMPARE(rows[0].usageCount, 2);
        QCOMPARE(rows[1].bundleId, QString(""));  // an empty id is an ordinary group
    }

    // Whole percents come from the counts: 570 of 1000 is 57 %, one third is 33 %.
    void wholePercent_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("expected");
        QTest::newRow("570 of 1000") << 570 << 1000 << 57;
        QTest::newRow("290 of 1000") << 290 << 1000 << 29;
        QTest::newRow("one third") << 1 << 3 << 33;
        QTest::newRow("all") << 7 << 7 << 100;
        QTest::newRow("none of none") << 0 << 0 << 0;
    }
    void wholePercent()
    {
        QFETCH(int, count);
        QFETCH(int, total);
        QFETCH(int, expected);
        const AppUsage row{"a", "A", count, total ? double(count) / total : 0, total};
        QCOMPARE(row.wholePercent(), expected);
        QCOMPARE(StatsCalculator::formatPercent(row.wholePercent()), QString::number(expected) + "%");
    }

    void overviewOfTheStore()
    {
        RecordFixture f;
        StatsCalculator calc(*f.store, f.deviceIds);
        const OverviewFigures empty = calc.loadOverview();
        QCOMPARE(empty.todayStats, TodayStats{});
        QVERIFY(empty.appDistribution.isEmpty());
        QVERIFY(empty.recentNotes.isEmpty());

        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (int i = 0; i < 4; ++i)
            QVERIFY(f.add(RecordFixture::record(QStringLiteral("memo %1").arg(i), now.addSecs(-i), "memo")));
        QVERIFY(f.add(RecordFixture::record("polished", now.addSecs(-10))));
        QVERIFY(f.add(RecordFixture::record("elsewhere", now, "memo", "DEVICE-B")));
        const OverviewFigures figures = calc.loadOverview();
        QCOMPARE(figures.todayStats.totalCharacterCount, 4 * 6 + 8);
        QCOMPARE(figures.appDistribution.size(), 1);
        QCOMPARE(figures.appDistribution[0].usageCount, 5);
        QCOMPARE(figures.recentNotes.size(), 3);
        QCOMPARE(figures.recentNotes[0].content, QStringLiteral("memo 0"));
        QCOMPARE(figures.recentNotes[2].content, QStringLiteral("memo 2"));
    }

    // The figures the store sums and groups itself are the ones computed from the records read
    // out, whatever the store holds and however it changes: new records, deletions, edits,
    // unsaved changes and another connection's writes.
    void overviewFromTheStoreMatchesTheRecords()
    {
        RecordFixture f;
        StatsCalculator calc(*f.store, f.deviceIds);
        const auto same = [&](const char* step) { sameAsFromTheRecords(calc, step); };
        const QStringList texts{"plain",        "😀中", "e\u0301te\u0301", "a\r\nb", "👨‍👩‍👧 family",
                                "你好，世界。", "",    "かな\u3099"};
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const QDateTime tie = now.addSecs(-3600);
        int n = 0;
        for (int app = 0; app < 8; ++app) {
            for (int i = 0; i <= app % 3; ++i) {
                UsageRecord r =
                    RecordFixture::record(texts.at(n % texts.size()), n % 5 == 0 ? tie : now.addSecs(-n * 7000),
                                          n % 4 == 0 ? "memo" : "polish");
                r.sourceAppBundleId = QStringLiteral("app.%1").arg(app);
                r.sourceApp = QStringLiteral("App %1 v%2").arg(app).arg(i);
                r.duration = n % 3;
                QVERIFY(f.add(r));
                ++n;
            }
        }
        QVERIFY(f.add(RecordFixture::record("other device", now, "memo", "DEVICE-B")));
        same("a fresh store");
        same("asked again");
        QVERIFY(f.add(RecordFixture::record("new today 😀", now, "memo")));
        same("after a new record");
        const UsageRecord gone = calc.fetchAllRecords().at(2);
        QVERIFY(f.store->deleteUsageRecord(gone.id));
        same("after a deletion");
        QVERIFY(f.store->updateUsageRecord(calc.fetchAllRecords().at(0).id, "edited 👨‍👩‍👧"));
        same("after an edit");
        f.store->insert(RecordFixture::record("not saved yet", now));
        same("with an unsaved record");
        QVERIFY(f.store->save());
        QVERIFY(f.otherWriter({"UPDATE UsageRecord SET content = content || 'xyz', sourceAppBundleId = 'app.0'"}));
        same("after another connection wrote");
    }

    // The sums the file keeps stay those of its records whoever writes the file: builds from
    // before the sums, tools and older builds writing without the store's counting function,
    // a writer that takes a trigger away, sums counted under another rule.
    void fileSumsFollowEveryWriter_data()
    {
        const QString row = QStringLiteral(
            "INSERT INTO UsageRecord (id, content, category, sourceApp, sourceAppBundleId, timestamp, duration,"
            " deviceId) VALUES ('%1', '%2', 'polish', 'Tool', '%3', CAST(strftime('%s', 'now') AS INTEGER) * 1000,"
            " 4, 'DEVICE-A')");
        const QString insert = row.arg("TOOL-1", "e\u0301 tool 👨‍👩‍👧", "app.tool");
        const QString edit = "UPDATE UsageRecord SET content = '改过 😀', duration = 9 WHERE rowid = 2";
        const QString remove = "DELETE FROM UsageRecord WHERE rowid = 3";
        const QStringList dropAll{"DROP TRIGGER UsageRecordSums_insert", "DROP TRIGGER UsageRecordSums_delete",
                                  "DROP TRIGGER UsageRecordSums_update", "DROP TABLE UsageRecordSums",
                                  "DROP TABLE UsageRecordAppSums",       "DROP TABLE UsageRecordTextLog",
                                  "DROP TABLE UsageRecordSumsRule"};
        QTest::addColumn<QStringList>("whileOpen");
        QTest::addColumn<QStringList>("beforeReopening");
        QTest::newRow("an older writer inserts, edits and deletes")
            << QStringList{insert, edit, remove} << QStringList{};
        QTest::newRow("a store from before the sums, written by an older build")
            << QStringList{} << dropAll + QStringList{insert, edit, remove};
        QTest::newRow("sums of another counting rule")
            << QStringList{}
            << QStringList{"UPDATE UsageRecordSumsRule SET rule = 0", "UPDATE UsageRecordSums SET characters = 12345"};
        QTest::newRow("a trigger taken away, then writes")
            << QStringList{"DROP TRIGGER UsageRecordSums_insert", insert, edit, remove} << QStringList{};
        QTest::newRow("a trigger rewritten")
            << QStringList{"DROP TRIGGER UsageRecordSums_delete",
                           "CREATE TRIGGER UsageRecordSums_delete AFTER DELETE ON UsageRecord BEGIN SELECT 1; END",
                           remove}
            << QStringList{};
    }
    void fileSumsFollowEveryWriter()
    {
        QFETCH(QStringList, whileOpen);
        QFETCH(QStringList, beforeReopening);
        RecordFixture f;
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const QStringList texts{"plain", "😀中", "a\r\nb", "你好，世界。", "かな\u3099"};
        for (int i = 0; i < 8; ++i) {
            UsageRecord r =
                RecordFixture::record(texts.at(i % texts.size()), now.addSecs(-i * 20000), i % 3 ? "polish" : "memo");
            r.sourceAppBundleId = QStringLiteral("app.%1").arg(i % 3);
            r.sourceApp = QStringLiteral("App %1").arg(i % 3);
            r.duration = i;
            QVERIFY(f.add(r));
        }
        QVERIFY(f.add(RecordFixture::record("other device", now, "memo", "DEVICE-B")));
        {
            StatsCalculator calc(*f.store, f.deviceIds);
            sameAsFromTheRecords(calc, "as written");
            QVERIFY(f.otherWriter(whileOpen));
            sameAsFromTheRecords(calc, "after the other writer");
            QVERIFY(f.add(RecordFixture::record("ours 😀", now)));
            sameAsFromTheRecords(calc, "after a save of ours");
        }
        QVERIFY(f.otherWriter(beforeReopening));
        f.store = std::make_unique<PersistenceController>(f.store->storePath(), nullptr);
        StatsCalculator calc(*f.store, f.deviceIds);
        sameAsFromTheRecords(calc, "reopened");
        // Reopening set the sums up again, with the triggers as written and no text left unfolded.
        QCOMPARE(f.scalar("SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger'"
                          " AND sql NOT LIKE '%SELECT 1;%' AND name LIKE 'UsageRecordSums_%'")
                     .toInt(),
                 3);
        QCOMPARE(f.scalar("SELECT COUNT(*) FROM UsageRecordTextLog").toInt(), 0);
        QVERIFY(f.otherWriter({"DELETE FROM UsageRecord WHERE rowid = 1"}));
        QVERIFY(f.add(RecordFixture::record("ours again", now)));
        sameAsFromTheRecords(calc, "written after reopening");
        QCOMPARE(f.scalar("SELECT COUNT(*) FROM UsageRecordTextLog").toInt(), 0);
    }

    // The device id reaches the store as a value, never as query text.
    void deviceIdIsABoundValue()
    {
        RecordFixture f;
        QVERIFY(f.add(RecordFixture::record("mine", QDateTime::currentDateTimeUtc())));
        f.env.defaults().set(DeviceIdManager::userDefaultsKey, QStringLiteral("x' OR '1'='1"));
        DeviceIdManager hostile;
        StatsCalculator calc(*f.store, hostile);
        QVERIFY(calc.fetchAllRecords().isEmpty());
        QVERIFY(calc.fetchTodayRecords().isEmpty());
        QVERIFY(calc.fetchAllMemoRecords().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestStatsCalculator)
#include "tst_stats_calculator.moc"
