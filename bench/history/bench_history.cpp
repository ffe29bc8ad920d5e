// History at scale through the real binary, seen from outside. The application is started in
// turn on an empty store and on a store of N records of this device (and N/10 of another),
// written by the store's own code into a real SQLite file, signed in, with fresh folders and
// every server on a closed local port. Each run opens the dashboard from the tray menu, chooses
// History over the accessibility bus, clicks into its search field and types a word through
// XTest, a key at a time, then leaves History and closes the dashboard. Held to their targets,
// as medians of the pairs (memory is Private_Dirty from /proc/PID/smaps_rollup once it has
// stopped moving; RSS and Anonymous are printed for information):
//   100 000 records: memory with History open <= the empty store's + 15 MiB;
//                    search, last key -> list settled < 15 ms
//   1 000 000:       History chosen -> its first rows drawn < 1 s; search < 25 ms;
//                    memory with History open <= the empty store's + 30 MiB
// "Settled": the page below the search field is read back from the X server every half
// millisecond; the figure is the time of its last change before it stays unchanged for 300 ms,
// or of the key's echo in the field where that came later, timed from the key's press. "First rows": the same for the top of the list, timed from the
// press on History (the area is known from the first empty-store run).
//
//   bench_history ORLUNE [pairs=3] [records=100000]   (bench/history.sh builds Release and runs
//                                                      this inside scripts/with-desktop)
#include "ProcessProbe.h"
#include "SampleRecords.h"
#include "records/PersistenceController.h"
#include "settings/LocalizationManager.h"
#include "settings/SettingsTypes.h"
#include "strings/L.h"
#include "ui/dashboard/NavItem.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <vector>

using namespace BenchProbe;

