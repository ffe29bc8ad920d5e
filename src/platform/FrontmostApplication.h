#pragma once

#include <QObject>
#include <QString>

#include <optional>

// The app id ("bundle id") is the window's desktop-entry id ("org.gnome.TextEditor"), else the
// WM_CLASS class.
struct RunningApplication {
    QString bundleId;
    QString localizedName;
    QString windowClass;  // tells terminals apart
    qint64 pid = 0;
    quint64 windowId = 0;  // X11 window id
    bool operator==(const RunningApplication&) const = default;
};

class FrontmostApplication : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual std::optional<RunningApplication> current() const = 0;
    // From one of the process's windows, else its accessibility-bus name. Thread-safe.
    virtual std::optional<RunningApplication> runningApplication(qint64 pid, const QString& accessibleName = {}) const
    {
        Q_UNUSED(accessibleName);
        std::optional<RunningApplication> front = current();
        if (pid != 0 && front && front->pid == pid)
            return front;
        return std::nullopt;
    }

Q_SIGNALS:
    void activated(const RunningApplication& app);
};
