// The records pages over a large store: 100 000 records of one device (plus some of another)
// in a real SQLite file. Prints the median and worst of several runs for
//   - the overview's figures (today, totals, distribution, recent memos): target under 50 ms;
//     the first load of a process (a controller of its own, as a new process opens the store)
//     and later ones are shown; so is the one-time cost of opening a store from before the file
//     kept its sums, which counts them afresh;
//   - a library search (a query typed into an open library): target under 20 ms;
//   - the library's first page: from opening the page to its first row drawn, target under 100 ms;
//     the rest of the records are read afterwards, a chunk per turn of the event loop.
//   - the library at scale: the process's private dirty memory with the library open on these
//     records, beyond what it was before the page opened, against the same on an empty store
//     (target: at most 25 MiB more), again after a search, and once the page is closed (target:
//     at most 5 MiB beyond the empty store's); and a search typed key by key, from its last key
//     to the list drawn (target under 15 ms).
// BENCH_PARTS=1 adds the parts of these figures.
// Usage: bench_records_pages [records=100000] [runs=9]
#include "SampleRecords.h"
#include "SelfMemory.h"
#include "TestEnv.h"

#include "records/PersistenceController.h"
#include "settings/DeviceIdManager.h"
#include "skills/SkillManager.h"
#include "ui/dashboard/pages/records/LibraryViewModel.h"
#include "ui/dashboard/pages/records/RecordText.h"
#include "ui/dashboard/pages/records/StatsCalculator.h"

#ifdef ORLUNE_BENCH_PAGES
#include "ui/dashboard/pages/records/LibraryPage.h"
#include <QApplication>
#else
#include <QCoreApplication>
#endif

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QListView>
#include <QScrollBar>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QRandomGenerator>
#include <QTextStream>

#include <algorithm>
#include <functional>

namespace {
using BenchSelf::privateDirtyMiB;
using SampleRecords::kApps;
using SampleRecords::sentence;

struct Timing {
    double median = 0;
    double worst = 0;
};

Timing measure(int runs, const std::function<void()>& body)
{
    QList<double> ms;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        body();
        ms << t.nsecsElapsed() / 1e6;
    }
    std::sort(ms.begin(), ms.end());
    return {ms.at(ms.size() / 2), ms.last()};
}

// A target of 0: a figure shown for information.
void report(const char* what, const Timing& t, double targetMs)
{
    if (targetMs <= 0) {
        QTextStream(stdout) << QString::asprintf("%-38s median %7.2f ms   worst %7.2f ms\n", what, t.median, t.worst);
        return;
    }
    QTextStream(stdout) << QString::asprintf("%-38s median %7.2f ms   worst %7.2f ms   target < %.0f ms   %s\n", what,
                                             t.median, t.worst, targetMs, t.median < targetMs ? "ok" : "MISSED");
}

void reportMemory(const char* what, double mib, double limit)
{
    QTextStream(stdout) << QString::asprintf("%-38s %7.1f MiB   target <= %.1f MiB   %s\n", what, mib, limit,
                                             mib <= limit ? "MET" : "NOT MET");
}

void reportMet(const char* what, const Timing& t, double targetMs)
{
    QTextStream(stdout) << QString::asprintf("%-38s median %7.2f ms   worst %7.2f ms   target < %.0f ms   %s\n", what,
                                             t.median, t.worst, targetMs, t.median < targetMs ? "MET" : "NOT MET");
}

const QStringList kQueries{"meeting", "项目", "deadline review", "zzz"};

