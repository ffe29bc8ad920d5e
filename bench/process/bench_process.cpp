// What the whole process costs on a real X server, next to floor programs built beside it
// (floor_tray: a bare tray program whose menu opens a plain 1000 x 700 window). The application
// and the floor are started in turn, each ratio is taken within one pair of runs, and the
// median of the pairs is held to its target:
//   start -> tray icon painted      <= 1.5 x the floor's
//   resident memory 2 s after start <= the floor's + 10 MiB
//   tray menu -> window painted     <= 1.4 x the floor's (the dashboard against the plain window)
//   resident memory once the nine dashboard pages were visited and the dashboard closed
//                                   <= the application's own figure at 2 s + 5 MiB
// Everything is seen from outside, as a person sees it: the screen's pixels are read back from
// the X server (a sample every half millisecond), the menu is opened with a click posted through
// XTest and its first row taken with Down and Return, pages are chosen over the accessibility
// bus, and the window is closed the way its close button closes it (WM_DELETE_WINDOW).
//
//   bench_process ORLUNE FLOOR [pairs=5]     (bench/startup builds Release and runs this inside
//                                             scripts/with-desktop)
#include "ProcessProbe.h"
#include "settings/LocalizationManager.h"
#include "settings/SettingsTypes.h"
#include "ui/dashboard/NavItem.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

using namespace BenchProbe;

namespace {
constexpr double kTrayRatioTarget = 1.5;
constexpr double kRssOverFloorTargetMiB = 10.0;
constexpr double kWindowRatioTarget = 1.4;
constexpr double kRssAfterCloseTargetMiB = 5.0;
constexpr int kPaintTimeoutMs = 8000;
constexpr int kRssAtMs = 2000;
constexpr int kStableMs = 400;  // a painted figure that stays this long is the finished one
constexpr int kPageSettleMs = 600;
constexpr int kMemorySettleMs = 1500;

// With BENCH_SMAPS=DIR, the application's /proc/PID/smaps and the names of its threads are
// copied there at each reading (run-N-start, -pages, -closed), to break a figure down by mapping.
void keepSmaps(qint64 pid, int serial, const char* moment)
{
    const QString dir = qEnvironmentVariable("BENCH_SMAPS");
    if (dir.isEmpty())
        return;
    const QString stem = QStringLiteral("%1/run-%2-%3").arg(dir).arg(serial).arg(QLatin1String(moment));
    QFile in(QStringLiteral("/proc/%1/smaps").arg(pid)), out(stem + QStringLiteral(".smaps"));
    if (in.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly))
        out.write(in.readAll());
    QFile threads(stem + QStringLiteral(".threads"));
    if (!threads.open(QIODevice::WriteOnly))
        return;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly))
            threads.write(comm.readAll());
    }
}

struct Figures {
    double trayMs = -1;
    double rssStart = -1;
    double windowMs = -1;
    double rssPages = -1;
    double rssClosed = -1;
};

// Small squares inside where a centred 1000 x 700 window lands, clear of the tray menu.
std::vector<Rect> windowPatches(const XScreenReader& screen)
{
    const int sw = DisplayWidth(screen.display(), 0), sh = DisplayHeight(screen.display(), 0);
    const int left = (sw - 1000) / 2, top = (sh - 700) / 2;
    std::vector<Rect> out;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            out.push_back(Rect{left + 150 + i * 250, top + 150 + j * 180, 8, 8});
    return out;
}

// From the Return key to the first sample where most patches show something new.
double windowPaintedMs(const XScreenReader& screen, const std::vector<Rect>& patches)
{
    std::vector<std::vector<char>> before;
    for (const Rect& r : patches)
        before.push_back(screen.grab(r));
    screen.key(XK_Down, true);
    screen.key(XK_Down, false);
    sleepMs(50);
    const double t0 = nowMs();
    screen.key(XK_Return, true);
    screen.key(XK_Return, false);
    const double end = t0 + kPaintTimeoutMs;
    while (nowMs() < end) {
        int changed = 0;
        for (size_t i = 0; i < patches.size(); ++i)
            if (screen.grab(patches[i]) != before[i])
                ++changed;
        const double t = nowMs();
        if (changed >= int(patches.size()) - 2)
            return t - t0;
        QThread::usleep(kSampleUs);
    }
    return -1;
}

