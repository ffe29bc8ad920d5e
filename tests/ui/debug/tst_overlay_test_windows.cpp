#include "ui/debug/OverlayAnimationTestView.h"
#include "ui/debug/OverlaySizeTestView.h"
#include "ui/debug/OverlayTestWindows.h"

#include "overlay/GlowRingView.h"
#include "TestEnv.h"
#include "ui/dashboard/components/DS.h"

#include <QApplication>
#include <QGroupBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QLineEdit>
#include <QSlider>
#include <QTest>

// The test windows are the only writers of the overlay's tuning files: what their controls set
// must be exactly what the overlay reads back.
class TestOverlayTestWindows : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void animationSliderEndsLoadBack();
    void animationSlidersReachTheLiveGlow();
    void animationResetIsInMemoryOnly();
    void animationButtons();
    void tintedButtonsFollowALookSwitch_data();
    void tintedButtonsFollowALookSwitch();
    void sizeSliderEndsLoadBack();
    void sizeCapsuleCentredOnItsStage_data();
    void sizeCapsuleCentredOnItsStage();
    void sizeWidthRule_data();
    void sizeWidthRule();
    void sizeResetWritesAtOnce();
    void sizeTextFieldShowsItsText();
    void windowsAreKeptAcrossClose();
    void screenshots();
};

void TestOverlayTestWindows::animationSliderEndsLoadBack()
{
    TestEnv env;
    OverlayAnimationTestView view;
    // Both ends of every slider, moved as a user would (through the slider itself).
    for (bool high : {false, true}) {
        for (QSlider* slider : view.findChildren<QSlider*>())
            slider->setValue(high ? slider->maximum() : slider->minimum());
        view.saveConfig();
        QCOMPARE(OverlayConfig::load(), view.config());
    }
}

void TestOverlayTestWindows::animationSlidersReachTheLiveGlow()
{
    TestEnv env;
    OverlayAnimationTestView view;
    view.setValue("glowRadius", 7);
    view.setValue("orbitEdgeOffset", -10);
    view.setValue("orbitLineLength", 0.05 + 4 * 0.01);
    view.saveConfig();
    const GlowConfig live = GlowConfig::load();
    QCOMPARE(live.glowRadius, 7.0);
    QCOMPARE(live.orbitEdgeOffset, -10.0);
    QCOMPARE(live.orbitLineLength, view.config().orbitLineLength);
}

void TestOverlayTestWindows::animationResetIsInMemoryOnly()
{
    TestEnv env;
    OverlayAnimationTestView view;
    view.setValue("glowRadius", 12);
    view.saveConfig();
    view.resetDefaults();
    QCOMPARE(view.config(), OverlayConfig{});
    QCOMPARE(OverlayConfig::load().glowRadius, 12.0);
    view.loadConfig();
    QCOMPARE(view.config().glowRadius, 12.0);
}

void TestOverlayTestWindows::animationButtons()
{
    TestEnv env;
    OverlayAnimationTestView view;
    view.showRecording();
    QCOMPARE(view.glowMode(), OverlayAnimationTestView::GlowMode::breathing);
    view.setMode(InputMode::translate);
    QCOMPARE(view.modeColor(), QColor(0xAF, 0x52, 0xDE));
    view.triggerCommit();
    QVERIFY(!view.showsGlow());
    // Back at rest with the glow, the breath stopped, the glow mode kept.
    QTRY_VERIFY(view.showsGlow());
    QCOMPARE(view.commitOffset(), 0.0);
    QCOMPARE(view.commitOpacity(), 1.0);
    QCOMPARE(view.breathScale(), 1.0);
    QCOMPARE(view.glowMode(), OverlayAnimationTestView::GlowMode::breathing);
    view.showProcessing();
    QCOMPARE(view.glowMode(), OverlayAnimationTestView::GlowMode::orbiting);
    view.hidePreview();
    QCOMPARE(view.glowMode(), OverlayAnimationTestView::GlowMode::still);
}