#ifdef ORLUNE_BENCH_PAGES
// The library at scale, in a process of its own: each figure is the process's memory beyond what
// it was just before the page opened (open with every row laid out, after searches, after it
// closed), on the full store and on an empty one, and the search from its last key typed.
int libraryAtScale(const QString& fullPath, const QString& emptyPath, int runs)
{
    TestEnv env;
    env.defaults().set(DeviceIdManager::userDefaultsKey, QStringLiteral("BENCH-DEVICE"));
    DeviceIdManager deviceIds;
    const QStringList queries = kQueries;
    PersistenceController emptyStore(emptyPath, nullptr);
    PersistenceController store(fullPath, nullptr);
    // The library at scale. Each figure is the process's memory beyond what it was just before
    // the page opened: open with every row laid out, after searches, and after it closed.
    struct Memory {
        double open = 0, searched = 0, closed = 0;
    };
    const auto visit = [&](PersistenceController& on, const std::function<void(LibraryPageWithData&)>& meanwhile) {
        Memory m;
        const double before = privateDirtyMiB();
        {
            auto page =
                std::make_unique<LibraryPageWithData>(new LibraryViewModel(on, deviceIds, SkillManager::shared()));
            page->resize(1000, 700);
            page->show();
            // Until the reading is done and the list has measured every row.
            QListView* list = page->page()->recordList();
            int steady = 0, last = -1;
            QElapsedTimer t;
            t.start();
            while (steady < 20 && t.elapsed() < 60000) {
                QCoreApplication::processEvents();
                const int max = list->verticalScrollBar()->maximum();
                steady = page->page()->viewModel()->isFullyLoaded() && max == last ? steady + 1 : 0;
                last = max;
            }
            (void)page->grab(QRect(0, 0, 1000, 300));
            m.open = privateDirtyMiB() - before;
            meanwhile(*page);
            m.searched = privateDirtyMiB() - before;
        }
        QCoreApplication::processEvents();
        m.closed = privateDirtyMiB() - before;
        return m;
    };
    const auto typeQueries = [&](LibraryPageWithData& page, QList<double>* lastKeyMs) {
        LibraryViewModel* vm = page.page()->viewModel();
        for (const QString& query : queries) {
            for (int typed = 1; typed < query.size(); ++typed) {
                vm->setSearchText(query.left(typed));
                (void)page.grab(QRect(0, 0, 1000, 300));
            }
            QElapsedTimer t;
            t.start();
            vm->setSearchText(query);
            (void)page.grab(QRect(0, 0, 1000, 300));
            if (lastKeyMs)
                *lastKeyMs << t.nsecsElapsed() / 1e6;
            vm->clearSearch();
            (void)page.grab(QRect(0, 0, 1000, 300));
        }
    };
    // Once before measuring: what the first page of a process sets up for good (fonts, styles).
    (void)visit(emptyStore, [&](LibraryPageWithData& page) { typeQueries(page, nullptr); });
    const Memory empty = visit(emptyStore, [&](LibraryPageWithData& page) { typeQueries(page, nullptr); });
    QList<double> lastKey;
    const Memory full = visit(store, [&](LibraryPageWithData& page) {
        for (int i = 0; i < qMax(1, runs / queries.size()); ++i)
            typeQueries(page, &lastKey);
    });
    if (qEnvironmentVariableIsSet("BENCH_PARTS"))
        for (int i = 0; i < lastKey.size(); ++i)
            QTextStream(stdout) << QString::asprintf("part: last key of %s: %.2f ms\n",
                                                     qPrintable(queries.at(i % queries.size())), lastKey.at(i));
    std::sort(lastKey.begin(), lastKey.end());
    QTextStream(stdout) << QString::asprintf(
        "library memory, empty store: open %.1f MiB, searched %.1f MiB, closed %.1f MiB\n", empty.open, empty.searched,
        empty.closed);
    reportMemory("library open, memory beyond empty", full.open, empty.open + 25);
    reportMemory("library searched, memory", full.searched, empty.searched + 25);
    reportMemory("library closed, memory left", full.closed, empty.closed + 5);
    reportMet("library search, last key typed", {lastKey.at(lastKey.size() / 2), lastKey.last()}, 15);
    return 0;
}
#endif

}  // namespace

