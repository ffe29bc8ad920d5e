// The floor the process is measured against: a bare Qt tray program (application object, tray
// icon with the same image, a menu) whose first menu row opens a plain 1000 x 700 window, centred
// the way the dashboard centres itself. Nothing else: what the real process costs beyond this is
// what its own start-up, dashboard and services cost.
//
//   floor_tray        (bench_process starts it; it runs until SIGTERM)
#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QPixmap>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QWidget>

#include <csignal>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    std::signal(SIGTERM, [](int) { std::_Exit(0); });

    QSystemTrayIcon tray;
    const QImage image(QStringLiteral(":/MenuBarIcon.png"));
    QIcon icon(QPixmap::fromImage(image.scaled(36, 36, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    icon.setIsMask(true);
    tray.setIcon(icon);

    QMenu menu;
    QWidget* window = nullptr;
    QAction* open = menu.addAction(QStringLiteral("Window"));
    QObject::connect(open, &QAction::triggered, [&window] {
        if (!window) {
            window = new QWidget;
            window->setWindowTitle(QStringLiteral("floor"));
            window->setFixedSize(1000, 700);
        }
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            window->move(area.x() + (area.width() - 1000) / 2, area.y() + (area.height() - 700) / 2);
        }
        window->show();
        window->raise();
        window->activateWindow();
    });
    menu.addAction(QStringLiteral("Quit"), &app, &QCoreApplication::quit);
    tray.setContextMenu(&menu);
    QObject::connect(&tray, &QSystemTrayIcon::activated, [&menu](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            menu.popup(QCursor::pos());
    });
    tray.show();
    return app.exec();
}