void TestOverlayTestWindows::tintedButtonsFollowALookSwitch_data()
{
    QTest::addColumn<bool>("toDark");
    QTest::newRow("light to dark") << true;
    QTest::newRow("dark to light") << false;
}
// The window open while the application palette switches, as it does when the desktop switches
// its look: the tinted buttons take the new face, and their labels read on it.
void TestOverlayTestWindows::tintedButtonsFollowALookSwitch()
{
    QFETCH(bool, toDark);
    TestEnv env;
    const QPalette original = QApplication::palette();
    const auto restore = qScopeGuard([original] { QApplication::setPalette(original); });
    const auto look = [](bool dark) {
        QPalette p;
        const QColor window = dark ? QColor(29, 32, 35) : QColor(250, 250, 248);
        const QColor button = dark ? QColor(55, 60, 65) : QColor(255, 255, 255);
        const QColor text = dark ? QColor(240, 240, 238) : QColor(38, 37, 30);
        p.setColor(QPalette::Window, window);
        p.setColor(QPalette::Base, window);
        p.setColor(QPalette::Button, button);
        p.setColor(QPalette::WindowText, text);
        p.setColor(QPalette::Text, text);
        p.setColor(QPalette::ButtonText, text);
        return p;
    };
    QApplication::setPalette(look(!toDark));
    OverlayAnimationTestView view;
    view.resize(700, 900);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QApplication::setPalette(look(toDark));
    QCoreApplication::processEvents();
    for (const QString& name : {QStringLiteral("处理中"), QStringLiteral("上屏"), QStringLiteral("重置默认")}) {
        QPushButton* button = nullptr;
        for (QPushButton* b : view.findChildren<QPushButton*>())
            if (b->text() == name)
                button = b;
        QVERIFY2(button, qPrintable(name));
        const QImage shot = button->grab().toImage();
        const QColor face(shot.pixel(6, shot.height() / 2));
        QVERIFY2((face.lightnessF() < 0.5) == toDark, qPrintable(name + u' ' + face.name()));
        qreal best = 1;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                best = std::max(best, DS::contrastRatio(QColor(shot.pixel(x, y)), face));
        QVERIFY2(best >= 4.5, qPrintable(QStringLiteral("%1: %2 on %3").arg(name).arg(best).arg(face.name())));
    }
}

void TestOverlayTestWindows::sizeSliderEndsLoadBack()
{
    TestEnv env;
    OverlaySizeTestView view;
    for (bool high : {false, true}) {
        for (QSlider* slider : view.findChildren<QSlider*>())
            slider->setValue(high ? slider->maximum() : slider->minimum());
        view.save();
        QCOMPARE(OverlaySizeConfig::load(), view.config());
    }
    view.setValue("maxCharacters", 57.9);  // an int slider keeps the whole part
    QCOMPARE(view.config().maxCharacters, 57);
}

void TestOverlayTestWindows::sizeCapsuleCentredOnItsStage_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("maxChars");
    QTest::newRow("short") << "你好" << 42;
    QTest::newRow("long, at its maximum") << QString("测试文字").repeated(10) << 42;
    QTest::newRow("wider than the stage") << QString("测试文字").repeated(40) << 200;
}

// The preview capsule is centred on the stage at every width and always whole: for a capsule
// wider than the window's least width the window widens, so no end of it is cut.
void TestOverlayTestWindows::sizeCapsuleCentredOnItsStage()
{
    QFETCH(QString, text);
    QFETCH(int, maxChars);
    TestEnv env;
    OverlaySizeTestView view;
    view.resize(520, 650);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.setValue("maxCharacters", maxChars);
    view.setTestText(text);
    QCoreApplication::processEvents();
    QWidget* capsule = view.previewCapsule();
    QWidget* stage = view.stage();
    QCOMPARE(capsule->width(), int(std::ceil(view.currentWidths().capsule)));
    QCOMPARE(capsule->parentWidget(), stage->parentWidget());
    QTRY_VERIFY(view.width() >= capsule->width() + 2 * OverlaySizeTestView::kStageInset);
    QCoreApplication::processEvents();
    const QRect c = capsule->geometry();
    const QRect s = stage->geometry();
    QVERIFY(s.contains(c));
    QVERIFY2(qAbs((c.left() - s.left()) - (s.right() - c.right())) <= 1,
             qPrintable(
                 QString("capsule %1..%2 on stage %3..%4").arg(c.left()).arg(c.right()).arg(s.left()).arg(s.right())));
    QVERIFY(qAbs(c.center().y() - s.center().y()) <= 1);
    // Resizing the window keeps it centred.
    view.resize(view.width() + 180, 650);
    QCoreApplication::processEvents();
    QVERIFY(qAbs(capsule->geometry().center().x() - stage->geometry().center().x()) <= 1);
}

