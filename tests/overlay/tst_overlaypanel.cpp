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

    // After a memo commit the panel stays up while the capsule shows the memo caption, and goes
    // when the capsule clears the phase, unless a newer dictation owns the panel by then.
    void memoPanelGoesWhenTheCapsuleClears_data()
    {
        QTest::addColumn<bool>("stillCurrent");
        QTest::addColumn<bool>("newDictation");
        QTest::addColumn<bool>("shownAfter");
        QTest::newRow("same dictation: ordered out") << true << false << false;
        QTest::newRow("guard says a newer one: kept") << false << false << true;
        QTest::newRow("a new recording phase first: kept") << true << true << true;
    }
    void memoPanelGoesWhenTheCapsuleClears()
    {
        QFETCH(bool, stillCurrent);
        QFETCH(bool, newDictation);
        QFETCH(bool, shownAfter);
        TestEnv env;
        OverlayStateManager state;
        OverlayStateManager::setSharedOverride(&state);
        OverlayWindowManager manager;
        manager.setup();
        manager.orderFront();
        state.setCommitting(OverlayPhase::CommitType::memoSaved);
        manager.orderOutWhenPhaseClears([stillCurrent] { return stillCurrent; });
        QTRY_VERIFY(state.phase().has_value());
        if (newDictation)
            state.setRecording(std::nullopt);
        QTest::qWait(OverlayView::kMemoCommitDelayMs / 2);
        QVERIFY(manager.isShown());  // the caption is still being read
        if (newDictation) {
            QTest::qWait(OverlayView::kMemoCommitDelayMs + OverlayView::kCommitFadeMs);
            QVERIFY(state.phase().has_value());
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(state.phase(), std::optional<OverlayPhase>(), 3000);
        }
        QCOMPARE(manager.isShown(), shownAfter);
        OverlayStateManager::setSharedOverride(nullptr);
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
