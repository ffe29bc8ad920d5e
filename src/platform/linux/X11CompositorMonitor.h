#pragma once

#include "platform/CompositorMonitor.h"

class QSocketNotifier;

// Watches the _NET_WM_CM_S<screen> selection on a display connection of its own through XFixes
// selection events, so a compositor starting or stopping is seen at once.
class X11CompositorMonitor : public CompositorMonitor {
    Q_OBJECT
public:
    explicit X11CompositorMonitor(QObject* parent = nullptr);
    ~X11CompositorMonitor() override;

    bool isCompositing() const override { return m_compositing; }
    // False when the display or the XFixes extension is missing (then compositing is reported).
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
