#include "TestEnv.h"

#include "core/SharedInstance.h"
#include "overlay/FloatingResultCardController.h"
#include "overlay/FloatingResultCardView.h"
#include "overlay/OverlayStateManager.h"
#include "overlay/OverlayView.h"
#include "overlay/OverlayWindowManager.h"
#include "overlay/OverlayWindowShape.h"
#include "platform/ColorSchemeSetting.h"
#include "platform/CompositorMonitor.h"
#include "platform/fake/FakePasteboard.h"

#include <QApplication>
#include <QLineEdit>
#include <QPalette>
#include <QProcess>
#include <QScreen>
#include <QPushButton>
#include <QStandardPaths>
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

        OverlayWindowManager manager(CompositorMonitor::shared(), OverlayStateManager::shared());
        manager.setup();
        manager.orderFront();
        QTRY_VERIFY(manager.overlayWindow()->isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(manager.overlayWindow()));
        QTest::qWait(200);  // give the window manager time to (wrongly) activate it
        QCOMPARE(QApplication::activeWindow(), static_cast<QWidget*>(&field));
        QVERIFY(field.hasFocus());
        manager.orderOut();
    }

    // A real pointer click on the capsule reaches the window underneath, and neither the overlay
    // nor a result card (clicked too) takes the active window from the field.
    void clicksPassThroughTheCapsuleAndCardsKeepTheFocus()
    {
        ORLUNE_REQUIRE_DESKTOP();
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            QSKIP("needs xdotool for real pointer clicks");
        TestEnv env;
        FakePasteboard pasteboard;

        OverlayStateManager state;
        ScopedShared<OverlayStateManager> stateShared(state);
        OverlayWindowManager manager(CompositorMonitor::shared(), OverlayStateManager::shared());
        manager.setup();
        QWidget* panel = manager.overlayWindow();
        auto* view = panel->findChild<OverlayView*>();
        QVERIFY(view);

        // A button exactly under the capsule.
        QPushButton under(QStringLiteral("under the overlay"));
        under.setWindowFlag(Qt::FramelessWindowHint);
        int clicks = 0;
        connect(&under, &QPushButton::clicked, this, [&clicks] { ++clicks; });
        QLineEdit field;
        field.setWindowTitle(QStringLiteral("overlay focus probe 2"));
        field.resize(300, 40);
        field.move(20, 20);
        field.show();
        field.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&field));

        manager.orderFront();
        state.setRecording(std::nullopt);
        QTRY_VERIFY(state.phase().has_value());
        QTRY_VERIFY(panel->isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(panel));
        const QRect capsule = view->capsuleRect().toRect().translated(view->mapToGlobal(QPoint(0, 0)));
        under.setGeometry(capsule.adjusted(-10, -10, 10, 10));
        under.show();
        QVERIFY(QTest::qWaitForWindowExposed(&under));
        panel->raise();
        field.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&field));

        FloatingResultCardController cards(ColorSchemeSetting::shared(), CompositorMonitor::shared(), pasteboard);
        SkillModel skill;
        skill.name = QStringLiteral("Explain");
        skill.icon = QStringLiteral("💡");
        const QUuid id = cards.show(skill, QStringLiteral("what"), QStringLiteral("an answer"), QString());
        QWidget* card = cards.cardWindow(id);
        QVERIFY(QTest::qWaitForWindowExposed(card));
        QCOMPARE(QApplication::activeWindow(), static_cast<QWidget*>(&field));

        const auto click = [](const QPoint& p) {
            return QProcess::execute(QStringLiteral("xdotool"),
                                     {QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y()),
                                      QStringLiteral("click"), QStringLiteral("1")});
        };
        QCOMPARE(click(capsule.center()), 0);
        QTRY_COMPARE(clicks, 1);

        // Copy on the card works with a real click and leaves the field active.
        field.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&field));
        QWidget* copy = card->findChild<FloatingResultCardView*>()->copyButton();
        QCOMPARE(click(copy->mapToGlobal(copy->rect().center())), 0);
        QTRY_COMPARE(cards.cardCount(), 0);
        QCOMPARE(pasteboard.items().size(), 1);
        QCOMPARE(QApplication::activeWindow(), static_cast<QWidget*>(&field));

        manager.orderOut();
    }

    // What really reaches the screen, read back from the root window over a magenta backdrop:
    // without a compositor only the capsule and the card are on screen (no black band, no black
    // corners); with one (xcompmgr started here) the panel and the card blend with what is
    // behind them, shadow included; the shape switches as the compositor starts and stops.
    void onlyTheCapsuleAndTheCardReachTheScreen()
    {
        ORLUNE_REQUIRE_DESKTOP();
        const QString xcompmgr = QStandardPaths::findExecutable(QStringLiteral("xcompmgr"));
        if (xcompmgr.isEmpty())
            QSKIP("needs xcompmgr (scripts/install-deps)");
        TestEnv env;
        CompositorMonitor& compositor = CompositorMonitor::shared();
        QVERIFY2(!compositor.isCompositing(), "the desktop session runs without a compositor");

        const QColor magenta(255, 0, 255);
        QWidget backdrop(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnBottomHint);
        QPalette palette = backdrop.palette();
        palette.setColor(QPalette::Window, magenta);
        backdrop.setPalette(palette);
        backdrop.setAutoFillBackground(true);
        backdrop.setGeometry(QGuiApplication::primaryScreen()->geometry());
        backdrop.show();
        QVERIFY(QTest::qWaitForWindowExposed(&backdrop));

        OverlayStateManager state;
        ScopedShared<OverlayStateManager> stateShared(state);
        OverlayWindowManager manager(CompositorMonitor::shared(), OverlayStateManager::shared());
        manager.setup();
        QWidget* panel = manager.overlayWindow();
        auto* view = panel->findChild<OverlayView*>();
        manager.orderFront();
        state.setRecording(std::nullopt);
        QTRY_VERIFY(state.phase().has_value());
        QTRY_VERIFY(panel->isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(panel));
        FakePasteboard pasteboard;
        FloatingResultCardController cards(ColorSchemeSetting::shared(), CompositorMonitor::shared(), pasteboard);
        SkillModel skill;
        skill.name = QStringLiteral("Explain");
        skill.icon = QStringLiteral("💡");
        const QUuid id = cards.show(skill, QStringLiteral("what"), QStringLiteral("an answer"), QString());
        QVERIFY(QTest::qWaitForWindowExposed(cards.cardWindow(id)));

        const QRect capsule = view->capsuleRect().toRect().translated(view->mapToGlobal(QPoint(0, 0)));
        const QRect panelRect = panel->geometry();
        const QRect card = cards.cardFrame(id);
        const QPoint besideCapsule(panelRect.left() + 30, capsule.center().y());
        const QPoint belowCard(card.center().x(), card.bottom() + 5);
        const QPoint cardCorner = card.topLeft();
        const auto pixel = [](const QPoint& p) {
            return QGuiApplication::primaryScreen()->grabWindow(0, p.x(), p.y(), 1, 1).toImage().pixelColor(0, 0);
        };
        const auto isMagenta = [&](const QPoint& p) { return pixel(p) == magenta; };
        const auto isDark = [&](const QPoint& p) {
            const QColor c = pixel(p);
            return c.red() < 110 && c.green() < 110 && c.blue() < 110;
        };
        const auto shadowed = [&](const QPoint& p) {
            const QColor c = pixel(p);  // magenta darkened, never black
            return c.red() < 250 && c.red() > 150 && c.green() < 10 && c.blue() > 150;
        };

        // No compositor: shaped windows, nothing black around them.
        QVERIFY(manager.windowShape()->isShaped());
        QTRY_VERIFY2(isMagenta(besideCapsule), qPrintable(pixel(besideCapsule).name()));
        QVERIFY(isDark(capsule.center()));
        // On a loaded machine the card's shape can reach the server a moment after it is exposed.
        QTRY_VERIFY2(isMagenta(belowCard), qPrintable(pixel(belowCard).name()));
        QTRY_VERIFY2(isMagenta(cardCorner), qPrintable(pixel(cardCorner).name()));
        QVERIFY(!isMagenta(card.center()));

        // A compositor starts: the masks go and the windows blend with the backdrop.
        QProcess comp;
        comp.start(xcompmgr, {});
        QVERIFY(comp.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(compositor.isCompositing(), 10000);
        QVERIFY(!manager.windowShape()->isShaped());
        QVERIFY(panel->mask().isEmpty());
        QTRY_VERIFY2_WITH_TIMEOUT(shadowed(belowCard), qPrintable(pixel(belowCard).name()), 10000);
        QTRY_VERIFY2(isMagenta(besideCapsule), qPrintable(pixel(besideCapsule).name()));
        QVERIFY(isDark(capsule.center()));

        // It stops: back to the shapes.
        comp.terminate();
        QVERIFY(comp.waitForFinished(5000));
        QTRY_VERIFY_WITH_TIMEOUT(!compositor.isCompositing(), 10000);
        QVERIFY(manager.windowShape()->isShaped());
        QTRY_VERIFY2(isMagenta(belowCard), qPrintable(pixel(belowCard).name()));
        QTRY_VERIFY2(isMagenta(besideCapsule), qPrintable(pixel(besideCapsule).name()));

        cards.dismissAll();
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
