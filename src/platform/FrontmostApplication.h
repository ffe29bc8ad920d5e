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
    QString bundleId;  // application id as above; empty when unknown
    QString localizedName;  // display name; empty when unknown
    QString windowClass;  // WM_CLASS class, e.g. for telling terminals apart
    qint64 pid = 0;
    quint64 windowId = 0;  // the active top-level window (X11 window id)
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
    // The running application of process `pid` (another than the one in front, say the owner
    // of a focused element): described from one of its top-level windows, else from
    // `accessibleName`, the name it gives itself on the accessibility bus, matched to a desktop
    // entry (the name itself when none matches). nullopt when neither is there. May be called
    // from any thread. The default knows only the application in front.
    virtual std::optional<RunningApplication> runningApplication(qint64 pid, const QString& accessibleName = {}) const
    {
        Q_UNUSED(accessibleName);
        std::optional<RunningApplication> front = current();
        if (pid != 0 && front && front->pid == pid)
            return front;
        return std::nullopt;
    }

Q_SIGNALS:
    // Another application came to the front.
    void activated(const RunningApplication& app);
};
