#include "TestEnv.h"

#include "overlay/OverlayWindowManager.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

// On a real X server with a window manager: showing the overlay leaves the keyboard focus where
// it was, and the panel never becomes the active window.
class TestOverlayPanelDesktop : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void showingThePanelKeepsTheFocusedWindow()
    {
        ORLUNE_REQUIRE_DESKTOP();
        QLineEdit field;
        field.setWindowTitle(QStringLiteral("overlay focus probe"));
        field.resize(300, 40);
        field.show();
        field.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&field));

        OverlayWindowManager manager;
        manager.setup();
        manager.orderFront();
        QVERIFY(QTest::qWaitForWindowExposed(manager.overlayWindow()));
        QTest::qWait(200);  // give the window manager time to (wrongly) activate it
        QCOMPARE(QApplication::activeWindow(), static_cast<QWidget*>(&field));
        QVERIFY(field.hasFocus());
        manager.orderOut();
    }
};

int main(int argc, char** argv)
{
    // Outside the desktop session the test skips; it must still start without a display.
    if (!TestEnv::hasDesktop())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TestOverlayPanelDesktop test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_overlaypanel_desktop.moc"
