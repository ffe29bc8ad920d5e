#include "core/Log.h"
#include "platform/linux/LinuxPlatform.h"
#include "platform/linux/X11FrontmostApplication.h"

#include "platform/linux/SwayFrontmostApplication.h"
#include "platform/linux/WaylandClient.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QHash>
#include <QMutexLocker>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QWaitCondition>

#include <thread>

// X11 last: it defines None, Bool, Status...
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// What the GUI thread waits for the first build, begun with the object, before it settles for
// the lookup by file name: about what the build takes on a quiet machine.
constexpr int kDesktopIndexGuiWaitMs = 50;
// What another thread waits for the first build. Bounded: a waiter must never depend on work it
// cannot see progress of; past it the lookup by file name answers.
constexpr int kDesktopIndexWorkerWaitMs = 2000;
// An install writes several files in a row: one rebuild after the folders are quiet.
constexpr int kDesktopIndexRefreshDebounceMs = 500;

Display* dpy(void* d)
{
    return static_cast<Display*>(d);
}

int ignoreXErrors(Display*, XErrorEvent*)
{
    return 0;
}

QByteArray readProperty(Display* d, Window w, Atom property, Atom type, int* format = nullptr,
                        unsigned long* count = nullptr)
{
    Atom actualType = 0;
    int actualFormat = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, property, 0, 4096, False, type, &actualType, &actualFormat, &items, &after, &data) !=
            Success ||
        !data)
        return {};
    int bytes = actualFormat == 32 ? int(items * sizeof(long)) : int(items * (actualFormat / 8));
    QByteArray out(reinterpret_cast<const char*>(data), bytes);
    XFree(data);
    if (format)
        *format = actualFormat;
    if (count)
        *count = items;
    return out;
}

// An entry whose file is named for one of `names` (as given, or in lower case): a few stat calls
// in the application folders, not a scan.
std::optional<DesktopEntry> entryNamedFor(const QStringList& names)
{
    const QStringList dirs = DesktopEntries::applicationDirs();
    for (const QString& name : names) {
        if (name.isEmpty() || name.contains(u'/'))
            continue;
        for (const QString& id : {name, name.toLower()})
            for (const QString& dir : dirs) {
                const QString path = dir + u'/' + id + QStringLiteral(".desktop");
                if (QFileInfo::exists(path))
                    return DesktopEntries::read(path, id);
            }
    }
    return std::nullopt;
}

bool onGuiThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

}  // namespace

// Reading every installed entry costs some 19 M instructions (6 to 13 ms). It runs on a thread of
// its own, never on a shared pool: the lookups that wait for it run on pool threads themselves
// (focus reads, context detection), and with every pool thread waiting the build would never start.
struct X11FrontmostApplication::DesktopIndex {
    QMutex mutex;
    QWaitCondition ready;
    QHash<QString, DesktopEntry> byWmClass;  // lower-cased StartupWMClass
    QHash<QString, DesktopEntry> byId;  // lower-cased id
    bool built = false;  // the first build is in
    bool building = false;
    bool again = false;  // the folders changed during the build in flight
    std::thread worker;

    // With `mutex` held.
    void requestBuild(const std::shared_ptr<DesktopIndex>& self)
    {
        if (building) {
            again = true;
            return;
        }
        building = true;
        // A finished worker has already let go of the mutex: this join does not wait.
        if (worker.joinable())
            worker.join();
        worker = std::thread([self] { self->buildUntilCurrent(); });
    }

    void buildUntilCurrent()
    {
        for (;;) {
            QHash<QString, DesktopEntry> wmClasses, ids;
            // installed() already lets earlier folders hide later ones.
            for (const DesktopEntry& e : DesktopEntries::installed()) {
                const QString id = e.id.toLower();
                if (ids.contains(id))
                    continue;
                ids.insert(id, e);
                if (!e.wmClass.isEmpty() && !wmClasses.contains(e.wmClass.toLower()))
                    wmClasses.insert(e.wmClass.toLower(), e);
            }
            QMutexLocker lock(&mutex);
            byWmClass.swap(wmClasses);
            byId.swap(ids);
            built = true;
            ready.wakeAll();
            if (!again) {
                building = false;
                return;
            }
            again = false;
        }
    }
};

std::unique_ptr<FrontmostApplication> LinuxPlatform::makeFrontmostApplication()
{
    // A Wayland client sees no other window; sway tells which one has the focus.
    if (WaylandClient::isWaylandSession())
        if (std::unique_ptr<FrontmostApplication> sway = SwayFrontmostApplication::create())
            return sway;
    return std::make_unique<X11FrontmostApplication>();
}

