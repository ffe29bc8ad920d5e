#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

// The two developer windows of the overlay (animation and size). Each controller builds its
// window with its view on first use and keeps both while it lives; closing the window only
// hides it, so show() brings it back as it was left.
class OverlayTestWindowControllerBase : public QObject {
    Q_OBJECT
public:
    // Brings the window to the front and activates the application.
    void show();
    QWidget* window();

protected:
    OverlayTestWindowControllerBase(QString title, QSize size, std::function<QWidget*()> makeView);
    ~OverlayTestWindowControllerBase() override;

private:
    QString m_title;
    QSize m_size;
    std::function<QWidget*()> m_makeView;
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