namespace {
// Targets for 100 000 records, and for a million (from kLargeStore records on).
constexpr double kOpenOverEmptyTargetMiB = 15.0;
constexpr double kSearchTargetMs = 15.0;
constexpr int kLargeStore = 1000000;
constexpr double kLargeOpenOverEmptyTargetMiB = 30.0;
constexpr double kLargeSearchTargetMs = 25.0;
constexpr double kLargeFirstRowsTargetMs = 1000.0;
constexpr int kFirstRowsBand = 120;  // pixels at the top of the list: its first rows
constexpr int kSeedBatch = 50000;  // records per save while seeding
constexpr int kSettledMs = 300;  // unchanged this long: the list has settled
constexpr int kKeyTimeoutMs = 5000;
constexpr int kLoadQuietMs = 1000;  // the page has read what it shows once it stays this long
constexpr int kLoadTimeoutMs = 30000;
constexpr int kPaintTimeoutMs = 8000;
constexpr int kPageSettleMs = 600;
constexpr int kMemoryMinMs = 1500;
constexpr int kMemoryMaxMs = 15000;
constexpr double kMemoryStableMiB = 0.25;
constexpr int kRestingPeriodMs = 200;
constexpr double kRestingCpuMs = 4.0;
const QString kDevice = QStringLiteral("BENCH-DEVICE");
// One record in twenty holds it, one in twenty a word parting from it at one of its letters, so
// every key takes hits away.
const QString kWord = QStringLiteral("quarterly");
constexpr int kWordEvery = 20;
const QStringList kPartings{"qi", "quiet", "quake", "quarry", "quartz", "quartet", "quarters", "quarterlies"};

using SampleRecords::kApps;

// Record i's text: kWord in one record in kWordEvery, one of kPartings in another.
QString sentence(QRandomGenerator& rng, int i)
{
    QStringList out = SampleRecords::words(rng);
    if (i % kWordEvery == 0)
        out.insert(int(rng.bounded(out.size() + 1)), kWord);
    else if (i % kWordEvery == kWordEvery / 2)
        // The newest records part latest, so each key takes away a row near the top of the list.
        out.insert(int(rng.bounded(out.size() + 1)),
                   kPartings.at(kPartings.size() - 1 - (i / kWordEvery) % kPartings.size()));
    return out.join(' ');
}

// A store as the application writes it: `count` records of this device, a tenth as many of
// another.
bool seedStore(const QString& path, int count)
{
    PersistenceController store(path, nullptr);
    QRandomGenerator rng(19);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const auto save = [&store] {
        if (store.save())
            return true;
        std::fprintf(stderr, "bench_history: could not seed the store: %s\n", qPrintable(store.lastError()));
        return false;
    };
    for (int i = 0; i < count + count / 10; ++i) {
        UsageRecord r;
        r.id = QUuid::createUuid();
        r.content = sentence(rng, i);
        if (i % 3 == 0)
            r.originalContent = sentence(rng, 1);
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
        r.deviceId = i < count ? kDevice : QStringLiteral("OTHER");
        store.insert(r);
        if ((i + 1) % kSeedBatch == 0 && !save())
            return false;
    }
    return save();
}

// Where the application reads its store, under the run's data folder.
bool placeStore(const QString& seeded, const QTemporaryDir& root)
{
    if (!QFile::exists(seeded))
        return true;  // nothing written: the application makes its store
    const QString folder = dataHome(root) + QStringLiteral("/Quorvin");
    if (!QDir().mkpath(folder))
        return false;
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return QFile::copy(seeded, folder + QStringLiteral("/DashboardModel.sqlite"));
}

// A field of /proc/PID/smaps_rollup ("Private_Dirty", "Anonymous") in MiB; -1 when not there.
double rollupMiB(qint64 pid, const QByteArray& field)
{
    QFile file(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

QString memoryParts(qint64 pid)
{
    return QStringLiteral("Private_Dirty %1, Anonymous %2 MiB (RSS %3)")
        .arg(rollupMiB(pid, "Private_Dirty"), 0, 'f', 1)
        .arg(rollupMiB(pid, "Anonymous"), 0, 'f', 1)
        .arg(rssMiB(pid), 0, 'f', 1);
}

// Private_Dirty once five readings in a row (a second) stay within kMemoryStableMiB.
double settledMemory(qint64 pid)
{
    sleepMs(kMemoryMinMs);
    const double end = nowMs() + kMemoryMaxMs;
    std::vector<double> last;
    double rss = rollupMiB(pid, "Private_Dirty");
    while (nowMs() < end) {
        last.push_back(rss);
        if (last.size() > 5)
            last.erase(last.begin());
        if (last.size() == 5 &&
            *std::max_element(last.begin(), last.end()) - *std::min_element(last.begin(), last.end()) <
                kMemoryStableMiB)
            break;
        sleepMs(200);
        rss = rollupMiB(pid, "Private_Dirty");
    }
    return rss;
}

// The application's CPU time once three periods in a row cost less than kRestingCpuMs each.
double restingCpuMs(qint64 pid)
{
    const double end = nowMs() + kMemoryMaxMs;
    double last = cpuMs(pid);
    int quiet = 0;
    while (quiet < 3 && nowMs() < end) {
        sleepMs(kRestingPeriodMs);
        const double now = cpuMs(pid);
        quiet = now - last < kRestingCpuMs ? quiet + 1 : 0;
        last = now;
    }
    return last;
}

// Waits until the area stays unchanged for quietMs; false when it never does within timeoutMs.
bool waitQuiet(const XScreenReader& screen, const Rect& area, int quietMs, int timeoutMs)
{
    std::vector<char> last = screen.grab(area);
    double since = nowMs();
    const double end = since + timeoutMs;
    while (nowMs() < end) {
        sleepMs(20);
        std::vector<char> now = screen.grab(area);
        if (now != last) {
            last = std::move(now);
            since = nowMs();
        } else if (nowMs() - since >= quietMs) {
            return true;
        }
    }
    return false;
}

struct KeyTiming {
    double echoMs = NAN;  // key press -> the field shows the new text
    double settledMs = NAN;  // key press -> the last change of the list before it stays still
    double sampleMs = NAN;  // the mean time between two readings of the screen
    double cpuMs = NAN;  // the application's CPU time, all threads, from the key to the end of the wait
};

// Posts one key and follows the field and the page below it until the page stays unchanged for
// kSettledMs (0: it did not change), with the application's CPU time for the key.
KeyTiming typeKey(const XScreenReader& screen, qint64 pid, unsigned long keysym, const Rect& field, const Rect& list)
{
    KeyTiming k;
    AreaReader fieldReader(screen, field), listReader(screen, list);
    std::vector<char> fieldBefore, fieldNow, listLast, listNow;
    fieldReader.read(fieldBefore);
    listReader.read(listLast);
    const double cpu0 = cpuMs(pid);
    const double t0 = nowMs();
    screen.key(keysym, true);
    screen.key(keysym, false);
    double lastChange = t0;
    const double end = t0 + kKeyTimeoutMs;
    int samples = 0;
    while (nowMs() < end) {
        ++samples;
        const double sampleStart = nowMs();
        listReader.read(listNow);
        const double t = nowMs();
        if (std::isnan(k.echoMs)) {
            fieldReader.read(fieldNow);
            if (fieldNow != fieldBefore)
                k.echoMs = nowMs() - t0;
        }
        if (listNow != listLast) {
            std::swap(listLast, listNow);
            lastChange = t;
        } else if (t - lastChange > kSettledMs && !std::isnan(k.echoMs)) {
            break;
        }
        // A reading every kSampleUs, whatever the reading itself took.
        const double spentUs = (nowMs() - sampleStart) * 1000;
        if (spentUs < kSampleUs)
            QThread::usleep(static_cast<unsigned long>(kSampleUs - spentUs));
    }
    // A key the field never showed has no settled time: the list may not have begun to change.
    // The user waits for the later of the two: a list that settles before the field shows the
    // key has not answered it.
    k.settledMs = std::isnan(k.echoMs) ? NAN : std::max(k.echoMs, lastChange - t0);
    k.sampleMs = (nowMs() - t0) / samples;
    const double cpu1 = cpuMs(pid);
    if (cpu0 >= 0 && cpu1 >= 0)
        k.cpuMs = cpu1 - cpu0;
    return k;
}

struct Figures {
    double memOpen = NAN;
    double memSearched = NAN;
    double memClosed = NAN;
    double lastKeyMs = NAN;
    double lastEchoMs = NAN;
    double worstKeyMs = NAN;
    int keysNotEchoed = 0;
    double lastKeyCpuMs = NAN;
    double firstRowsMs = NAN;
};

// The list's place on screen, learnt from the first run (every run lays it out the same).
std::optional<Rect> g_list;

// From t0 until the area stays unchanged for kLoadQuietMs: the time of its last change.
double lastChangeMs(const XScreenReader& screen, const Rect& area, double t0)
{
    AreaReader reader(screen, area);
    std::vector<char> last, now;
    reader.read(last);
    double changed = nowMs();
    const double end = t0 + kLoadTimeoutMs;
    while (nowMs() < end && nowMs() - changed < kLoadQuietMs) {
        QThread::usleep(kSampleUs);
        reader.read(now);
        if (now != last) {
            std::swap(last, now);
            changed = nowMs();
        }
    }
    return changed - t0;
}

// Opens the dashboard: the tray icon, its menu, the first row.
bool openDashboard(const XScreenReader& screen, const Rect& tray, const std::vector<char>& emptyTray, double t0)
{
    if (firstSettledMs(screen, tray, emptyTray, t0, kPageSettleMs, kPaintTimeoutMs) < 0)
        return false;
    const std::optional<QPoint> icon = changedCentre(screen, tray, emptyTray);
    if (!icon)
        return false;
    screen.drain();
    screen.click(icon->x(), icon->y());
    if (!screen.waitForPopup(3000))
        return false;
    sleepMs(200);
    screen.tap(XK_Down);
    sleepMs(50);
    screen.tap(XK_Return);
    return drive({QStringLiteral("wait"), NavItems::title(NavItem::library), QStringLiteral("push button")});
}

Figures runOnce(const XScreenReader& screen, const QString& program, const QString& seeded, int serial)
{
    Figures f;
    QTemporaryDir root;
    const QProcessEnvironment env = freshProfile(root, serial, QJsonObject{{"orlune_device_id", kDevice}});
    if (!placeStore(seeded, root)) {
        std::fprintf(stderr, "  could not place the store\n");
        return f;
    }
    const std::optional<Rect> tray = screen.trayArea();
    if (!tray) {
        std::fprintf(stderr, "no tray host on this display\n");
        return f;
    }
    screen.park();
    const std::vector<char> emptyTray = quietArea(screen, *tray);

    QProcess process;
    process.setProcessEnvironment(env);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    screen.drain();
    const double t0 = nowMs();
    process.start(program, {});
    if (!process.waitForStarted(5000))
        return f;
    const qint64 pid = process.processId();
    auto fail = [&](const char* what) {
        std::fprintf(stderr, "  %s\n", what);
        stopProcess(process);
        return f;
    };
    if (!openDashboard(screen, *tray, emptyTray, t0))
        return fail("the dashboard did not open from the tray menu");
    sleepMs(kPageSettleMs);
    const std::optional<Rect> nav = extents(NavItems::title(NavItem::library), QStringLiteral("push button"));
    if (!nav)
        return fail("History has no place in the sidebar");
    const double openCpu0 = cpuMs(pid);
    // A click posted through XTest, timed from its press.
    const double pressed = nowMs();
    screen.click(nav->x + nav->w / 2, nav->y + nav->h / 2);
    // The top of the list, without its scroll bar.
    if (g_list)
        f.firstRowsMs = lastChangeMs(screen, Rect{g_list->x, g_list->y, g_list->w - 24, kFirstRowsBand}, pressed);
    const QString fieldName = L::Library::searchPlaceholder();
    if (!drive({QStringLiteral("wait"), fieldName}))
        return fail("History shows no search field");
    const std::optional<Rect> field = extents(fieldName);
    if (!field)
        return fail("the search field has no place on screen");
    // Below the search field, as wide as it, down to the (centred) window's lower edge.
    const int screenH = DisplayHeight(screen.display(), 0);
    const int fieldBottom = field->y + field->h;
    const int windowBottom = std::min(screenH, (screenH + 700) / 2);
    const Rect list{field->x, fieldBottom + 8, field->w, std::max(40, windowBottom - fieldBottom - 24)};
    g_list = list;
    if (!waitQuiet(screen, list, kLoadQuietMs, kLoadTimeoutMs))
        std::fprintf(stderr, "  (the page did not come to rest within %d s)\n", kLoadTimeoutMs / 1000);
    f.memOpen = settledMemory(pid);
    const double openCpu1 = restingCpuMs(pid);
    std::printf("    History open: %s; its opening took %.0f ms of the application's CPU, first rows %.0f ms\n",
                qPrintable(memoryParts(pid)), openCpu0 >= 0 && openCpu1 >= 0 ? openCpu1 - openCpu0 : NAN,
                f.firstRowsMs);

    // Into the field the way a person does it, then the word a key at a time.
    screen.click(field->x + field->w / 2, field->y + field->h / 2);
    sleepMs(kPageSettleMs);
    std::vector<double> keys, sampling, cpu;
    for (QChar c : kWord) {
        const KeyTiming k = typeKey(screen, pid, XStringToKeysym(QString(c).toLatin1().constData()), *field, list);
        keys.push_back(k.settledMs);
        sampling.push_back(k.sampleMs);
        cpu.push_back(k.cpuMs);
        f.lastKeyMs = k.settledMs;
        f.lastKeyCpuMs = k.cpuMs;
        f.lastEchoMs = k.echoMs;
        if (std::isnan(k.echoMs)) {
            ++f.keysNotEchoed;
            std::printf("    key '%c' not shown in the field within %d ms\n", c.toLatin1(), kKeyTimeoutMs);
        }
    }
    // A key without an echo is the worst there is.
    f.worstKeyMs = f.keysNotEchoed > 0 ? NAN : *std::max_element(keys.begin(), keys.end());
    auto list1 = [](const std::vector<double>& values) {
        QStringList each;
        for (double ms : values)
            each << QString::number(ms, 'f', 1);
        return each.join(QStringLiteral(", "));
    };
    std::printf("    keys -> settled (ms; 0: unchanged): %s (a reading every %.2f ms)\n", qPrintable(list1(keys)),
                median(sampling));
    std::printf("    application CPU per key (ms): %s\n", qPrintable(list1(cpu)));
    f.memSearched = settledMemory(pid);

    // Leave History, then close the dashboard.
    if (!drive({QStringLiteral("press"), NavItems::title(NavItem::overview), QStringLiteral("push button")}))
        std::fprintf(stderr, "  (the overview could not be chosen)\n");
    sleepMs(kPageSettleMs);
    screen.closeActiveWindow();
    f.memClosed = settledMemory(pid);
    std::printf("    closed: %s\n", qPrintable(memoryParts(pid)));
    stopProcess(process);
    return f;
}
}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_history ORLUNE [pairs=3] [records=100000]\n");
        return 2;
    }
    const QString orlune = QString::fromLocal8Bit(argv[1]);
    const int pairs = argc > 2 ? std::max(1, atoi(argv[2])) : 3;
    const int records = argc > 3 ? std::max(1, atoi(argv[3])) : 100000;
    XScreenReader screen;
    if (!screen.ok()) {
        std::fprintf(stderr, "bench_history: no X display (run it inside scripts/with-desktop)\n");
        return 2;
    }
    LocalizationManager::shared().setCurrentLanguage(AppLanguage::english);
    const SignedIn signedIn;
    if (!signedIn.ok())
        std::fprintf(stderr, "bench_history: no Secret Service; the application runs signed out\n");

