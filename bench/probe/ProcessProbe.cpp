#include "ProcessProbe.h"

#include "account/KeychainHelper.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QThread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <cstring>
#include <strings.h>
#include <sys/ipc.h>
#include <sys/shm.h>

namespace BenchProbe {

namespace {
const QString kTokenKey = QStringLiteral("clerk_jwt");
constexpr int kDriveTimeoutMs = 30000;
}  // namespace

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

namespace {
// A "Field:   123 kB" line of a /proc file, in MiB.
double procFieldMiB(const QString& path, const QByteArray& field)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').first().toDouble() / 1024.0;
    return -1;
}
}  // namespace

double statusMiB(qint64 pid, const QByteArray& field)
{
    return procFieldMiB(QStringLiteral("/proc/%1/status").arg(pid), field);
}

double rollupMiB(qint64 pid, const QByteArray& field)
{
    return procFieldMiB(QStringLiteral("/proc/%1/smaps_rollup").arg(pid), field);
}

double rssMiB(qint64 pid)
{
    return statusMiB(pid);
}

double cpuMs(qint64 pid)
{
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    const QStringList threads = tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    if (threads.isEmpty())
        return -1;
    double ns = 0;
    for (const QString& thread : threads) {
        QFile f(tasks.filePath(thread + QStringLiteral("/schedstat")));
        if (f.open(QIODevice::ReadOnly))
            ns += f.readAll().split(' ').first().toDouble();  // a thread that ended meanwhile adds nothing
    }
    return ns / 1e6;
}

QString rssParts(qint64 pid)
{
    return QStringLiteral("anonymous %1, files %2 MiB")
        .arg(statusMiB(pid, "RssAnon"), 0, 'f', 1)
        .arg(statusMiB(pid, "RssFile"), 0, 'f', 1);
}

QString memoryParts(qint64 pid)
{
    return QStringLiteral("private anonymous %1, private dirty %2 MiB (RSS %3)")
        .arg(rollupMiB(pid, "Pss_Anon"), 0, 'f', 1)
        .arg(rollupMiB(pid, "Private_Dirty"), 0, 'f', 1)
        .arg(rssMiB(pid), 0, 'f', 1);
}

XScreenReader::XScreenReader() : m_display(XOpenDisplay(nullptr))
{
    if (!m_display)
        return;
    m_root = DefaultRootWindow(m_display);
    XSelectInput(m_display, m_root, SubstructureNotifyMask);
}

XScreenReader::~XScreenReader()
{
    if (m_display)
        XCloseDisplay(m_display);
}

std::vector<char> XScreenReader::grab(const Rect& r) const
{
    XImage* image = XGetImage(m_display, m_root, r.x, r.y, unsigned(r.w), unsigned(r.h), AllPlanes, ZPixmap);
    if (!image)
        return {};
    std::vector<char> bytes(image->data, image->data + size_t(image->bytes_per_line) * size_t(r.h));
    XDestroyImage(image);
    return bytes;
}

std::optional<Rect> XScreenReader::trayArea() const
{
    return findTray(m_root);
}

void XScreenReader::drain() const
{
    while (XPending(m_display)) {
        XEvent e;
        XNextEvent(m_display, &e);
    }
}

bool XScreenReader::waitForPopup(int timeoutMs, Rect* where) const
{
    const double end = nowMs() + timeoutMs;
    while (nowMs() < end) {
        while (XPending(m_display)) {
            XEvent e;
            XNextEvent(m_display, &e);
            if (e.type != MapNotify || !e.xmap.override_redirect)
                continue;
            XWindowAttributes a{};
            if (where && XGetWindowAttributes(m_display, e.xmap.window, &a))
                *where = Rect{a.x, a.y, a.width, a.height};
            return true;
        }
        sleepMs(1);
    }
    return false;
}

void XScreenReader::click(int x, int y) const
{
    XTestFakeMotionEvent(m_display, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(m_display, 1, True, CurrentTime);
    XTestFakeButtonEvent(m_display, 1, False, CurrentTime);
    XFlush(m_display);
}

void XScreenReader::key(unsigned long keysym, bool press) const
{
    XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, keysym), press ? True : False, CurrentTime);
    XFlush(m_display);
}

void XScreenReader::tap(unsigned long keysym) const
{
    key(keysym, true);
    key(keysym, false);
}

void XScreenReader::park() const
{
    XTestFakeMotionEvent(m_display, -1, 5, DisplayHeight(m_display, 0) - 5, CurrentTime);
    XFlush(m_display);
}