X11FrontmostApplication::X11FrontmostApplication(QObject* parent)
    : FrontmostApplication(parent), m_index(std::make_shared<DesktopIndex>())
{
    // Built at once, so it is in before the first window is described: an application's id must
    // not change once the index arrives (the auto-enter list and the styles are keyed by it).
    {
        QMutexLocker lock(&m_index->mutex);
        m_index->requestBuild(m_index);
    }
    watchApplicationFolders();
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        qCWarning(lcPlatform).noquote() << "[Frontmost] no X display: the frontmost application is unknown";
        return;
    }
    m_display = d;
    XSelectInput(d, DefaultRootWindow(d), PropertyChangeMask);
    XFlush(d);
    m_notifier = new QSocketNotifier(ConnectionNumber(d), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &X11FrontmostApplication::readEvents);
    m_last = current();
}

X11FrontmostApplication::~X11FrontmostApplication()
{
    // The build reads only files and ends by itself; nothing may start another once this is gone.
    std::thread worker;
    {
        QMutexLocker lock(&m_index->mutex);
        m_index->again = false;
        worker = std::move(m_index->worker);
    }
    if (worker.joinable())
        worker.join();
    if (m_display)
        XCloseDisplay(dpy(m_display));
}

// New installs and removals are seen when the folders change, not on a lookup that misses: a
// miss is the common answer for programs without an entry, and must cost nothing.
void X11FrontmostApplication::watchApplicationFolders()
{
    m_appFolders = new QFileSystemWatcher(this);
    for (const QString& dir : DesktopEntries::applicationDirs())
        if (QFileInfo(dir).isDir())
            m_appFolders->addPath(dir);
    m_refresh = new QTimer(this);
    m_refresh->setSingleShot(true);
    m_refresh->setInterval(kDesktopIndexRefreshDebounceMs);
    connect(m_appFolders, &QFileSystemWatcher::directoryChanged, m_refresh, qOverload<>(&QTimer::start));
    connect(m_refresh, &QTimer::timeout, this, [this] {
        QMutexLocker lock(&m_index->mutex);
        m_index->requestBuild(m_index);
    });
}

void X11FrontmostApplication::readEvents()
{
    bool activeChanged = false;
    {
        QMutexLocker lock(&m_mutex);
        Display* d = dpy(m_display);
        const Atom active = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
        while (XPending(d) > 0) {
            XEvent ev;
            XNextEvent(d, &ev);
            if (ev.type == PropertyNotify && ev.xproperty.atom == active)
                activeChanged = true;
        }
    }
    if (!activeChanged)
        return;
    auto now = current();
    if (!now)
        return;
    if (m_last && m_last->bundleId == now->bundleId && m_last->pid == now->pid) {
        m_last = now;
        return;
    }
    m_last = now;
    Q_EMIT activated(*now);
}

std::optional<RunningApplication> X11FrontmostApplication::current() const
{
    if (!m_display)
        return std::nullopt;
    QMutexLocker lock(&m_mutex);
    Display* d = dpy(m_display);
    auto oldHandler = XSetErrorHandler(ignoreXErrors);
    const QByteArray raw =
        readProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_ACTIVE_WINDOW", False), XA_WINDOW);
    const Window w = raw.size() >= int(sizeof(long)) ? Window(*reinterpret_cast<const long*>(raw.constData())) : 0;
    std::optional<WindowFacts> facts;
    if (w != 0)
        facts = windowFactsLocked(w);
    XSync(d, False);
    XSetErrorHandler(oldHandler);
    lock.unlock();
    if (!facts)
        return std::nullopt;
    return describe(*facts);
}

