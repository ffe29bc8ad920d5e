#pragma once

#include <QObject>
#include <QPointer>

#include <QWidget>

// The dashboard window: made on the first show(), brought to the front on every show().
// This build shows a plain window until the dashboard itself is built.
class DashboardWindowController : public QObject {
    Q_OBJECT
public:
    static DashboardWindowController& shared();

    void show();
    QWidget* window() const { return m_window; }
    int showCount() const { return m_showCount; }

Q_SIGNALS:
    void shown();

private:
    using QObject::QObject;
    QPointer<QWidget> m_window;
    int m_showCount = 0;
};
