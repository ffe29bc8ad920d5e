#pragma once

#include "platform/FrontmostApplication.h"

#include <QHash>

// setCurrent() emits activated() like a switch.
class FakeFrontmostApplication : public FrontmostApplication {
    Q_OBJECT
public:
    using FrontmostApplication::FrontmostApplication;
    std::optional<RunningApplication> current() const override { return m_current; }
    void setCurrent(const std::optional<RunningApplication>& app)
    {
        m_current = app;
        if (app)
            Q_EMIT activated(*app);
    }
    // Found by pid; not in front, nothing emitted.
    void addRunning(const RunningApplication& app) { m_running.insert(app.pid, app); }
    std::optional<RunningApplication> runningApplication(qint64 pid, const QString& accessibleName = {}) const override
    {
        if (auto it = m_running.constFind(pid); it != m_running.constEnd())
            return *it;
        return FrontmostApplication::runningApplication(pid, accessibleName);
    }

private:
    std::optional<RunningApplication> m_current;
    QHash<qint64, RunningApplication> m_running;
};
