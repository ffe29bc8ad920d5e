#pragma once

#include <QObject>

// Whether a compositing manager blends translucent windows with what lies behind them. Without
// one (plain window managers, many remote desktops) every transparent pixel of a window shows as
// black, so floating windows give themselves a window shape instead.
class CompositorMonitor : public QObject {
    Q_OBJECT
public:
    // The platform's monitor (X11: the owner of the _NET_WM_CM_S<screen> selection); on window
    // systems that always composite, or without a display, it reports compositing. Tests may
    // override it.
    static CompositorMonitor& shared();
    static void setSharedOverride(CompositorMonitor* instance);

    using QObject::QObject;
    virtual bool isCompositing() const = 0;

Q_SIGNALS:
    // A compositing manager started or stopped.
    void compositingChanged(bool compositing);
};
