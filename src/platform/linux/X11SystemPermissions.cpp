#include "core/Log.h"
#include "platform/linux/WaylandClient.h"
#include "platform/linux/LinuxPlatform.h"
#include "core/SharedInstance.h"
#include "platform/SystemPermissions.h"

#include <QDebug>
#include <QMutex>
#include <QThreadPool>

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>

namespace {
QMutex g_probeLock;
std::function<bool()> g_audioProbe;

struct DisplayCapabilities {
    bool xinput2 = false;
    bool xtest = false;
};

// Asked from GUI and pool threads; the lock also stops two probes opening display connections at once.
QMutex g_capabilitiesLock;
DisplayCapabilities g_capabilities;

// Only a positive reading is kept, so a display that comes up later is still seen.
DisplayCapabilities displayCapabilities()
{
    QMutexLocker lock(&g_capabilitiesLock);
    if (g_capabilities.xinput2 && g_capabilities.xtest)
        return g_capabilities;
    DisplayCapabilities caps;
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy)
        return caps;
    int opcode = 0, event = 0, error = 0;
    if (XQueryExtension(dpy, "XInputExtension", &opcode, &event, &error)) {
        int major = 2, minor = 0;
        caps.xinput2 = XIQueryVersion(dpy, &major, &minor) == Success && major >= 2;
    }
    int tev = 0, terr = 0, tmaj = 0, tmin = 0;
    caps.xtest = XTestQueryExtension(dpy, &tev, &terr, &tmaj, &tmin);
    XCloseDisplay(dpy);
    if (caps.xinput2 && caps.xtest)
        g_capabilities = caps;
    return caps;
}

class X11SystemPermissions final : public SystemPermissions {
    // The compositor's virtual keyboard reaches every window (see makeKeySynthesizer()).
    static bool compositorTypes()
    {
        const WaylandClient* wayland = WaylandClient::instance();
        return wayland && wayland->virtualKeyboardManager();
    }

public:
    bool isAccessibilityTrusted(bool prompt) override
    {
        const DisplayCapabilities caps = displayCapabilities();
        const bool trusted = caps.xinput2 && caps.xtest;
        if (prompt && !trusted)
            qCInfo(lcPlatform).noquote()
                << "[Permission] ⚠️ The X display offers no XInput2/XTest; there is no prompt to show on this desktop";
        return trusted;
    }
    bool listenEventPreflight() override { return displayCapabilities().xinput2; }
    bool keysOnlyInX11Windows() override { return WaylandClient::isWaylandSession() && !compositorTypes(); }
    bool hotkeyThroughCompositorBinding() override { return compositorTypes(); }
    CaptureAuthorization microphoneAuthorization() override
    {
        {
            QMutexLocker lock(&g_probeLock);
            if (!g_audioProbe)
                return CaptureAuthorization::notDetermined;
        }
        return audioInputReachable() ? CaptureAuthorization::authorized : CaptureAuthorization::denied;
    }
    void requestMicrophoneAccess(std::function<void(bool)> answer) override
    {
        // No prompt exists here: the answer is whether a device can be reached.
        if (answer)
            answer(audioInputReachable());
    }
    // Each waits on another process (X server, sound server), so run them side by side.
    void readAhead() override
    {
        QThreadPool::globalInstance()->start([] { (void)displayCapabilities(); });
        if (hasAudioInputProbe())
            QThreadPool::globalInstance()->start([] { (void)audioInputReachable(); });
    }
    bool openSettingsPane(const QString& url) override
    {
        qCInfo(lcPlatform).noquote() << "[Permission] No system settings pane on this desktop for"
                                     << QString(url).section(QLatin1Char('?'), 1) << "- nothing opened";
        return false;
    }
};
}  // namespace

std::unique_ptr<SystemPermissions> LinuxPlatform::makeSystemPermissions()
{
    return std::unique_ptr<SystemPermissions>(new X11SystemPermissions);
}

SystemPermissions& SystemPermissions::shared()
{
    return SharedInstance<SystemPermissions>::instance([] { return LinuxPlatform::makeSystemPermissions().release(); });
}

void setAudioInputProbe(std::function<bool()> probe)
{
    QMutexLocker lock(&g_probeLock);
    g_audioProbe = std::move(probe);
}

bool audioInputReachable()
{
    std::function<bool()> probe;
    {
        QMutexLocker lock(&g_probeLock);
        probe = g_audioProbe;
    }
    return probe ? probe() : false;
}

bool hasAudioInputProbe()
{
    QMutexLocker lock(&g_probeLock);
    return bool(g_audioProbe);
}