std::optional<RunningApplication> X11FrontmostApplication::runningApplication(qint64 pid,
                                                                              const QString& accessibleName) const
{
    if (pid == 0)
        return std::nullopt;
    if (m_display) {
        QMutexLocker lock(&m_mutex);
        Display* d = dpy(m_display);
        auto oldHandler = XSetErrorHandler(ignoreXErrors);
        const Atom pidAtom = XInternAtom(d, "_NET_WM_PID", False);
        unsigned long count = 0;
        const QByteArray list = readProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_CLIENT_LIST", False),
                                             XA_WINDOW, nullptr, &count);
        const long* windows = reinterpret_cast<const long*>(list.constData());
        std::optional<WindowFacts> facts;
        for (unsigned long i = 0; i < count && !facts; ++i) {
            const QByteArray raw = readProperty(d, Window(windows[i]), pidAtom, XA_CARDINAL);
            if (raw.size() >= int(sizeof(long)) && qint64(*reinterpret_cast<const long*>(raw.constData())) == pid)
                facts = windowFactsLocked(Window(windows[i]));
        }
        XSync(d, False);
        XSetErrorHandler(oldHandler);
        lock.unlock();
        if (facts) {
            RunningApplication app = describe(*facts);
            app.windowId = 0;  // not the window in front
            return app;
        }
    }
    // No top-level window of its own (a helper, or a pid naming another process): use its bus name.
    if (accessibleName.isEmpty())
        return std::nullopt;
    RunningApplication app;
    app.pid = pid;
    if (auto entry = desktopEntryForClass(accessibleName, accessibleName)) {
        app.bundleId = entry->id;
        app.localizedName = entry->name;
    } else {
        app.bundleId = accessibleName;
        app.localizedName = accessibleName;
    }
    return app;
}

X11FrontmostApplication::WindowFacts X11FrontmostApplication::windowFactsLocked(unsigned long window) const
{
    Display* d = dpy(m_display);
    const Window w = Window(window);
    WindowFacts facts;
    RunningApplication& app = facts.app;
    QString& instance = facts.instance;
    app.windowId = w;
    XClassHint hint{nullptr, nullptr};
    if (XGetClassHint(d, w, &hint)) {
        if (hint.res_class)
            app.windowClass = QString::fromLocal8Bit(hint.res_class);
        if (hint.res_name)
            instance = QString::fromLocal8Bit(hint.res_name);
        if (hint.res_name)
            XFree(hint.res_name);
        if (hint.res_class)
            XFree(hint.res_class);
    }
    QByteArray raw = readProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL);
    if (raw.size() >= int(sizeof(long)))
        app.pid = qint64(*reinterpret_cast<const long*>(raw.constData()));
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    for (const char* name : {"_GTK_APPLICATION_ID", "_KDE_NET_WM_DESKTOP_FILE"}) {
        raw = readProperty(d, w, XInternAtom(d, name, False), utf8);
        if (!raw.isEmpty()) {
            app.bundleId = QString::fromUtf8(raw).remove(QChar(0)).trimmed();
            if (app.bundleId.endsWith(QLatin1String(".desktop")))
                app.bundleId.chop(8);
            break;
        }
    }
    return facts;
}

RunningApplication X11FrontmostApplication::describe(const WindowFacts& facts) const
{
    RunningApplication app = facts.app;
    if (auto entry = desktopEntryForClass(app.windowClass, facts.instance)) {
        if (app.bundleId.isEmpty())
            app.bundleId = entry->id;
        app.localizedName = entry->localizedName;
    }
    if (app.bundleId.isEmpty())
        app.bundleId = app.windowClass;
    if (app.localizedName.isEmpty())
        app.localizedName = app.windowClass;
    return app;
}

std::optional<DesktopEntry> X11FrontmostApplication::desktopEntryForClass(const QString& windowClass,
                                                                          const QString& instance) const
{
    if (windowClass.isEmpty() && instance.isEmpty())
        return std::nullopt;
    DesktopIndex& index = *m_index;
    QMutexLocker lock(&index.mutex);
    auto lookup = [&]() -> std::optional<DesktopEntry> {
        for (const QString& key : {windowClass.toLower(), instance.toLower()}) {
            if (key.isEmpty())
                continue;
            if (auto it = index.byWmClass.constFind(key); it != index.byWmClass.constEnd())
                return *it;
            if (auto it = index.byId.constFind(key); it != index.byId.constEnd())
                return *it;
        }
        // Reverse-DNS ids ending in the class ("org.gnome.gedit" for "gedit").
        for (auto it = index.byId.constBegin(); it != index.byId.constEnd(); ++it)
            if (it.key().endsWith('.' + windowClass.toLower()))
                return *it;
        return std::nullopt;
    };
    if (!index.built) {
        // Only when asked at once after the start: a short wait, then the cheap lookup.
        const QDeadlineTimer deadline(onGuiThread() ? kDesktopIndexGuiWaitMs : kDesktopIndexWorkerWaitMs);
        while (!index.built && !deadline.hasExpired())
            index.ready.wait(&index.mutex, deadline);
        if (!index.built) {
            lock.unlock();
            return entryNamedFor({windowClass, instance});
        }
    }
    return lookup();
}
