#include "OverlayTestWindows.h"

#include <QDebug>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

OverlayTestWindowControllerBase::OverlayTestWindowControllerBase(QString title, QString objectName)
    : m_title(std::move(title)), m_objectName(std::move(objectName))
{
}

void OverlayTestWindowControllerBase::show()
{
    if (!m_window) {
        auto* w = new QWidget;
        w->setObjectName(m_objectName);
        w->setWindowTitle(m_title);
        auto* layout = new QVBoxLayout(w);
        layout->addWidget(new QLabel(m_title, w));
        w->resize(480, 360);
        m_window = w;
        qInfo().noquote() << "[Debug]" << m_title << "window created (placeholder)";
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

OverlayTestWindowController::OverlayTestWindowController()
    : OverlayTestWindowControllerBase(QStringLiteral("Overlay Animation Test"), QStringLiteral("OverlayTestWindow"))
{
}

OverlayTestWindowController& OverlayTestWindowController::shared()
{
    static OverlayTestWindowController* instance = new OverlayTestWindowController;
    return *instance;
}

OverlaySizeTestWindowController::OverlaySizeTestWindowController()
    : OverlayTestWindowControllerBase(QStringLiteral("Overlay Size Test"), QStringLiteral("OverlaySizeTestWindow"))
{
}

OverlaySizeTestWindowController& OverlaySizeTestWindowController::shared()
{
    static OverlaySizeTestWindowController* instance = new OverlaySizeTestWindowController;
    return *instance;
}