void TestOverlayTestWindows::sizeWidthRule_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("badge");
    QTest::addColumn<int>("extraPadding");
    QTest::addColumn<int>("maxChars");
    QTest::addColumn<double>("expected");
    // One unit of width per character keeps the sums readable: icon 22 + spacing 10 + 2 * 14.
    QTest::newRow("short text with badge") << "abcde" << true << 12 << 42 << 5.0 + 60 + 70;
    QTest::newRow("empty shows listening, at the minimum") << "" << false << 12 << 42 << 9.0 + 60 + 12;
    QTest::newRow("long text stops at the maximum") << QString(100, 'x') << true << 12 << 42 << 42.0 + 60 + 70;
    QTest::newRow("minimum above maximum: the maximum") << "" << false << 100 << 10 << 10.0 + 60 + 70;
    QTest::newRow("negative character count held at zero") << QString(100, 'x') << false << 0 << -5 << 0.0 + 60 + 70;
}

void TestOverlayTestWindows::sizeWidthRule()
{
    QFETCH(QString, text);
    QFETCH(bool, badge);
    QFETCH(int, extraPadding);
    QFETCH(int, maxChars);
    QFETCH(double, expected);
    OverlaySizeConfig c;
    c.minWidthExtraPadding = extraPadding;
    c.maxCharacters = maxChars;
    const QString listening = "listening";  // 9 units
    const auto w = OverlaySizeTestView::widths(c, text.isEmpty() ? listening : text, listening, badge,
                                               [](const QString& t) { return double(t.size()); });
    QCOMPARE(w.capsule, expected);
}

void TestOverlayTestWindows::sizeResetWritesAtOnce()
{
    TestEnv env;
    OverlaySizeTestView view;
    view.setValue("capsuleHeight", 60);
    view.save();
    view.reset();
    QCOMPARE(OverlaySizeConfig::load(), OverlaySizeConfig{});
    view.reload();
    QCOMPARE(view.config(), OverlaySizeConfig{});
}

// The test text field takes its row beside the label, so the default text shows whole.
void TestOverlayTestWindows::sizeTextFieldShowsItsText()
{
    TestEnv env;
    OverlaySizeTestView view;
    view.resize(520, 650);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QLineEdit* field = nullptr;
    for (QLineEdit* e : view.findChildren<QLineEdit*>())
        if (e->accessibleName() == QLatin1String("Text"))
            field = e;
    QVERIFY(field);
    QTRY_VERIFY(field->isVisible());
    const int needed = field->fontMetrics().horizontalAdvance(field->text()) + 16;
    QVERIFY2(field->width() >= needed, qPrintable(QString("%1 px for %2").arg(field->width()).arg(needed)));
    // To the group's right edge, less its margin.
    auto* group = qobject_cast<QGroupBox*>(field->parentWidget());
    QVERIFY(group);
    const QRect contents = group->contentsRect();
    QVERIFY2(field->geometry().right() >= contents.right() - 20,
             qPrintable(QString("%1 of %2").arg(field->geometry().right()).arg(contents.right())));
}

void TestOverlayTestWindows::windowsAreKeptAcrossClose()
{
    TestEnv env;
    QWidget* first = OverlayTestWindowController::shared().window();
    OverlayTestWindowController::shared().show();
    first->close();
    OverlayTestWindowController::shared().show();
    QCOMPARE(OverlayTestWindowController::shared().window(), first);
    QVERIFY(first->isVisible());
    QCOMPARE(first->windowTitle(), QString("Overlay 动画测试"));
    QCOMPARE(OverlaySizeTestWindowController::shared().window()->windowTitle(), QString("Overlay Size Debug"));
    first->close();
}

// Pictures for a person to look at: ORLUNE_SHOT_DIR=folder.
void TestOverlayTestWindows::screenshots()
{
    const QString dir = qEnvironmentVariable("ORLUNE_SHOT_DIR");
    if (dir.isEmpty())
        QSKIP("set ORLUNE_SHOT_DIR to write the windows' pictures");
    TestEnv env;
    OverlayAnimationTestView animation;
    animation.resize(900, 700);
    animation.show();
    animation.showProcessing();
    QTest::qWait(100);
    QVERIFY(animation.grab().save(dir + "/overlay-animation-orbit.png"));
    animation.showRecording();
    QTest::qWait(400);
    QVERIFY(animation.grab().save(dir + "/overlay-animation-breathing.png"));
    OverlaySizeTestView size;
    size.resize(520, 650);
    size.show();
    QTest::qWait(50);
    QVERIFY(size.grab().save(dir + "/overlay-size.png"));
    size.setTestText(QString("测试文字").repeated(10));
    QTest::qWait(50);
    QVERIFY(size.grab().save(dir + "/overlay-size-long.png"));
}

QTEST_MAIN(TestOverlayTestWindows)
#include "tst_overlay_test_windows.moc"
