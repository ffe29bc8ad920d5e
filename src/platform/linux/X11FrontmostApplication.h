#pragma once

#include "platform/DesktopEntries.h"
#include "platform/FrontmostApplication.h"

#include <QDateTime>
#include <QHash>
#include <QMutex>

class QSocketNotifier;

// _NET_ACTIVE_WINDOW on a display connection of its own; the application id is the window's
// desktop-entry id (from the window's own hints or a desktop entry whose StartupWMClass or file
// name matches WM_CLASS), else the WM_CLASS class. current() may be called from any thread.
class X11FrontmostApplication : public FrontmostApplication {
    Q_OBJECT
public:
    explicit X11FrontmostApplication(QObject* parent = nullptr);
    ~X11FrontmostApplication() override;

    std::optional<RunningApplication> current() const override;
    std::optional<RunningApplication> runningApplication(qint64 pid, const QString& accessibleName = {}) const override;

    // Desktop entry for a window class, from the XDG application folders.
    std::optional<DesktopEntry> desktopEntryForClass(const QString& windowClass, const QString& instance) const;

private:
    void readEvents();
    void rebuildDesktopIndex() const;
    // What a top-level window says of itself; read with m_mutex held and X errors ignored.
    struct WindowFacts {
        RunningApplication app;  // window id, class, pid and the id the window gives itself
        QString instance;  // WM_CLASS instance name
    };
    WindowFacts windowFactsLocked(unsigned long window) const;
    // The facts completed from the desktop entries (no X call; m_mutex not held).
    RunningApplication describe(const WindowFacts& facts) const;

    mutable QMutex m_mutex;
    void* m_display = nullptr;  // Display*
    QSocketNotifier* m_notifier = nullptr;
    std::optional<RunningApplication> m_last;

    mutable QMutex m_indexMutex;
    mutable QHash<QString, DesktopEntry> m_byWmClass;  // lower-cased StartupWMClass
    mutable QHash<QString, DesktopEntry> m_byId;  // lower-cased id
    mutable QDateTime m_indexBuilt;
};
