#include "DashboardWindowController.h"

#include <QDebug>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

DashboardWindowController& DashboardWindowController::shared()
{
    static DashboardWindowController* instance = new DashboardWindowController;
    return *instance;
}

void DashboardWindowController::show()
{
    if (!m_window) {
        auto* w = new QWidget;
        w->setObjectName(QStringLiteral("DashboardWindow"));
        w->setWindowTitle(QStringLiteral("ORLUNE"));
        w->setAttribute(Qt::WA_DeleteOnClose, false);
        auto* layout = new QVBoxLayout(w);
        layout->addWidget(new QLabel(QStringLiteral("ORLUNE"), w));
        w->resize(900, 600);
        m_window = w;
        qInfo().noquote() << "[Dashboard] Window created (placeholder until the dashboard is built)";
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    ++m_showCount;
    Q_EMIT shown();
}