int main(int argc, char** argv)
{
#ifdef ORLUNE_BENCH_PAGES
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
#ifdef ORLUNE_BENCH_PAGES
    if (argc == 5 && qstrcmp(argv[1], "--library-at-scale") == 0)
        return libraryAtScale(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                              QString::fromLocal8Bit(argv[4]).toInt());
#endif
    const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 100000;
    const int runs = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 9;

    TestEnv env;
    env.defaults().set(DeviceIdManager::userDefaultsKey, QStringLiteral("BENCH-DEVICE"));
    DeviceIdManager deviceIds;
    PersistenceController store(env.root() + "/DashboardModel.sqlite", nullptr);

    QElapsedTimer seedTimer;
    seedTimer.start();
    QRandomGenerator rng(19);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < count + count / 10; ++i) {
        UsageRecord r;
        r.id = QUuid::createUuid();
        r.content = sentence(rng);
        if (i % 3 == 0)
            r.originalContent = sentence(rng);
        const int kind = int(rng.bounded(10));
        r.category = kind < 6 ? "polish" : kind < 8 ? "translate" : "memo";
        if (kind == 9) {
            r.skillId = QStringLiteral("SKILL-%1").arg(rng.bounded(6));
            r.skillName = QStringLiteral("Skill %1").arg(*r.skillId);
        }
        const QString app = kApps.at(int(rng.bounded(kApps.size())));
        r.sourceAppBundleId = app;
        r.sourceApp = app.isEmpty() ? QStringLiteral("Unknown") : app.section('.', -1);
        r.timestamp = now.addSecs(-qint64(i) * 37);
        r.deviceId = i < count ? QStringLiteral("BENCH-DEVICE") : QStringLiteral("OTHER");
        store.insert(r);
    }
    if (!store.save()) {
        QTextStream(stderr) << "could not seed the store: " << store.lastError() << "\n";
        return 1;
    }
    QTextStream(stdout) << QString::asprintf("seeded %d records (+%d of another device) in %.0f ms\n", count,
                                             count / 10, seedTimer.elapsed() * 1.0);

    StatsCalculator calc(store, deviceIds);
    if (qEnvironmentVariableIsSet("BENCH_PARTS")) {
        UsageRecordFetchRequest all;
        all.deviceId = QStringLiteral("BENCH-DEVICE");
        report("part: fetch all", measure(runs, [&] { (void)store.fetch(all); }), 0);
        const QList<UsageRecord> records = store.fetch(all);
        report("part: count characters", measure(runs, [&] { (void)calc.calculateStats({}, records); }), 0);
        report("part: distribution", measure(runs, [&] { (void)calc.calculateAppDistribution(records); }), 0);
        report("part: store sums", measure(runs, [&] { (void)store.totals(all); }), 0);
        report("part: store groups", measure(runs, [&] { (void)store.appGroups(all); }), 0);
        UsageRecordFetchRequest memos = all;
        memos.category = QStringLiteral("memo");
        memos.limit = 3;
        report("part: store newest memos", measure(runs, [&] { (void)store.fetch(memos); }), 0);
        UsageRecordFetchRequest page = all;
        page.limit = 5000;
        report("part: store 5000 records", measure(runs, [&] { (void)store.fetch(page); }), 0);
    }
    {
        // A store from before the sums: another connection takes them away, the next open counts.
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench-old"));
            db.setDatabaseName(store.storePath());
            QSqlQuery q(db);
            if (!db.open() || !q.exec(QStringLiteral("DROP TRIGGER UsageRecordSums_insert"))) {
                QTextStream(stderr) << "could not take the sums away\n";
                return 1;
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("bench-old"));
        QElapsedTimer t;
        t.start();
        PersistenceController upgraded(store.storePath(), nullptr);
        report("opening a store from before the sums", {t.nsecsElapsed() / 1e6, t.nsecsElapsed() / 1e6}, 0);
    }
    {
        // A controller of its own, so nothing is kept from the parts above.
        PersistenceController cold(store.storePath(), nullptr);
        StatsCalculator first(cold, deviceIds);
        QElapsedTimer t;
        t.start();
        (void)first.loadOverview();
        const double ms = t.nsecsElapsed() / 1e6;
        report("overview statistics, first of a process", {ms, ms}, 50);
    }
    report("overview statistics", measure(runs, [&] { (void)calc.loadOverview(); }), 50);

    const QStringList queries = kQueries;
