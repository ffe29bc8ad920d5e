#include "TestEnv.h"

#include "core/SharedInstance.h"
#include "overlay/FontWarmup.h"
#include "overlay/OverlayStateManager.h"
#include "overlay/OverlayView.h"
#include "overlay/OverlayWindowManager.h"
#include "overlay/OverlayWindowShape.h"
#include "platform/fake/FakeCompositorMonitor.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QScopeGuard>
#include <QTest>

// The recogniser's two observed values, set by the test.
class FakeSpeech : public TranscriptSource {
    Q_OBJECT
public:
    QString transcript() const override { return m_transcript; }
    bool isRecording() const override { return m_recording; }
    void say(const QString& text)
    {
        m_transcript = text;
        Q_EMIT transcriptChanged(text);
    }

private:
    QString m_transcript;
    bool m_recording = true;
};

class TestOverlayPanel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The process's first showing waits until a pool thread has filled the font database, and a
    // panel ordered out meanwhile stays hidden; from then on the panel comes up at once. (First
    // here: later tests find the database filled.)
    void firstShowingWaitsForTheFontDatabase()
    {
        TestEnv env;
        OverlayStateManager state;
        ScopedShared<OverlayStateManager> stateShared(state);
        OverlayWindowManager manager(CompositorMonitor::shared(), OverlayStateManager::shared());
        manager.setup();
        QWidget* panel = manager.overlayWindow();
        const bool filledBefore = FontWarmup::isReady();
        manager.orderFront();
        QVERIFY(manager.isShown());
        QCOMPARE(panel->isVisible(), filledBefore);
        manager.orderOut();
        QVERIFY(!manager.isShown());
        QTRY_VERIFY(FontWarmup::isReady());
        QCoreApplication::processEvents();
        QVERIFY(!panel->isVisible());

        manager.orderFront();
        QVERIFY(panel->isVisible());
        state.setRecording(std::nullopt);
        auto* view = panel->findChild<OverlayView*>();
        QTRY_VERIFY(!view->capsuleOutline().isEmpty());
        manager.orderOut();
        QVERIFY(view->capsuleOutline().isEmpty());  // nothing of it on screen
    }

    void origin_data()
    {
        QTest::addColumn<QRect>("screen");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QSize>("panel");
        QTest::addColumn<QPoint>("origin");
        // A 70 px dock at the bottom of 1440 x 900: the panel's bottom edge 20 px above it.
        QTest::newRow("dock at the bottom")
            << QRect(0, 0, 1440, 900) << QRect(0, 0, 1440, 830) << QSize(1440, 100) << QPoint(0, 710);
        QTest::newRow("second screen to the left")
            << QRect(-1920, 0, 1920, 1080) << QRect(-1920, 0, 1920, 1080) << QSize(1440, 100) << QPoint(-1680, 960);
        QTest::newRow("panel narrower than a wider screen")
            << QRect(0, 0, 2560, 1440) << QRect(0, 30, 2560, 1410) << QSize(1440, 100) << QPoint(560, 1320);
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
        OverlayWindowManager manager(CompositorMonitor::shared(), OverlayStateManager::shared());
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
        OverlayWindowManager manager(CompositorMonitor::shared(), OverlayStateManager::shared());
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
        ScopedShared<OverlayStateManager> stateShared(state);
        OverlayWindowManager manager(CompositorMonitor::shared(), OverlayStateManager::shared());
        manager.setup();
        manager.orderFront();
        state.setCommitting(OverlayPhase::CommitType::memoSaved);
        // Seen before the manager's own handler of the same change: the caption is still being
        // read until the capsule clears its phase, however long that takes.
        std::optional<bool> shownAtClear;
        connect(&state, &OverlayStateManager::phaseChanged, &manager, [&](const std::optional<OverlayPhase>& phase) {
            if (!phase && !shownAtClear)
                shownAtClear = manager.isShown();
        });
        manager.orderOutWhenPhaseClears([stillCurrent] { return stillCurrent; });
        QTRY_VERIFY(state.phase().has_value());
        if (newDictation)
            state.setRecording(std::nullopt);
        if (newDictation) {
            QTest::qWait(OverlayView::kMemoCommitDelayMs + OverlayView::kCommitFadeMs);
            QVERIFY(state.phase().has_value());
            QVERIFY(manager.isShown());
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(state.phase(), std::optional<OverlayPhase>(), 3000);
            QCOMPARE(shownAtClear, std::optional<bool>(true));
        }
        QCOMPARE(manager.isShown(), shownAfter);
    }

    // Without a compositor the panel is cut to the capsule as it changes size and fades out; with
    // one the panel keeps its whole rectangle.
    void panelShapeFollowsTheCapsule()
    {
        TestEnv env;
        FakeCompositorMonitor compositor(false);
        OverlayStateManager state;
        ScopedShared<OverlayStateManager> stateShared(state);
        FakeSpeech speech;
        OverlayWindowManager manager(compositor, OverlayStateManager::shared());
        manager.setup(&speech);
        QWidget* panel = manager.overlayWindow();
        auto* view = panel->findChild<OverlayView*>();
        manager.orderFront();
        QTRY_VERIFY(panel->isVisible());
        const auto capsuleInPanel = [&] { return view->capsuleRect().translated(view->pos()).toAlignedRect(); };

        state.setRecording(std::nullopt);
        QTRY_VERIFY(state.phase().has_value());
        QVERIFY(manager.windowShape()->isShaped());
        QRect capsule = capsuleInPanel();
        QVERIFY(panel->mask().boundingRect().width() <= capsule.width());
        QVERIFY(capsule.contains(panel->mask().boundingRect()));
        QVERIFY(panel->mask().contains(capsule.center()));
        QVERIFY(!panel->mask().contains(QPoint(5, panel->height() / 2)));  // the band beside it is cut away

        speech.say(QStringLiteral("a sentence long enough to widen the capsule"));
        QTRY_VERIFY(capsuleInPanel().width() > capsule.width());
        capsule = capsuleInPanel();
        // The shape follows the words with the next frame.
        QTRY_VERIFY(panel->mask().boundingRect().width() > capsule.width() - 4);
        QVERIFY(capsule.contains(panel->mask().boundingRect()));
        state.setCommitting(OverlayPhase::CommitType::textInput);
        // Faded out: nothing of the panel is on screen.
        QTRY_VERIFY_WITH_TIMEOUT(!panel->mask().intersects(panel->rect()), 3000);

        compositor.setCompositing(true);
        QVERIFY(!manager.windowShape()->isShaped());
        QVERIFY(panel->mask().isEmpty());
        state.setRecording(std::nullopt);
        QTRY_VERIFY(view->capsuleOutline().boundingRect().width() > 0);
        QVERIFY(panel->mask().isEmpty());
        compositor.setCompositing(false);
        QVERIFY(panel->mask().contains(capsuleInPanel().center()));
    }

    void defaultContentIsTheCapsule()
    {
        TestEnv env;
        OverlayWindowManager manager(CompositorMonitor::shared(), OverlayStateManager::shared());
        manager.setup();
        QVERIFY(manager.overlayWindow()->findChild<OverlayView*>());
    }
};

QTEST_MAIN(TestOverlayPanel)
#include "tst_overlaypanel.moc"
