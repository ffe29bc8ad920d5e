// The first open of a large store written by the build before (its search tables, its older
// index, no covering index, no search index), as the application meets it: the store is opened
// on the main thread of a Qt program whose event loop then runs until the store is up to date and
// its search index built. A 1 ms timer measures every stall of the main thread; the newest rows
// and the record count are read at once, as the page that opens the store does, then at every
// frame (16 ms), as a page scrolled through the records does, so that any step which holds
// readers out for a frame is met. Every event the main thread handles is timed too: what the
// application itself held it for, where a stall of the timer also counts the machine's late
// wake-ups. Then, the store idle, the same timer runs as long again: the machine alone. Held to:
//   open (the constructor) < 16 ms; longest stall of the main thread < 16 ms (one frame);
//   longest read while it works < 16 ms; longest event on the main thread < 16 ms.
// The store is made with SQL from the fixture of the build before plus N generated records.
//
//   bench_store_upgrade [records=1000000] [folder=/tmp] [read every ms=16]
#include "records/PersistenceController.h"
#include "records/Sqlite.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

#include <unistd.h>

namespace {
constexpr double kOpenTargetMs = 16.0;
constexpr double kStallTargetMs = 16.0;
constexpr double kReadTargetMs = 16.0;
constexpr int kTickMs = 1;
constexpr int kReadEveryMs = 16;
constexpr double kEventTargetMs = 16.0;
constexpr int kTimeoutMs = 30 * 60 * 1000;
constexpr int kMaxAloneMs = 60 * 1000;

// This thread's time waiting for a CPU (ms), from the scheduler's own account: on a loaded
// machine a stall is told apart from a wait the store made.
double waitedForCpuMs()
{
    QFile stat(QStringLiteral("/proc/thread-self/schedstat"));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = stat.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toDouble() / 1e6 : 0;
}

// Times every event the main thread handles, the outermost of nested ones.
class TimedApplication : public QCoreApplication {
public:
    using QCoreApplication::QCoreApplication;

    bool notify(QObject* receiver, QEvent* event) override
    {
        if (m_depth > 0 || !m_timing)
            return QCoreApplication::notify(receiver, event);
        ++m_depth;
        const double waitBefore = waitedForCpuMs();
        QElapsedTimer clock;
        clock.start();
        const bool handled = QCoreApplication::notify(receiver, event);
        const double ms = clock.nsecsElapsed() / 1e6;
        longest = std::max(longest, ms);
        longestOwn = std::max(longestOwn, ms - (waitedForCpuMs() - waitBefore));
        --m_depth;
        return handled;
    }
    void setTiming(bool on) { m_timing = on; }

    double longest = 0;
    double longestOwn = 0;  // less the time it waited for a CPU

private:
    int m_depth = 0;
    bool m_timing = true;
};

// The gaps between the ticks of a 1 ms timer.
struct Stalls {
    double lastTick = 0;
    double lastWait = 0;
    double longest = 0;
    double longestOwn = 0;  // less the time the thread waited for a CPU meanwhile
    double longestAt = 0;
    int overOneFrame = 0;

    void restart(double now)
    {
        lastTick = now;
        lastWait = waitedForCpuMs();
    }
    // True when this gap is the longest yet.
    bool tick(double now)
    {
        const double waited = waitedForCpuMs();
        const double stall = now - lastTick - kTickMs;
        longestOwn = std::max(longestOwn, stall - (waited - lastWait));
        overOneFrame += stall >= kStallTargetMs ? 1 : 0;
        lastTick = now;
        lastWait = waited;
        if (stall <= longest)
            return false;
        longest = stall;
        longestAt = now;
        return true;
    }
};

bool makeStore(const QString& path, int records)
{
    QFile fixture(QStringLiteral(RECORDS_FIXTURES "/store-before-the-split.sql"));
    SqliteDatabase db;
    if (!fixture.open(QIODevice::ReadOnly) || !db.open(path) || !db.exec(fixture.readAll()))
        return false;
    // A tenth of another device; texts of a typical dictation's length; the build before kept
    // its sums and its folded copies of the texts itself.
    const QString sql =
        QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1)"
            " INSERT INTO UsageRecord SELECT printf('%08X-0000-4000-8000-%012d', i, i),"
            " printf('note %d: the quarterly figures look %s, so we meet on day %d to talk them through', i,"
            " CASE i % 3 WHEN 0 THEN 'good' WHEN 1 THEN 'mixed' ELSE 'weak' END, i % 28),"
            " CASE i % 10 WHEN 9 THEN 'memo' WHEN 8 THEN 'translate' ELSE 'polish' END, 'Text Editor',"
            " CASE i % 4 WHEN 0 THEN 'org.gnome.TextEditor' WHEN 1 THEN 'org.mozilla.firefox' ELSE '' END,"
            " 1770000000000 - i * 37000, 0, CASE WHEN i % 11 = 0 THEN 'device-B' ELSE 'device-A' END,"
            " CASE WHEN i % 3 = 0 THEN 'before it was rewritten' END, NULL, NULL FROM n;"
            "DELETE FROM UsageRecordTextLog; DELETE FROM UsageRecordFoldLog;"
            "INSERT INTO UsageRecordFoldedChunk SELECT 1 + i, i * 1000, i * 1000 + 999, zeroblob(8000),"
            " zeroblob(4000), randomblob(60000) FROM (WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1"
            " FROM c WHERE i < %1 / 1000) SELECT i FROM c);")
            .arg(records);
    return db.exec(sql);
}
}  // namespace

