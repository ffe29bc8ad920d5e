// The application against floor_tray, in turn; medians held to the targets (bench/README.md).
//   bench_process ORLUNE FLOOR [pairs=5]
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
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

using namespace BenchProbe;

namespace {
constexpr double kTrayRatioTarget = 1.5;
constexpr double kAnonOverFloorTargetMiB = 3.0;
constexpr double kWindowRatioTarget = 1.5;
constexpr double kDirtyAfterCloseTargetMiB = 2.0;
constexpr int kPaintTimeoutMs = 8000;
constexpr int kMemoryAtMs = 2000;
constexpr int kStableMs = 400;  // a figure unchanged this long is final
constexpr int kPageSettleMs = 600;
constexpr int kMemorySettleMs = 1500;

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

struct Memory {
    double anon = -1;  // Pss_Anon
    double dirty = -1;  // Private_Dirty
    double rss = -1;
};

Memory memoryOf(qint64 pid)
{
    return {rollupMiB(pid, "Pss_Anon"), rollupMiB(pid, "Private_Dirty"), rssMiB(pid)};
}

struct Figures {
    double trayMs = -1;
    double windowMs = -1;
    Memory start, pages, closed;
};

// Squares inside a centred 1000 x 700 window, clear of the tray menu.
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

// From Return on the menu's first row until most patches change.
double windowPaintedMs(const XScreenReader& screen, const QPoint& icon, const std::vector<Rect>& patches)
{
    std::vector<std::vector<char>> before;
    for (const Rect& r : patches)
        before.push_back(screen.grab(r));
    Display* d = screen.display();
    const Rect all{0, 0, DisplayWidth(d, 0), DisplayHeight(d, 0)};
    const std::vector<char> screenBefore = screen.grab(all);
    screen.drain();
    screen.click(icon.x(), icon.y());
    Rect menu;
    if (!screen.waitForPopup(3000, &menu) || menu.w <= 0 || menu.h <= 0 || screenBefore.empty())
        return -1;
    menu.w = std::min(menu.w, all.w - menu.x);
    menu.h = std::min(menu.h, all.h - menu.y);
    // Until its first frame, the menu's area shows what lay under it.
    const size_t stride = screenBefore.size() / size_t(all.h);
    std::vector<char> under;
    for (int y = menu.y; y < menu.y + menu.h; ++y) {
        const char* row = screenBefore.data() + size_t(y) * stride + size_t(menu.x) * 4;
        under.insert(under.end(), row, row + size_t(menu.w) * 4);
    }
    const double shownBy = nowMs() + kPaintTimeoutMs;
    while (screen.grab(menu) == under) {
        if (nowMs() > shownBy)
            return -1;
        QThread::usleep(kSampleUs);
    }
    screen.tap(XK_Down);
    const double t0 = nowMs();
    screen.tap(XK_Return);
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

// A fresh window manager frames its first window late; the probe's own window takes that.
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

bool lookFromOutside(const char* variable, qint64 pid)
{
    QString command = qEnvironmentVariable(variable);
    if (command.isEmpty())
        return false;
    command.replace(QLatin1String("%p"), QString::number(pid));
    QProcess::execute(QStringLiteral("sh"), {QStringLiteral("-c"), command});
    std::printf("  after %s: %s\n", qPrintable(command), qPrintable(memoryParts(pid)));
    return true;
}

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
    const double wait = t0 + kMemoryAtMs * slow() - nowMs();
    if (wait > 0)
        sleepMs(wait);
    const qint64 pid = process.processId();
    f.start = memoryOf(pid);
    std::printf("  %s at 2 s: %s\n", isApp ? "application" : "floor", qPrintable(memoryParts(pid)));
    if (isApp) {
        keepSmaps(pid, serial, "start");
        lookFromOutside("BENCH_AT_START", pid);
    }

    if (const std::optional<QPoint> icon = changedCentre(screen, *tray, before))
        f.windowMs = windowPaintedMs(screen, *icon, windowPatches(screen));
    if (isApp && f.windowMs > 0) {
        sleepMs(kPageSettleMs * slow());
        lookFromOutside("BENCH_AT_SHOWN", pid);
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
        f.pages = memoryOf(pid);
        std::printf("  after the pages: %s\n", qPrintable(memoryParts(pid)));
        keepSmaps(pid, serial, "pages");
        lookFromOutside("BENCH_AT_PAGES", pid);
        screen.closeActiveWindow();
        sleepMs(kMemorySettleMs * slow());
        f.closed = memoryOf(pid);
        std::printf("  after closing: %s\n", qPrintable(memoryParts(pid)));
        keepSmaps(pid, serial, "closed");
        if (lookFromOutside("BENCH_AT_CLOSED", pid))
            keepSmaps(pid, serial, "after");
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

    // A just-linked binary's pages count as private dirty until written back.
    ::sync();
    warmUpWindowManager(screen);

    std::vector<double> trayRatio, anonOver, windowRatio, dirtyOver;
    std::vector<double> trayApp, trayFloor, winApp, winFloor, anonApp, anonFloor, dirtyStart, dirtyClosed;
    std::vector<double> rssApp, rssFloor, rssPages, rssClosed;
    const auto measured = [](double a, double b) { return a > 0 && b > 0; };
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
            "pair %d: tray %.1f / %.1f ms, window %.1f / %.1f ms, private anonymous %.1f / %.1f MiB, "
            "private dirty %.1f at 2 s, %.1f closed MiB (RSS %.1f / %.1f, closed %.1f)\n",
            i + 1, a.trayMs, b.trayMs, a.windowMs, b.windowMs, a.start.anon, b.start.anon, a.start.dirty,
            a.closed.dirty, a.start.rss, b.start.rss, a.closed.rss);
        std::fflush(stdout);
        trayApp.push_back(a.trayMs);
        trayFloor.push_back(b.trayMs);
        winApp.push_back(a.windowMs);
        winFloor.push_back(b.windowMs);
        anonApp.push_back(a.start.anon);
        anonFloor.push_back(b.start.anon);
        dirtyStart.push_back(a.start.dirty);
        dirtyClosed.push_back(a.closed.dirty);
        rssApp.push_back(a.start.rss);
        rssFloor.push_back(b.start.rss);
        rssPages.push_back(a.pages.rss);
        rssClosed.push_back(a.closed.rss);
        if (measured(a.trayMs, b.trayMs))
            trayRatio.push_back(a.trayMs / b.trayMs);
        if (measured(a.windowMs, b.windowMs))
            windowRatio.push_back(a.windowMs / b.windowMs);
        if (measured(a.start.anon, b.start.anon))
            anonOver.push_back(a.start.anon - b.start.anon);
        if (measured(a.start.dirty, a.closed.dirty))
            dirtyOver.push_back(a.closed.dirty - a.start.dirty);
    }
    std::printf(
        "\nmedians: tray %.1f ms (floor %.1f), window %.1f ms (floor %.1f), private anonymous at 2 s "
        "%.1f MiB (floor %.1f), private dirty %.1f at 2 s, %.1f closed MiB\n",
        median(trayApp), median(trayFloor), median(winApp), median(winFloor), median(anonApp), median(anonFloor),
        median(dirtyStart), median(dirtyClosed));
    std::printf("for information, RSS: %.1f MiB at 2 s (floor %.1f), %.1f after the pages, %.1f closed\n",
                median(rssApp), median(rssFloor), median(rssPages), median(rssClosed));
    verdict("private anonymous 2 s after start, above the floor", median(anonOver), kAnonOverFloorTargetMiB, " MiB");
    verdict("private dirty after the pages and closing, above 2 s", median(dirtyOver), kDirtyAfterCloseTargetMiB,
            " MiB");
    verdict("start -> tray icon painted, ratio to the bare tray", median(trayRatio), kTrayRatioTarget, "x");
    verdict("tray menu -> dashboard painted, ratio to a plain window", median(windowRatio), kWindowRatioTarget, "x");
    return 0;
}
