#pragma once

#include "platform/FrontmostApplication.h"

// A frontmost application set by the test; setCurrent() emits activated() like a switch.
class FakeFrontmostApplication : public FrontmostApplication {
    Q_OBJECT
public:
    using FrontmostApplication::FrontmostApplication;
    std::optional<RunningApplication> current() const override { return m_current; }
    void setCurrent(const std::optional<RunningApplication>& app) {
        m_current = app;
        if (app) Q_EMIT activated(*app);
    }

private:
    std::optional<RunningApplication> m_current;
};
