#pragma once

#include <QObject>
#include <QString>

#include <optional>

// The application in front, in the role of the platform's frontmost application.
//
// The application id ("bundle id") scheme, used everywhere an application is named (per-app
// polish styles, auto-send list, records, persona corpus): the desktop-entry id when one is
// known for the window (e.g. "org.gnome.TextEditor"), otherwise the WM_CLASS class name.
struct RunningApplication {
    QString bundleId;       // application id as above; empty when unknown
    QString localizedName;  // display name; empty when unknown
    QString windowClass;    // WM_CLASS class, e.g. for telling terminals apart
    qint64 pid = 0;
    quint64 windowId = 0;   // the active top-level window (X11 window id)
    bool operator==(const RunningApplication&) const = default;
};

class FrontmostApplication : public QObject {
    Q_OBJECT
public:
    // The platform's implementation (X11: _NET_ACTIVE_WINDOW + WM_CLASS); tests may override.
    static FrontmostApplication& shared();
    static void setSharedOverride(FrontmostApplication* instance);

    using QObject::QObject;
    // The application in front now, or nullopt when none is known.
    virtual std::optional<RunningApplication> current() const = 0;

Q_SIGNALS:
    // Another application came to the front.
    void activated(const RunningApplication& app);
};
