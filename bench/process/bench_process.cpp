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
#include "account/KeychainHelper.h"
#include "settings/LocalizationManager.h"
#include "settings/SettingsTypes.h"
#include "ui/dashboard/NavItem.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdio>
#include <strings.h>
#include <ctime>
#include <optional>
#include <vector>

namespace {
constexpr double kTrayRatioTarget = 1.5;
constexpr double kRssOverFloorTargetMiB = 10.0;
constexpr double kWindowRatioTarget = 1.4;
constexpr double kRssAfterCloseTargetMiB = 5.0;
constexpr int kSampleUs = 500;
constexpr int kPaintTimeoutMs = 8000;
constexpr int kRssAtMs = 2000;
constexpr int kStableMs = 400;  // a painted figure that stays this long is the finished one
constexpr int kPageSettleMs = 600;
constexpr int kMemorySettleMs = 1500;

double nowMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

void sleepMs(double ms)
{
    QThread::usleep(static_cast<unsigned long>(ms * 1000));
}

// One line of /proc/PID/status in MiB ("VmRSS", "RssAnon", "RssFile"); -1 when not there.
double statusMiB(qint64 pid, const QByteArray& field = "VmRSS")
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').first().toDouble() / 1024.0;
    return -1;
}

double rssMiB(qint64 pid)
{
    return statusMiB(pid);
}

// Where the resident memory is: anonymous (heap and the like) and mapped files (code, fonts).
QString rssParts(qint64 pid)
{
    return QStringLiteral("anonymous %1, files %2 MiB")
        .arg(statusMiB(pid, "RssAnon"), 0, 'f', 1)
        .arg(statusMiB(pid, "RssFile"), 0, 'f', 1);
}

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
};

class XScreenReader {
public:
    XScreenReader() : m_display(XOpenDisplay(nullptr))
    {
        if (!m_display)
            return;
        m_root = DefaultRootWindow(m_display);
        XSelectInput(m_display, m_root, SubstructureNotifyMask);
    }
    ~XScreenReader()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    bool ok() const { return m_display != nullptr; }
    Display* display() const { return m_display; }

    std::vector<char> grab(const Rect& r) const
    {
        XImage* image = XGetImage(m_display, m_root, r.x, r.y, unsigned(r.w), unsigned(r.h), AllPlanes, ZPixmap);
        if (!image)
            return {};
        std::vector<char> bytes(image->data, image->data + size_t(image->bytes_per_line) * size_t(r.h));
        XDestroyImage(image);
        return bytes;
    }

    // The tray host's area on screen: the viewable window of the "trayer" class that holds the
    // icons (inside its window manager frame).
    std::optional<Rect> trayArea() const { return findTray(m_root); }

    void drain() const
    {
        while (XPending(m_display)) {
            XEvent e;
            XNextEvent(m_display, &e);
        }
    }
    // Waits for a new override-redirect window (a popup menu) to be mapped.
    bool waitForPopup(int timeoutMs) const
    {
        const double end = nowMs() + timeoutMs;
        while (nowMs() < end) {
            while (XPending(m_display)) {
                XEvent e;
                XNextEvent(m_display, &e);
                if (e.type == MapNotify && e.xmap.override_redirect)
                    return true;
            }
            sleepMs(1);
        }
        return false;
    }

    void click(int x, int y) const
    {
        XTestFakeMotionEvent(m_display, -1, x, y, CurrentTime);
        XTestFakeButtonEvent(m_display, 1, True, CurrentTime);
        XTestFakeButtonEvent(m_display, 1, False, CurrentTime);
        XFlush(m_display);
    }
    void key(KeySym sym, bool press) const
    {
        XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, sym), press ? True : False, CurrentTime);
        XFlush(m_display);
    }
    void park() const
    {
        XTestFakeMotionEvent(m_display, -1, 5, DisplayHeight(m_display, 0) - 5, CurrentTime);
        XFlush(m_display);
    }

    // Asks the active window to close, as its title bar's close button does.
    bool closeActiveWindow() const
    {
        const Atom active = XInternAtom(m_display, "_NET_ACTIVE_WINDOW", False);
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(m_display, m_root, active, 0, 1, False, XA_WINDOW, &type, &format, &count, &after,
                               &data) != Success ||
            !data || count == 0) {
            if (data)
                XFree(data);
            return false;
        }
        const Window window = *reinterpret_cast<Window*>(data);
        XFree(data);
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = window;
        e.xclient.message_type = XInternAtom(m_display, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = long(XInternAtom(m_display, "WM_DELETE_WINDOW", False));
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(m_display, window, False, NoEventMask, &e);
        XFlush(m_display);
        return true;
    }

