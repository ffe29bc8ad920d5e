#include "core/Log.h"
#include "platform/linux/LinuxPlatform.h"
#include "platform/linux/X11FrontmostApplication.h"

#include <QMutexLocker>
#include <QPointer>
#include <QSocketNotifier>

// X11 last: it defines None, Bool, Status...
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// How often a missed desktop entry is looked for again (new installs).
constexpr int kDesktopIndexRefreshMs = 10000;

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

}  // namespace

std::unique_ptr<FrontmostApplication> LinuxPlatform::makeFrontmostApplication()
{
    return std::make_unique<X11FrontmostApplication>();
}

X11FrontmostApplication::X11FrontmostApplication(QObject* parent) : FrontmostApplication(parent)
{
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
    if (m_display)
        XCloseDisplay(dpy(m_display));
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

void X11FrontmostApplication::rebuildDesktopIndex() const
{
    m_byWmClass.clear();
    m_byId.clear();
    // installed() already lets earlier folders hide later ones.
    for (const DesktopEntry& e : DesktopEntries::installed()) {
        if (m_byId.contains(e.id.toLower()))
            continue;
        m_byId.insert(e.id.toLower(), e);
        if (!e.wmClass.isEmpty() && !m_byWmClass.contains(e.wmClass.toLower()))
            m_byWmClass.insert(e.wmClass.toLower(), e);
    }
    m_indexBuilt = QDateTime::currentDateTimeUtc();
}

std::optional<DesktopEntry> X11FrontmostApplication::desktopEntryForClass(const QString& windowClass,
                                                                          const QString& instance) const
{
    if (windowClass.isEmpty() && instance.isEmpty())
        return std::nullopt;
    QMutexLocker lock(&m_indexMutex);
    auto lookup = [&]() -> std::optional<DesktopEntry> {
        for (const QString& key : {windowClass.toLower(), instance.toLower()}) {
            if (key.isEmpty())
                continue;
            if (auto it = m_byWmClass.constFind(key); it != m_byWmClass.constEnd())
                return *it;
            if (auto it = m_byId.constFind(key); it != m_byId.constEnd())
                return *it;
        }
        // Reverse-DNS ids ending in the class ("org.gnome.gedit" for "gedit").
        for (auto it = m_byId.constBegin(); it != m_byId.constEnd(); ++it)
            if (it.key().endsWith('.' + windowClass.toLower()))
                return *it;
        return std::nullopt;
    };
    if (!m_indexBuilt.isValid())
        rebuildDesktopIndex();
    if (auto hit = lookup())
        return hit;
    if (m_indexBuilt.msecsTo(QDateTime::currentDateTimeUtc()) > kDesktopIndexRefreshMs) {
        rebuildDesktopIndex();
        return lookup();
    }
    return std::nullopt;
}