// In a fresh desktop session the window manager is slow to frame its first window: tens of
// milliseconds pass between the map request and the frame, against a few for every later one.
// Whichever program went first in the first pair would pay for that alone, so a window of the
// probe's own is framed, drawn and closed once before the pairs.
void warmUpWindowManager(const XScreenReader& screen)
{
    Display* d = screen.display();
    const int s = DefaultScreen(d);
    const Window w = XCreateSimpleWindow(d, RootWindow(d, s), 0, 0, 1000, 700, 0, BlackPixel(d, s), WhitePixel(d, s));
    XStoreName(d, w, "bench_process");
    XSelectInput(d, w, ExposureMask);
    XMapWindow(d, w);
    XFlush(d);
    const double end = nowMs() + kPaintTimeoutMs;
    XEvent e;
    while (nowMs() < end && !XCheckTypedWindowEvent(d, w, Expose, &e))
        sleepMs(1);
    XDestroyWindow(d, w);
    XSync(d, False);
    sleepMs(300);
    screen.drain();
}

// BENCH_AT_START / BENCH_AT_CLOSED="command %p": a look at the process from outside after the
// reading at 2 s / after closing (a debugger's question about its heap, a profiler's dump, %p its
// pid), with its memory read again afterwards. False when not asked for.
bool lookFromOutside(const char* variable, qint64 pid)
{
    QString command = qEnvironmentVariable(variable);
    if (command.isEmpty())
        return false;
    command.replace(QLatin1String("%p"), QString::number(pid));
    QProcess::execute(QStringLiteral("sh"), {QStringLiteral("-c"), command});
    std::printf("  after %s: %s\n", qPrintable(command), qPrintable(rssParts(pid)));
    return true;
}

// BENCH_SLOW=N stretches the waits N times, for a program run under valgrind.
double slow()
{
    const double n = qEnvironmentVariableIntValue("BENCH_SLOW");
    return n > 1 ? n : 1;
}