    QTemporaryDir stores;
    const QString emptyStore = stores.filePath(QStringLiteral("empty.sqlite"));
    const QString fullStore = stores.filePath(QStringLiteral("full.sqlite"));
    const double seedStart = nowMs();
    if (!seedStore(emptyStore, 0) || !seedStore(fullStore, records))
        return 1;
    std::printf(
        "seeded %d records of this device (+%d of another, one in %d holding \"%s\", one in %d a word parting from "
        "it at one of its letters) in %.0f ms\n",
        records, records / 10, kWordEvery, qPrintable(kWord), kWordEvery, nowMs() - seedStart);
    std::printf(
        "settled: the page below the search field read back every 0.5 ms; the time of its last change "
        "before it stays unchanged for %d ms, from the key's press\n",
        kSettledMs);
    std::fflush(stdout);

    std::vector<double> openEmpty, openFull, closedEmpty, closedFull, keyEmpty, keyFull, echoFull, worstFull;
    std::vector<double> openOver, closedOver, cpuEmpty, cpuFull, firstRows;
    int keysNotEchoed = 0;
    for (int i = 0; i < pairs; ++i) {
        Figures e, full;
        // Alternate which one goes first, so neither always meets a warmer machine.
        if (i % 2 == 0) {
            std::printf("pair %d\n  empty store\n", i + 1);
            e = runOnce(screen, orlune, emptyStore, 2 * i);
            std::printf("  %d records\n", records);
            full = runOnce(screen, orlune, fullStore, 2 * i + 1);
        } else {
            std::printf("pair %d\n  %d records\n", i + 1, records);
            full = runOnce(screen, orlune, fullStore, 2 * i + 1);
            std::printf("  empty store\n");
            e = runOnce(screen, orlune, emptyStore, 2 * i);
        }
        std::printf(
            "  Private_Dirty: History open %.1f / %.1f MiB, after the search %.1f / %.1f MiB, closed %.1f / %.1f MiB; "
            "last key -> settled %.1f / %.1f ms (echo %.1f / %.1f ms, worst key %.1f / %.1f ms, application CPU "
            "%.1f / %.1f ms)\n",
            e.memOpen, full.memOpen, e.memSearched, full.memSearched, e.memClosed, full.memClosed, e.lastKeyMs,
            full.lastKeyMs, e.lastEchoMs, full.lastEchoMs, e.worstKeyMs, full.worstKeyMs, e.lastKeyCpuMs,
            full.lastKeyCpuMs);
        std::fflush(stdout);
        openEmpty.push_back(e.memOpen);
        openFull.push_back(full.memOpen);
        closedEmpty.push_back(e.memClosed);
        closedFull.push_back(full.memClosed);
        keyEmpty.push_back(e.lastKeyMs);
        keyFull.push_back(full.lastKeyMs);
        keysNotEchoed += e.keysNotEchoed + full.keysNotEchoed;
        echoFull.push_back(full.lastEchoMs);
        worstFull.push_back(full.worstKeyMs);
        cpuEmpty.push_back(e.lastKeyCpuMs);
        cpuFull.push_back(full.lastKeyCpuMs);
        openOver.push_back(full.memOpen - e.memOpen);
        closedOver.push_back(full.memClosed - e.memClosed);
        firstRows.push_back(full.firstRowsMs);
    }

