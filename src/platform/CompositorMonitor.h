#pragma once

#include <QObject>

// Without a compositing manager (plain window managers, many remote desktops) transparent pixels
// show as black, so floating windows shape themselves instead.
class CompositorMonitor : public QObject {
    Q_OBJECT
public:
    // X11: watches the _NET_WM_CM_S<screen> owner. Reports compositing where the system always
    // composites or has no display.
    static CompositorMonitor& shared();

    using QObject::QObject;
    virtual bool isCompositing() const = 0;

Q_SIGNALS:
    void compositingChanged(bool compositing);
};