private:
    std::optional<Rect> findTray(Window window) const
    {
        Window root = None, parent = None;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(m_display, window, &root, &parent, &children, &count))
            return std::nullopt;
        std::optional<Rect> found;
        for (unsigned int i = 0; i < count && !found; ++i) {
            XWindowAttributes a{};
            if (!XGetWindowAttributes(m_display, children[i], &a) || a.map_state != IsViewable)
                continue;
            XClassHint hint{};
            if (XGetClassHint(m_display, children[i], &hint)) {
                const bool tray = (hint.res_name && strcasecmp(hint.res_name, "trayer") == 0) ||
                                  (hint.res_class && strcasecmp(hint.res_class, "trayer") == 0);
                XFree(hint.res_name);
                XFree(hint.res_class);
                if (tray && a.width >= 50 && a.height >= 8) {
                    int x = 0, y = 0;
                    Window child = None;
                    XTranslateCoordinates(m_display, children[i], m_root, 0, 0, &x, &y, &child);
                    found = Rect{x, y, a.width, a.height};
                    break;
                }
            }
            found = findTray(children[i]);
        }
        if (children)
            XFree(children);
        return found;
    }

    Display* m_display = nullptr;
    Window m_root = None;
};

struct Figures {
    double trayMs = -1;
    double rssStart = -1;
    double windowMs = -1;
    double rssPages = -1;
    double rssClosed = -1;
};

// The first moment the area showed what it shows once it has settled, after it changed from
// `before`; -1 when it never changed.
double firstSettledMs(const XScreenReader& screen, const Rect& area, const std::vector<char>& before, double t0)
{
    std::vector<std::pair<double, std::vector<char>>> samples;
    const double end = t0 + kPaintTimeoutMs;
    double lastChange = -1;
    while (nowMs() < end) {
        std::vector<char> s = screen.grab(area);
        const double t = nowMs();
        if (s != before && (samples.empty() || samples.back().second != s)) {
            samples.emplace_back(t, std::move(s));
            lastChange = t;
        }
        if (lastChange > 0 && t - lastChange > kStableMs)
            break;
        QThread::usleep(kSampleUs);
    }
    if (samples.empty())
        return -1;
    const std::vector<char>& settled = samples.back().second;
    for (const auto& [t, s] : samples)
        if (s == settled)
            return t - t0;
    return -1;
}

// The changed part of the area: where the icon is.
std::optional<QPoint> changedCentre(const XScreenReader& screen, const Rect& area, const std::vector<char>& before)
{
    const std::vector<char> after = screen.grab(area);
    if (after.size() != before.size() || after.empty())
        return std::nullopt;
    const int stride = int(after.size()) / area.h;
    int left = area.w, right = -1, top = area.h, bottom = -1;
    for (int y = 0; y < area.h; ++y)
        for (int x = 0; x < area.w; ++x)
            for (int b = 0; b < 4; ++b)
                if (after[size_t(y * stride + x * 4 + b)] != before[size_t(y * stride + x * 4 + b)]) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
    if (right < 0)
        return std::nullopt;
    return QPoint(area.x + (left + right) / 2, area.y + (top + bottom) / 2);
}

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

bool drive(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            QStringList{QStringLiteral(ORLUNE_ATSPI_DRIVE), QStringLiteral("orlune")} + args);
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

