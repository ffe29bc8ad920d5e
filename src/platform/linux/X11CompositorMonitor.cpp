#include "core/Log.h"
#include "platform/linux/LinuxPlatform.h"
#include "core/SharedInstance.h"
#include "platform/linux/X11CompositorMonitor.h"

#include <QDebug>
#include <QGuiApplication>
#include <QSocketNotifier>

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

namespace {
// Window systems other than X11 composite every window themselves.
class AlwaysCompositing : public CompositorMonitor {
public:
    using CompositorMonitor::CompositorMonitor;
    bool isCompositing() const override { return true; }
};
}  // namespace

std::unique_ptr<CompositorMonitor> LinuxPlatform::makeCompositorMonitor()
{
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        return std::make_unique<X11CompositorMonitor>();
    return std::make_unique<AlwaysCompositing>();
}

CompositorMonitor& CompositorMonitor::shared()
{
    return SharedInstance<CompositorMonitor>::instance([] { return LinuxPlatform::makeCompositorMonitor().release(); });
}

X11CompositorMonitor::X11CompositorMonitor(QObject* parent) : CompositorMonitor(parent)
{
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        qCWarning(lcPlatform).noquote() << "[Compositor] no X display: windows are taken to be composited";
        return;
    }
    int errorBase = 0;
    if (!XFixesQueryExtension(d, &m_fixesEventBase, &errorBase)) {
        qCWarning(lcPlatform).noquote() << "[Compositor] no XFixes extension: windows are taken to be composited";
        XCloseDisplay(d);
        return;
    }
    m_display = d;
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(DefaultScreen(d));
    m_selection = XInternAtom(d, name.constData(), False);
    XFixesSelectSelectionInput(d, DefaultRootWindow(d), Atom(m_selection),
                               XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                   XFixesSelectionClientCloseNotifyMask);
    XFlush(d);
    m_compositing = ownerPresent();
    m_notifier = new QSocketNotifier(ConnectionNumber(d), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &X11CompositorMonitor::readEvents);
    qCInfo(lcPlatform).noquote() << "[Compositor]"
                                 << (m_compositing ? "compositing manager running" : "no compositing manager");
}

X11CompositorMonitor::~X11CompositorMonitor()
{
    delete m_notifier;
    if (m_display)
        XCloseDisplay(static_cast<Display*>(m_display));
}

bool X11CompositorMonitor::ownerPresent() const
{
    return XGetSelectionOwner(static_cast<Display*>(m_display), Atom(m_selection)) != None;
}

void X11CompositorMonitor::readEvents()
{
    auto* d = static_cast<Display*>(m_display);
    bool selectionEvent = false;
    while (XPending(d)) {
        XEvent event;
        XNextEvent(d, &event);
        if (event.type == m_fixesEventBase + XFixesSelectionNotify)
            selectionEvent = true;
    }
    if (!selectionEvent)
        return;
    const bool now = ownerPresent();
    if (now == m_compositing)
        return;
    m_compositing = now;
    qCInfo(lcPlatform).noquote() << "[Compositor]"
                                 << (now ? "compositing manager started" : "compositing manager stopped");
    Q_EMIT compositingChanged(now);
}