bool XScreenReader::closeActiveWindow() const
{
    const Atom active = XInternAtom(m_display, "_NET_ACTIVE_WINDOW", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(m_display, m_root, active, 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data) !=
            Success ||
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

std::optional<Rect> XScreenReader::findTray(unsigned long window) const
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

struct AreaReader::Shared {
    XImage* image = nullptr;
    XShmSegmentInfo segment{};
};

AreaReader::AreaReader(const XScreenReader& screen, const Rect& area) : m_screen(screen), m_area(area)
{
    Display* d = screen.display();
    if (!XShmQueryExtension(d))
        return;
    auto* shared = new Shared;
    const int s = DefaultScreen(d);
    shared->image = XShmCreateImage(d, DefaultVisual(d, s), unsigned(DefaultDepth(d, s)), ZPixmap, nullptr,
                                    &shared->segment, unsigned(area.w), unsigned(area.h));
    if (shared->image) {
        shared->segment.shmid =
            shmget(IPC_PRIVATE, size_t(shared->image->bytes_per_line) * size_t(area.h), IPC_CREAT | 0600);
        if (shared->segment.shmid >= 0) {
            shared->segment.shmaddr = shared->image->data =
                static_cast<char*>(shmat(shared->segment.shmid, nullptr, 0));
            shared->segment.readOnly = False;
            // Gone from the system as soon as both sides have let go of it.
            const bool attached =
                shared->segment.shmaddr != reinterpret_cast<char*>(-1) && XShmAttach(d, &shared->segment);
            XSync(d, False);
            shmctl(shared->segment.shmid, IPC_RMID, nullptr);
            if (attached) {
                m_shared = shared;
                return;
            }
            if (shared->segment.shmaddr != reinterpret_cast<char*>(-1))
                shmdt(shared->segment.shmaddr);
        }
        shared->image->data = nullptr;
        XDestroyImage(shared->image);
    }
    delete shared;
}

AreaReader::~AreaReader()
{
    if (!m_shared)
        return;
    XShmDetach(m_screen.display(), &m_shared->segment);
    XSync(m_screen.display(), False);
    shmdt(m_shared->segment.shmaddr);
    m_shared->image->data = nullptr;
    XDestroyImage(m_shared->image);
    delete m_shared;
}

void AreaReader::read(std::vector<char>& out)
{
    if (!m_shared) {
        out = m_screen.grab(m_area);
        return;
    }
    const size_t size = size_t(m_shared->image->bytes_per_line) * size_t(m_area.h);
    out.resize(size);
    if (!XShmGetImage(m_screen.display(), DefaultRootWindow(m_screen.display()), m_shared->image, m_area.x, m_area.y,
                      AllPlanes)) {
        out.clear();
        return;
    }
    std::memcpy(out.data(), m_shared->image->data, size);
}

std::vector<char> quietArea(const XScreenReader& screen, const Rect& area)
{
    std::vector<char> before = screen.grab(area);
    for (int i = 0; i < 40; ++i) {
        sleepMs(50);
        std::vector<char> again = screen.grab(area);
        if (again == before)
            break;
        before = std::move(again);
    }
    return before;
}

double firstSettledMs(const XScreenReader& screen, const Rect& area, const std::vector<char>& before, double t0,
                      int stableMs, int timeoutMs)
{
    std::vector<std::pair<double, std::vector<char>>> samples;
    const double end = t0 + timeoutMs;
    double lastChange = -1;
    while (nowMs() < end) {
        std::vector<char> s = screen.grab(area);
        const double t = nowMs();
        if (s != before && (samples.empty() || samples.back().second != s)) {
            samples.emplace_back(t, std::move(s));
            lastChange = t;
        }
        if (lastChange > 0 && t - lastChange > stableMs)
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

QString dataHome(const QTemporaryDir& root)
{
    return root.filePath(QStringLiteral("data"));
}

QProcessEnvironment freshProfile(const QTemporaryDir& root, int serial, const QJsonObject& defaults)
{
    const QString config = root.filePath(QStringLiteral("config"));
    QDir().mkpath(config + QStringLiteral("/ORLUNE"));
    QJsonObject values{{"hasCompletedOnboarding", true}, {"lastOnboardingVersion", "999999"}, {"appLanguage", "en"}};
    for (auto it = defaults.begin(); it != defaults.end(); ++it)
        values.insert(it.key(), it.value());
    QFile file(config + QStringLiteral("/ORLUNE/defaults.json"));
    if (file.open(QIODevice::WriteOnly))
        file.write(QJsonDocument(values).toJson());
    file.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome(root));
    env.insert(QStringLiteral("ORLUNE_INSTANCE_KEY"),
               QStringLiteral("orlune-bench-%1-%2").arg(QCoreApplication::applicationPid()).arg(serial));
    env.insert(QStringLiteral("ORLUNE_SITE_ORIGIN"), QStringLiteral("http://127.0.0.1:9"));
    env.insert(QStringLiteral("ORLUNE_ASR_URL"), QStringLiteral("ws://127.0.0.1:9"));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*.info=false"));
    return env;
}

void stopProcess(QProcess& process)
{
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(2000);
    }
}

bool drive(const QStringList& args, QByteArray* output)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            QStringList{QStringLiteral(ORLUNE_ATSPI_DRIVE), QStringLiteral("orlune")} + args);
    const bool ok = p.waitForFinished(kDriveTimeoutMs) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (output)
        *output = p.readAllStandardOutput();
    return ok;
}

std::optional<Rect> extents(const QString& name, const QString& role)
{
    QByteArray out;
    QStringList args{QStringLiteral("extents"), name};
    if (!role.isEmpty())
        args << role;
    if (!drive(args, &out))
        return std::nullopt;
    const QList<QByteArray> parts = out.trimmed().split(' ');
    if (parts.size() != 4)
        return std::nullopt;
    const Rect r{parts[0].toInt(), parts[1].toInt(), parts[2].toInt(), parts[3].toInt()};
    if (r.w <= 0 || r.h <= 0)
        return std::nullopt;
    return r;
}

SignedIn::SignedIn() : m_ok(KeychainHelper::save(kTokenKey, QStringLiteral("bench-token"))) {}

SignedIn::~SignedIn()
{
    if (m_ok)
        KeychainHelper::remove(kTokenKey);
}

double median(std::vector<double> v)
{
    v.erase(std::remove_if(v.begin(), v.end(), [](double x) { return x == -1.0 || std::isnan(x); }), v.end());
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void verdict(const char* what, double value, double target, const char* unit, bool atMost)
{
    const bool met = value != -1.0 && !std::isnan(value) && (atMost ? value <= target : value < target);
    std::printf("%-58s %8.2f%s  target %s %.2f%s  %s\n", what, value, unit, atMost ? "<=" : "<", target, unit,
                met ? "MET" : "NOT MET");
}

}  // namespace BenchProbe
