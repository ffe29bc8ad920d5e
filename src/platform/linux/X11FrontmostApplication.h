#pragma once

#include "platform/DesktopEntries.h"
#include "platform/FrontmostApplication.h"

#include <QDateTime>
#include <QHash>
#include <QMutex>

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

    // From the XDG application folders.
    std::optional<DesktopEntry> desktopEntryForClass(const QString& windowClass, const QString& instance) const;

private:
    void readEvents();
    void rebuildDesktopIndex() const;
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

    mutable QMutex m_indexMutex;
    mutable QHash<QString, DesktopEntry> m_byWmClass;  // lower-cased StartupWMClass
    mutable QHash<QString, DesktopEntry> m_byId;  // lower-cased id
    mutable QDateTime m_indexBuilt;
};