Figures runOnce(const XScreenReader& screen, const QString& program, bool isApp, int serial)
{
    Figures f;
    QTemporaryDir root;
    const QString config = root.filePath(QStringLiteral("config"));
    QDir().mkpath(config + QStringLiteral("/ORLUNE"));
    QFile defaults(config + QStringLiteral("/ORLUNE/defaults.json"));
    if (defaults.open(QIODevice::WriteOnly))
        defaults.write(QJsonDocument(QJsonObject{{"hasCompletedOnboarding", true},
                                                 {"lastOnboardingVersion", "999999"},
                                                 {"appLanguage", "en"}})
                           .toJson());
    defaults.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    env.insert(QStringLiteral("XDG_DATA_HOME"), root.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("ORLUNE_INSTANCE_KEY"),
               QStringLiteral("orlune-bench-%1-%2").arg(QCoreApplication::applicationPid()).arg(serial));
    // Nothing leaves the machine: every server address is a closed local port.
    env.insert(QStringLiteral("ORLUNE_SITE_ORIGIN"), QStringLiteral("http://127.0.0.1:9"));
    env.insert(QStringLiteral("ORLUNE_ASR_URL"), QStringLiteral("ws://127.0.0.1:9"));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*.info=false"));

    const std::optional<Rect> tray = screen.trayArea();
    if (!tray) {
        std::fprintf(stderr, "no tray host on this display\n");
        return f;
    }
    screen.park();
    // The tray is empty again once the previous run's icon is gone.
    std::vector<char> before = screen.grab(*tray);
    for (int i = 0; i < 40; ++i) {
        sleepMs(50);
        std::vector<char> again = screen.grab(*tray);
        if (again == before)
            break;
        before = std::move(again);
    }

    QProcess process;
    process.setProcessEnvironment(env);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    screen.drain();
    const double t0 = nowMs();
    process.start(program, {});
    if (!process.waitForStarted(5000))
        return f;
    f.trayMs = firstSettledMs(screen, *tray, before, t0);
    const double wait = t0 + kRssAtMs - nowMs();
    if (wait > 0)
        sleepMs(wait);
    f.rssStart = rssMiB(process.processId());
    std::printf("  %s at 2 s: %s\n", isApp ? "application" : "floor", qPrintable(rssParts(process.processId())));

    if (const std::optional<QPoint> icon = changedCentre(screen, *tray, before)) {
        screen.drain();
        screen.click(icon->x(), icon->y());
        if (screen.waitForPopup(3000)) {
            sleepMs(200);
            f.windowMs = windowPaintedMs(screen, windowPatches(screen));
        }
    }
    if (isApp && f.windowMs > 0) {
        sleepMs(kPageSettleMs);
        bool all = true;
        const QList<NavItem> rows{NavItem::overview, NavItem::incubator,   NavItem::skills,
                                  NavItem::memo,     NavItem::memoSync,    NavItem::library,
                                  NavItem::aiPolish, NavItem::preferences, NavItem::account};
        for (NavItem row : rows) {
            all = drive({QStringLiteral("press"), NavItems::title(row), QStringLiteral("push button")}) && all;
            sleepMs(kPageSettleMs);
        }
        if (!all)
            std::fprintf(stderr, "  (a page could not be chosen over the accessibility bus)\n");
        sleepMs(kMemorySettleMs);
        f.rssPages = rssMiB(process.processId());
        std::printf("  after the pages: %s\n", qPrintable(rssParts(process.processId())));
        screen.closeActiveWindow();
        sleepMs(kMemorySettleMs);
        f.rssClosed = rssMiB(process.processId());
        std::printf("  after closing: %s\n", qPrintable(rssParts(process.processId())));
    }
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(2000);
    }
    return f;
}

double median(std::vector<double> v)
{
    v.erase(std::remove(v.begin(), v.end(), -1.0), v.end());  // -1: not measured
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void verdict(const char* what, double value, double target, const char* unit, bool atMost = true)
{
    const bool met = value >= 0 && (atMost ? value <= target : value < target);
    std::printf("%-58s %8.2f%s  target <= %.2f%s  %s\n", what, value, unit, target, unit, met ? "MET" : "NOT MET");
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
    const QString tokenKey = QStringLiteral("clerk_jwt");
    const bool signedIn = KeychainHelper::save(tokenKey, QStringLiteral("bench-token"));
    if (!signedIn)
        std::fprintf(stderr, "bench_process: no Secret Service; the application runs signed out\n");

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
    if (signedIn)
        KeychainHelper::remove(tokenKey);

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
