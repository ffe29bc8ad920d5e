#pragma once

#include "platform/DesktopEntries.h"
#include "platform/FrontmostApplication.h"

#include <QMutex>

#include <memory>

class QFileSystemWatcher;
class QSocketNotifier;
class QTimer;

// _NET_ACTIVE_WINDOW on its own connection; entries match the window's hints, or StartupWMClass or
// file name against WM_CLASS. current() is thread-safe.
class X11FrontmostApplication : public FrontmostApplication {
    Q_OBJECT
public:
    explicit X11FrontmostApplication(QObject* parent = nullptr);
    ~X11FrontmostApplication() override;

    std::optional<RunningApplication> current() const override;
    std::optional<RunningApplication> runningApplication(qint64 pid, const QString& accessibleName = {}) const override;

    // From the XDG application folders. The index of every installed entry is built on a thread
    // of its own and again when the folders change; until the first build is in, a lookup waits
    // for it briefly (the GUI thread less), then finds only an entry whose file is named for the
    // class or instance. Never waits on a rebuild: a miss answers at once.
    std::optional<DesktopEntry> desktopEntryForClass(const QString& windowClass, const QString& instance) const;

private:
    struct DesktopIndex;
    void watchApplicationFolders();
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
    QFileSystemWatcher* m_appFolders = nullptr;
    QTimer* m_refresh = nullptr;
    std::optional<RunningApplication> m_last;

    // Shared with the build in flight, which the destructor joins.
    std::shared_ptr<DesktopIndex> m_index;
};
