// The library's search from its last key to the list's rows, in instructions. Seeding is slow under
// valgrind, so a first run without it writes the store to FILE, and the counted run copies it:
//   build/bench/records_pages/bench_search_instructions [records] FILE
//   valgrind --tool=callgrind --collect-atstart=no build/bench/records_pages/bench_search_instructions [records] FILE
// and read the total ("Collected"). Only the last key of each query is counted: the view model
// takes the query and hands over its filtered rows, as the list asks for them. The store, the
// queries and the keys typed before are the same on every run, so the count repeats.
#include "SampleRecords.h"
#include "TestEnv.h"

#include "records/PersistenceController.h"
#include "records/RecordSearch.h"
#include "settings/DeviceIdManager.h"
#include "skills/SkillManager.h"
#include "ui/dashboard/pages/records/LibraryViewModel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTextStream>
#include <QUuid>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_TOGGLE_COLLECT
#endif

namespace {
using SampleRecords::sentence;

const QStringList kQueries{"meeting", "项目", "deadline review", "zzz"};

// A store of `count` fixed records at `path`, its search index built.
bool seed(const QString& path, int count)
{
    PersistenceController store(path, nullptr);
    QRandomGenerator rng(19);
    const QDateTime start = QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC);
    for (int i = 0; i < count; ++i) {
        UsageRecord r;
        r.id = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0')));
        r.content = sentence(rng);
        if (i % 3 == 0)
            r.originalContent = sentence(rng);
        r.category = i % 5 == 0 ? "memo" : "polish";
        r.sourceAppBundleId = QStringLiteral("org.kde.kate");
        r.sourceApp = QStringLiteral("kate");
        r.timestamp = start.addSecs(-qint64(i) * 37);
        r.deviceId = QStringLiteral("BENCH-DEVICE");
        store.insert(r);
    }
    if (!store.save()) {
        QTextStream(stderr) << "could not seed the store\n";
        return false;
    }
    // The search index is built in slices on the event loop.
    QElapsedTimer clock;
    clock.start();
    while (store.search().isBuilding() && clock.elapsed() < 600000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return true;
}

int search(const QString& path, DeviceIdManager& deviceIds)
{
    PersistenceController store(path, nullptr);
    LibraryViewModel library(store, deviceIds, SkillManager::shared());
    (void)library.allRecords();
    // Once before counting: what the first search of a process sets up for good.
    library.setSearchText(QStringLiteral("meeting"));
    (void)library.filteredRows();
    library.clearSearch();
    (void)library.filteredRows();
    qsizetype rows = 0;
    for (const QString& query : kQueries) {
        for (int typed = 1; typed < query.size(); ++typed) {
            library.setSearchText(query.left(typed));
            (void)library.filteredRows();
        }
        CALLGRIND_TOGGLE_COLLECT;
        library.setSearchText(query);
        rows += library.filteredRows().size();
        CALLGRIND_TOGGLE_COLLECT;
        library.clearSearch();
        (void)library.filteredRows();
    }
    QTextStream(stdout) << rows << " rows listed\n";
    return 0;
}
}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 100000;
    TestEnv env;
    env.defaults().set(DeviceIdManager::userDefaultsKey, QStringLiteral("BENCH-DEVICE"));
    DeviceIdManager deviceIds;
    const QString kept = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    const QString path = env.root() + "/DashboardModel.sqlite";
    if (!kept.isEmpty() && QFile::exists(kept)) {
        if (!QFile::copy(kept, path)) {
            QTextStream(stderr) << "could not copy " << kept << "\n";
            return 1;
        }
        return search(path, deviceIds);
    }
    if (!seed(kept.isEmpty() ? path : kept, count))
        return 1;
    return kept.isEmpty() ? search(path, deviceIds) : 0;
}