#ifdef ORLUNE_BENCH_PAGES
    {
        // A query typed into an open library: the view model filters and the list takes the rows.
        LibraryPageWithData page(new LibraryViewModel(store, deviceIds, SkillManager::shared()));
        page.resize(1000, 700);
        page.show();
        LibraryViewModel* library = page.page()->viewModel();
        (void)library->allRecords();  // the reading after the first page is done
        int q = 0;
        // Each run types another query than the one before, and ends when the list is drawn.
        report("library search",
               measure(runs,
                       [&] {
                           library->setSearchText(queries.at(q++ % queries.size()));
                           (void)page.grab(QRect(0, 0, 1000, 300));
                       }),
               20);
    }
#else
    {
        LibraryViewModel library(store, deviceIds, SkillManager::shared());
        (void)library.allRecords();
        int q = 0;
        report("library search (view model)",
               measure(runs,
                       [&] {
                           library.setSearchText(queries.at(q++ % queries.size()));
                           (void)library.filteredRows();
                       }),
               20);
    }
#endif
    {
        QList<double> ms;
        for (int i = 0; i < runs; ++i) {
            LibraryViewModel fresh(store, deviceIds, SkillManager::shared());
            (void)fresh.allRecords();
            QElapsedTimer t;
            t.start();
            fresh.setSearchText("meeting");
            (void)fresh.filteredRows();
            ms << t.nsecsElapsed() / 1e6;
        }
        std::sort(ms.begin(), ms.end());
        report("library search, first query", {ms.at(ms.size() / 2), ms.last()}, 20);
        if (qEnvironmentVariableIsSet("BENCH_PARTS")) {
            LibraryViewModel vm(store, deviceIds, SkillManager::shared());
            (void)vm.allRecords();
            for (const QString& q : queries)
                report(qPrintable("part: store search " + q), measure(runs, [&] { (void)store.search().matches(q); }),
                       0);
            for (const QString& q : queries) {
                report(qPrintable("part: search " + q),
                       measure(runs,
                               [&] {
                                   vm.setSearchText(q);
                                   (void)vm.filteredRows();
                                   vm.setSearchText(QString());
                               }),
                       0);
            }
        }
    }

#ifdef ORLUNE_BENCH_PAGES
    report("library first page",
           measure(runs,
                   [&] {
                       LibraryPageWithData page(new LibraryViewModel(store, deviceIds, SkillManager::shared()));
                       page.resize(1000, 700);
                       page.show();
                       // The first rows are drawn.
                       (void)page.grab(QRect(0, 0, 1000, 300));
                   }),
           100);
#endif
#ifdef ORLUNE_BENCH_PAGES
    {
        // In a process of its own, whose heap has not held the records read above.
        TestEnv emptyEnv;
        PersistenceController emptyStore(emptyEnv.root() + "/DashboardModel.sqlite", nullptr);
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--library-at-scale"), store.storePath(),
                                                              emptyStore.storePath(), QString::number(runs)});
        if (!child.waitForFinished(600000) || child.exitCode() != 0)
            QTextStream(stderr) << "the library at scale could not be measured\n";
    }
#endif
    // No target: the rest of the records, read in chunks after the first page is shown (the page
    // stays responsive meanwhile; each chunk is one turn of the event loop).
    report("library, reading every record",
           measure(runs,
                   [&] {
                       LibraryViewModel vm(store, deviceIds, SkillManager::shared());
                       (void)vm.allRecords();
                   }),
           0);
    return 0;
}
