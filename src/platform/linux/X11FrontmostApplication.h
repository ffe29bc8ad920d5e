#pragma once

#include "platform/DesktopEntries.h"
#include "platform/FrontmostApplication.h"

#include <QMutex>

#include <memory>

class QSocketNotifier;

// _NET_ACTIVE_WINDOW on its own connection; entries match the window's hints, or StartupWMClass or
// file name against WM_CLASS. current() is thread-safe.
class X11FrontmostApplication : public FrontmostApplication {
    Q_OBJECT
public:
    explicit X11FrontmostApplication(QObject* parent = nullptr);
    ~X11FrontmostApplication() override;

    std::optional<RunningApplication> current() const override;
    std::optional<RunningApplication> runningApplication(qint64 pid, const QString& accessibleName = {}) const override;

    // From the XDG application folders. The index of every installed entry is built on a pool
    // thread of QThreadPool::globalInstance(), never on the GUI thread: there, until it is ready,
    // only an entry whose file is named for the class or instance is found; other threads wait
    // for it.
    std::optional<DesktopEntry> desktopEntryForClass(const QString& windowClass, const QString& instance) const;

private:
    struct DesktopIndex;
    void readEvents();
    // Read with m_mutex held and X errors ignored.
    struct WindowFacts {
        RunningApplication app;  // including the id the window gives itself
        QString instance;  // WM_CLASS instance name
    };
    WindowFacts windowFactsLocked(unsigned long window) const;
    // No X call; m_mutex not held.
    RunningApplication describe(const WindowFacts& facts) const;

    mutable QMutex m_mutex;
    void* m_display = nullptr;  // Display*
    QSocketNotifier* m_notifier = nullptr;
    std::optional<RunningApplication> m_last;

    // Shared with the build in flight, which may outlive this object.
    std::shared_ptr<DesktopIndex> m_index;
};
