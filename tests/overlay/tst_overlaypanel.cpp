#include "TestEnv.h"

#include "overlay/OverlayStateManager.h"
#include "overlay/OverlayView.h"
#include "overlay/OverlayWindowManager.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTest>

class TestOverlayPanel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void origin_data()
    {
        QTest::addColumn<QRect>("screen");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QSize>("panel");
        QTest::addColumn<QPoint>("origin");
        // A 70 px dock at the bottom of 1440 x 900: the panel's bottom edge 20 px above it.
        QTest::newRow("dock at the bottom") << QRect(0, 0, 1440, 900) << QRect(0, 0, 1440, 830)
                                            << QSize(1440, 100) << QPoint(0, 710);
        QTest::newRow("second screen to the left") << QRect(-1920, 0, 1920, 1080) << QRect(-1920, 0, 1920, 1080)
                                                   << QSize(1440, 100) << QPoint(-1680, 960);
        QTest::newRow("panel narrower than a wider screen") << QRect(0, 0, 2560, 1440) << QRect(0, 30, 2560, 1410)
                                                            << QSize(1440, 100) << QPoint(560, 1320);
    }
    void origin()
    {
        QFETCH(QRect, screen);
        QFETCH(QRect, available);
        QFETCH(QSize, panel);
        QFETCH(QPoint, origin);
        QCOMPARE(OverlayWindowManager::bottomCentreOrigin(screen, available, panel), origin);
    }

    void panelNeverTakesFocusAndLetsClicksThrough()
    {
        TestEnv env;
        OverlayWindowManager manager;
        QVERIFY(!manager.overlayWindow());
        manager.orderFront();  // nothing to show yet: no crash, nothing happens
        manager.setup();
        QWidget* panel = manager.overlayWindow();
        QVERIFY(panel);
        const Qt::WindowFlags flags = panel->windowFlags();
        QVERIFY(flags.testFlag(Qt::Tool));
        QVERIFY(flags.testFlag(Qt::WindowDoesNotAcceptFocus));
        QVERIFY(flags.testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(flags.testFlag(Qt::WindowTransparentForInput));
        QVERIFY(panel->testAttribute(Qt::WA_ShowWithoutActivating));
        QVERIFY(panel->testAttribute(Qt::WA_TransparentForMouseEvents));
        QCOMPARE(panel->width(), QGuiApplication::primaryScreen()->geometry().width());
        QCOMPARE(panel->height(), OverlayWindowManager::kPanelHeight);
        manager.orderFront();
        QVERIFY(manager.isShown());
        manager.orderOut();
        QVERIFY(!manager.isShown());
    }

    void contentViewIsReplaceable()
    {
        OverlayWindowManager manager;
        manager.setContentFactory([](QWidget* parent) {
            auto* label = new QLabel(QStringLiteral("capsule"), parent);
            label->setObjectName(QStringLiteral("capsule"));
            return label;
        });
        manager.setup();
        QVERIFY(manager.overlayWindow()->findChild<QLabel*>(QStringLiteral("capsule")));
        QVERIFY(!manager.overlayWindow()->findChild<OverlayView*>());
    }

    void defaultContentIsTheCapsule()
    {
        TestEnv env;
        OverlayWindowManager manager;
        manager.setup();
        QVERIFY(manager.overlayWindow()->findChild<OverlayView*>());
    }
};

QTEST_MAIN(TestOverlayPanel)
#include "tst_overlaypanel.moc"
