#pragma once

#include "platform/CompositorMonitor.h"

class QSocketNotifier;

// XFixes selection events on _NET_WM_CM_S<screen>, so a compositor starting or stopping is seen at once.
class X11CompositorMonitor : public CompositorMonitor {
    Q_OBJECT
public:
    explicit X11CompositorMonitor(QObject* parent = nullptr);
    ~X11CompositorMonitor() override;

    bool isCompositing() const override { return m_compositing; }
    // False without the display or XFixes (compositing is then reported).
    bool isWatching() const { return m_notifier != nullptr; }

private:
    void readEvents();
    bool ownerPresent() const;

    void* m_display = nullptr;  // Display*
    unsigned long m_selection = 0;
    int m_fixesEventBase = 0;
    QSocketNotifier* m_notifier = nullptr;
    bool m_compositing = true;
};
