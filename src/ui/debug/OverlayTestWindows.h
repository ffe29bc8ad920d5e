#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <QWidget>

// The two developer test windows of the overlay (animation and size). Each controller makes
// its window on first use; show() brings it to the front. Plain windows in this build.
class OverlayTestWindowControllerBase : public QObject {
    Q_OBJECT
public:
    void show();
    QWidget* window() const { return m_window; }

protected:
    OverlayTestWindowControllerBase(QString title, QString objectName);

private:
    QString m_title;
    QString m_objectName;
    QPointer<QWidget> m_window;
};

class OverlayTestWindowController : public OverlayTestWindowControllerBase {
    Q_OBJECT
public:
    static OverlayTestWindowController& shared();

private:
    OverlayTestWindowController();
};

class OverlaySizeTestWindowController : public OverlayTestWindowControllerBase {
    Q_OBJECT
public:
    static OverlaySizeTestWindowController& shared();

private:
    OverlaySizeTestWindowController();
};
