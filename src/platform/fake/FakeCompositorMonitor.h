#pragma once

#include "platform/CompositorMonitor.h"

// Tests start and stop it at will.
class FakeCompositorMonitor : public CompositorMonitor {
    Q_OBJECT
public:
    explicit FakeCompositorMonitor(bool compositing = true, QObject* parent = nullptr)
        : CompositorMonitor(parent), m_compositing(compositing)
    {}
    bool isCompositing() const override { return m_compositing; }
    void setCompositing(bool compositing)
    {
        if (compositing == m_compositing)
            return;
        m_compositing = compositing;
        Q_EMIT compositingChanged(compositing);
    }

private:
    bool m_compositing;
};
