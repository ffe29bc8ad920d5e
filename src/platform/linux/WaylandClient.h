#pragma once

#include <QObject>
#include <QStringList>

#include <memory>

struct wl_display;
struct wl_proxy;
struct wl_registry;
struct wl_seat;
class QSocketNotifier;

// A connection of our own to the Wayland compositor (Qt's, where Qt runs on Wayland, is never
// touched), read on the GUI thread. It binds the first seat and the wlroots protocols' globals
// the compositor offers; each is null where it does not.
class WaylandClient : public QObject {
    Q_OBJECT
public:
    // The process's one connection, made on first use from the GUI thread; null outside a
    // Wayland session or when the compositor cannot be reached.
    static WaylandClient* instance();
    // A Wayland session: WAYLAND_DISPLAY, or XDG_SESSION_TYPE=wayland.
    static bool isWaylandSession();

    ~WaylandClient() override;

    wl_display* display() const { return m_display; }
    wl_seat* seat() const { return m_seat; }
    wl_proxy* virtualKeyboardManager() const { return m_virtualKeyboardManager; }
    wl_proxy* dataControlManager() const { return m_dataControlManager; }
    QString compositorGlobals() const;

    // Sends what was asked; safe from any thread.
    void flush();
    // Until the compositor has answered everything sent so far (blocking; GUI thread).
    bool roundtrip();

    // The registry's listener.
    static void global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version);
    static void globalRemove(void* data, wl_registry* registry, uint32_t name);

private:
    explicit WaylandClient(wl_display* display);
    void readEvents();

    wl_display* m_display = nullptr;
    wl_registry* m_registry = nullptr;
    wl_seat* m_seat = nullptr;
    wl_proxy* m_virtualKeyboardManager = nullptr;
    wl_proxy* m_dataControlManager = nullptr;
    QStringList m_globals;
    std::unique_ptr<QSocketNotifier> m_notifier;
    bool m_failed = false;
};