    std::printf(
        "\nmedians (empty store / %d records), Private_Dirty: History open %.1f / %.1f MiB, closed %.1f / %.1f MiB, "
        "last key -> settled %.1f / %.1f ms (echo in the field %.1f ms, worst key %.1f ms), application CPU for "
        "the last key %.1f / %.1f ms\n",
        records, median(openEmpty), median(openFull), median(closedEmpty), median(closedFull), median(keyEmpty),
        median(keyFull), median(echoFull), median(worstFull), median(cpuEmpty), median(cpuFull));
    const bool large = records >= kLargeStore;
    std::printf("History chosen -> first rows drawn, %d records: %.0f ms; closed, above the empty store: %.1f MiB\n",
                records, median(firstRows), median(closedOver));
    if (large)
        verdict("History chosen -> first rows drawn", median(firstRows), kLargeFirstRowsTargetMs, " ms", false);
    // median() leaves a missing figure out; a key that was never shown fails the target instead.
    if (keysNotEchoed > 0)
        std::printf("%d keys were not shown in the search field within %d ms\n", keysNotEchoed, kKeyTimeoutMs);
    verdict("search, last key -> list settled", keysNotEchoed > 0 ? NAN : median(keyFull),
            large ? kLargeSearchTargetMs : kSearchTargetMs, " ms", false);
    verdict("History open, Private_Dirty above the empty store", median(openOver),
            large ? kLargeOpenOverEmptyTargetMiB : kOpenOverEmptyTargetMiB, " MiB");
    return 0;
}