int main(int argc, char** argv)
{
    TimedApplication app(argc, argv);
    const int records = argc > 1 ? std::max(1, atoi(argv[1])) : 1000000;
    const int readEveryMs = argc > 3 ? std::max(1, atoi(argv[3])) : kReadEveryMs;
    QTemporaryDir folder(QString::fromLocal8Bit(argc > 2 ? argv[2] : "/tmp") + QStringLiteral("/store-XXXXXX"));
    const QString path = folder.filePath(QStringLiteral("DashboardModel.sqlite"));
    QElapsedTimer made;
    made.start();
    app.setTiming(false);
    if (!folder.isValid() || !makeStore(path, records)) {
        std::fprintf(stderr, "bench_store_upgrade: could not make the store\n");
        return 2;
    }
    std::printf("made a store of the build before with %d records in %.1f s\n", records, made.elapsed() / 1000.0);
    // As the application meets it, written long before: none of it still waits for the disk,
    // so a sync at open costs what it costs then, not the writing of the whole store.
    if (QFile file(path); !file.open(QIODevice::ReadOnly) || ::fsync(file.handle()) != 0) {
        std::fprintf(stderr, "bench_store_upgrade: could not sync the store\n");
        return 2;
    }

    QElapsedTimer clock;
    const double waitBeforeOpen = waitedForCpuMs();
    clock.start();
    PersistenceController store(path, nullptr);
    const double openMs = clock.nsecsElapsed() / 1e6;
    const double openWaitMs = waitedForCpuMs() - waitBeforeOpen;

    double longestRead = 0;
    double longestOwnRead = 0;  // less the time the thread waited for a CPU meanwhile
    Stalls stalls;
    const auto readNewest = [&] {
        UsageRecordFetchRequest newest;
        newest.deviceId = QStringLiteral("device-A");
        newest.limit = 50;
        QElapsedTimer read;
        const double waitBefore = waitedForCpuMs();
        read.start();
        const bool ok = store.rows(newest).has_value() && store.count(newest).has_value();
        const double readMs = read.nsecsElapsed() / 1e6;
        longestRead = std::max(longestRead, readMs);
        longestOwnRead = std::max(longestOwnRead, readMs - (waitedForCpuMs() - waitBefore));
        if (!ok)
            std::fprintf(stderr, "bench_store_upgrade: a read failed: %s\n", qPrintable(store.lastError()));
        stalls.restart(clock.nsecsElapsed() / 1e6);  // the read is counted on its own
    };
    readNewest();
    app.setTiming(true);

    double upgradedAt = -1;
    double builtAt = -1;
    const char* stallWhile = "";
    Stalls alone;
    double aloneFrom = -1;
    double aloneMs = 0;
    QTimer ticks;
    QTimer reads;
    ticks.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        const double now = clock.nsecsElapsed() / 1e6;
        if (aloneFrom >= 0) {
            alone.tick(now);
            if (now - aloneFrom >= aloneMs)
                app.quit();
            return;
        }
        if (builtAt < 0 && stalls.tick(now))
            stallWhile = store.isUpgrading() ? "while it was brought up to date" : "while the search index was built";
        if (upgradedAt < 0 && !store.isUpgrading())
            upgradedAt = now;
        if (builtAt < 0 && upgradedAt >= 0 && !store.search().isBuilding()) {
            builtAt = now;
            reads.stop();
            app.setTiming(false);
        }
        // The store's check for damage reads the file on a worker after the upgrade.
        if (builtAt >= 0 && !store.isCheckingForDamage()) {
            aloneFrom = now;
            aloneMs = std::min<double>(builtAt, kMaxAloneMs);
            alone.restart(now);
        }
    });
    QObject::connect(&reads, &QTimer::timeout, readNewest);
    QTimer::singleShot(kTimeoutMs, &app, [&] {
        std::fprintf(stderr, "bench_store_upgrade: not done within %d s\n", kTimeoutMs / 1000);
        app.exit(1);
    });
    ticks.start(kTickMs);
    reads.start(readEveryMs);
    const int rc = app.exec();

    std::printf("open %.1f ms; up to date after %.1f s, search index built after %.1f s\n", openMs, upgradedAt / 1000.0,
                builtAt / 1000.0);
    std::printf(
        "longest stall of the main thread %.1f ms, ending at %.1f s %s (%d stalls of a frame or more);"
        " longest read (newest rows, count) %.1f ms; longest event handled on the main thread %.1f ms\n",
        stalls.longest, stalls.longestAt / 1000.0, stallWhile, stalls.overOneFrame, longestRead, app.longest);
    std::printf(
        "less the main thread's waits for a CPU (a loaded machine): open %.1f ms, longest stall %.1f ms,"
        " longest read %.1f ms, longest event %.1f ms\n",
        openMs - openWaitMs, stalls.longestOwn, longestOwnRead, app.longestOwn);
    std::printf(
        "the machine alone (the store idle, %.1f s of the same timer): longest stall %.1f ms (%.1f ms less"
        " the waits for a CPU), %d stalls of a frame or more\n",
        aloneMs / 1000.0, alone.longest, alone.longestOwn, alone.overOneFrame);
    const auto verdict = [](const char* what, double value, double target) {
        std::printf("%-40s %8.1f ms  target < %.0f ms  %s\n", what, value, target, value < target ? "MET" : "NOT MET");
    };
    verdict("open", openMs, kOpenTargetMs);
    verdict("longest stall of the main thread", stalls.longest, kStallTargetMs);
    verdict("longest read while it works", longestRead, kReadTargetMs);
    verdict("longest event on the main thread", app.longest, kEventTargetMs);
    return rc;
}