Figures runOnce(const XScreenReader& screen, const QString& program, bool isApp, int serial)
{
    Figures f;
    QTemporaryDir root;
    const QProcessEnvironment env = freshProfile(root, serial);

    const std::optional<Rect> tray = screen.trayArea();
    if (!tray) {
        std::fprintf(stderr, "no tray host on this display\n");
        return f;
    }
    screen.park();
    // The tray is empty again once the previous run's icon is gone.
    const std::vector<char> before = quietArea(screen, *tray);

    QProcess process;
    process.setProcessEnvironment(env);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    screen.drain();
    const double t0 = nowMs();
    process.start(program, {});
    if (!process.waitForStarted(5000))
        return f;
    f.trayMs = firstSettledMs(screen, *tray, before, t0, kStableMs, kPaintTimeoutMs);
    const double wait = t0 + kRssAtMs * slow() - nowMs();
    if (wait > 0)
        sleepMs(wait);
    f.rssStart = rssMiB(process.processId());
    std::printf("  %s at 2 s: %s\n", isApp ? "application" : "floor", qPrintable(rssParts(process.processId())));
    if (isApp) {
        keepSmaps(process.processId(), serial, "start");
        lookFromOutside("BENCH_AT_START", process.processId());
    }

    if (const std::optional<QPoint> icon = changedCentre(screen, *tray, before)) {
        screen.drain();
        screen.click(icon->x(), icon->y());
        if (screen.waitForPopup(3000)) {
            sleepMs(200);
            if (isApp)
                lookFromOutside("BENCH_AT_MENU", process.processId());
            f.windowMs = windowPaintedMs(screen, windowPatches(screen));
        }
    }
    if (isApp && f.windowMs > 0) {
        sleepMs(kPageSettleMs * slow());
        lookFromOutside("BENCH_AT_SHOWN", process.processId());
        bool all = true;
        const QList<NavItem> rows{NavItem::overview, NavItem::incubator,   NavItem::skills,
                                  NavItem::memo,     NavItem::memoSync,    NavItem::library,
                                  NavItem::aiPolish, NavItem::preferences, NavItem::account};
        for (NavItem row : rows) {
            all = drive({QStringLiteral("press"), NavItems::title(row), QStringLiteral("push button")}) && all;
            sleepMs(kPageSettleMs * slow());
        }
        if (!all)
            std::fprintf(stderr, "  (a page could not be chosen over the accessibility bus)\n");
        sleepMs(kMemorySettleMs * slow());
        f.rssPages = rssMiB(process.processId());
        std::printf("  after the pages: %s\n", qPrintable(rssParts(process.processId())));
        keepSmaps(process.processId(), serial, "pages");
        lookFromOutside("BENCH_AT_PAGES", process.processId());
        screen.closeActiveWindow();
        sleepMs(kMemorySettleMs * slow());
        f.rssClosed = rssMiB(process.processId());
        std::printf("  after closing: %s\n", qPrintable(rssParts(process.processId())));
        keepSmaps(process.processId(), serial, "closed");
        if (lookFromOutside("BENCH_AT_CLOSED", process.processId()))
            keepSmaps(process.processId(), serial, "after");
    }
    stopProcess(process);
    return f;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_process ORLUNE FLOOR [pairs=5]\n");
        return 2;
    }
    const QString orlune = QString::fromLocal8Bit(argv[1]);
    const QString floor = QString::fromLocal8Bit(argv[2]);
    const int pairs = argc > 3 ? std::max(1, atoi(argv[3])) : 5;
    XScreenReader screen;
    if (!screen.ok()) {
        std::fprintf(stderr, "bench_process: no X display (run it inside scripts/with-desktop)\n");
        return 2;
    }
    LocalizationManager::shared().setCurrentLanguage(AppLanguage::english);
    // Signed in, so every page of the sidebar can be chosen.
    const SignedIn signedIn;
    if (!signedIn.ok())
        std::fprintf(stderr, "bench_process: no Secret Service; the application runs signed out\n");

    warmUpWindowManager(screen);

    std::vector<double> trayRatio, rssOver, windowRatio, afterClose;
    std::vector<double> trayApp, trayFloor, rssApp, rssFloor, winApp, winFloor, rssPages, rssClosed;
    for (int i = 0; i < pairs; ++i) {
        Figures a, b;
        // Alternate which one goes first, so neither always meets a warmer machine.
        if (i % 2 == 0) {
            a = runOnce(screen, orlune, true, 2 * i);
            b = runOnce(screen, floor, false, 2 * i + 1);
        } else {
            b = runOnce(screen, floor, false, 2 * i + 1);
            a = runOnce(screen, orlune, true, 2 * i);
        }
        std::printf(
            "pair %d: tray %.1f / %.1f ms, rss %.1f / %.1f MiB, window %.1f / %.1f ms, pages %.1f MiB, "
            "closed %.1f MiB\n",
            i + 1, a.trayMs, b.trayMs, a.rssStart, b.rssStart, a.windowMs, b.windowMs, a.rssPages, a.rssClosed);
        std::fflush(stdout);
        trayApp.push_back(a.trayMs);
        trayFloor.push_back(b.trayMs);
        rssApp.push_back(a.rssStart);
        rssFloor.push_back(b.rssStart);
        winApp.push_back(a.windowMs);
        winFloor.push_back(b.windowMs);
        rssPages.push_back(a.rssPages);
        rssClosed.push_back(a.rssClosed);
        if (a.trayMs > 0 && b.trayMs > 0)
            trayRatio.push_back(a.trayMs / b.trayMs);
        if (a.rssStart > 0 && b.rssStart > 0)
            rssOver.push_back(a.rssStart - b.rssStart);
        if (a.windowMs > 0 && b.windowMs > 0)
            windowRatio.push_back(a.windowMs / b.windowMs);
        if (a.rssClosed > 0 && a.rssStart > 0)
            afterClose.push_back(a.rssClosed - a.rssStart);
    }
    std::printf(
        "\nmedians: tray %.1f ms (floor %.1f), rss at 2 s %.1f MiB (floor %.1f), window %.1f ms (floor %.1f), "
        "after the pages %.1f MiB, after closing %.1f MiB\n",
        median(trayApp), median(trayFloor), median(rssApp), median(rssFloor), median(winApp), median(winFloor),
        median(rssPages), median(rssClosed));
    verdict("start -> tray icon painted, ratio to the bare tray", median(trayRatio), kTrayRatioTarget, "x");
    verdict("resident memory 2 s after start, above the floor", median(rssOver), kRssOverFloorTargetMiB, " MiB");
    verdict("tray menu -> dashboard painted, ratio to a plain window", median(windowRatio), kWindowRatioTarget, "x");
    verdict("after the nine pages and closing, above the start", median(afterClose), kRssAfterCloseTargetMiB, " MiB");
    return 0;
}
