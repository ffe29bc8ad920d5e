#include "platform/linux/WaylandClient.h"

#include "core/Log.h"
#include "platform/linux/WaylandProtocols.h"

#include <QSocketNotifier>

#include <wayland-client.h>

#include <cerrno>
#include <cstring>

namespace {
const wl_registry_listener kRegistryListener = {&WaylandClient::global, &WaylandClient::globalRemove};
}

bool WaylandClient::isWaylandSession()
{
    return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           qEnvironmentVariable("XDG_SESSION_TYPE").compare(QLatin1String("wayland"), Qt::CaseInsensitive) == 0;
}

WaylandClient* WaylandClient::instance()
{
    static WaylandClient* client = []() -> WaylandClient* {
        if (!isWaylandSession())
            return nullptr;
        wl_display* display = wl_display_connect(nullptr);
        if (!display) {
            qCWarning(lcPlatform).noquote() << "[Wayland] ⚠️ Cannot reach the Wayland compositor:"
                                            << QString::fromLocal8Bit(std::strerror(errno));
            return nullptr;
        }
        // Kept for the process's life: the compositor drops what it holds when the process ends.
        return new WaylandClient(display);
    }();
    return client;
}

WaylandClient::WaylandClient(wl_display* display) : m_display(display)
{
    m_registry = wl_display_get_registry(m_display);
    wl_registry_add_listener(m_registry, &kRegistryListener, this);
    // The globals, then what binding them sent back.
    wl_display_roundtrip(m_display);
    wl_display_roundtrip(m_display);
    m_notifier = std::make_unique<QSocketNotifier>(wl_display_get_fd(m_display), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &WaylandClient::readEvents);
    qCInfo(lcPlatform).noquote() << "[Wayland] Connected; virtual keyboard:"
                                 << (m_virtualKeyboardManager ? "yes" : "no")
                                 << "data control:" << (m_dataControlManager ? "yes" : "no");
}

WaylandClient::~WaylandClient()
{
    m_notifier.reset();
    if (m_dataControlManager)
        WaylandProtocols::destroyDataControlManager(m_dataControlManager);
    if (m_virtualKeyboardManager)
        wl_proxy_destroy(m_virtualKeyboardManager);
    if (m_seat)
        wl_seat_destroy(m_seat);
    if (m_registry)
        wl_registry_destroy(m_registry);
    wl_display_flush(m_display);
    wl_display_disconnect(m_display);
}

QString WaylandClient::compositorGlobals() const
{
    return m_globals.join(u' ');
}

void WaylandClient::global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version)
{
    auto* self = static_cast<WaylandClient*>(data);
    const QByteArray iface(interface);
    self->m_globals << QString::fromLatin1(iface);
    if (iface == wl_seat_interface.name && !self->m_seat) {
        self->m_seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    } else if (iface == WaylandProtocols::kVirtualKeyboardManager && !self->m_virtualKeyboardManager) {
        self->m_virtualKeyboardManager = static_cast<wl_proxy*>(
            wl_registry_bind(registry, name, &orlune_zwp_virtual_keyboard_manager_v1_interface, 1));
    } else if (iface == WaylandProtocols::kDataControlManager && !self->m_dataControlManager) {
        self->m_dataControlManager = static_cast<wl_proxy*>(
            wl_registry_bind(registry, name, &orlune_zwlr_data_control_manager_v1_interface, std::min(version, 2u)));
    }
}

void WaylandClient::globalRemove(void*, wl_registry*, uint32_t) {}

void WaylandClient::flush()
{
    if (!m_failed)
        wl_display_flush(m_display);
}

bool WaylandClient::roundtrip()
{
    if (m_failed)
        return false;
    if (wl_display_roundtrip(m_display) < 0) {
        m_failed = true;
        qCWarning(lcPlatform).noquote() << "[Wayland] ❌ The compositor connection failed:"
                                        << wl_display_get_error(m_display);
        return false;
    }
    return true;
}

void WaylandClient::readEvents()
{
    if (m_failed)
        return;
    if (wl_display_prepare_read(m_display) == 0) {
        if (wl_display_read_events(m_display) < 0) {
            m_failed = true;
            m_notifier->setEnabled(false);
            qCWarning(lcPlatform).noquote()
                << "[Wayland] ❌ Lost the compositor connection:" << wl_display_get_error(m_display);
            return;
        }
    }
    wl_display_dispatch_pending(m_display);
    wl_display_flush(m_display);
}
