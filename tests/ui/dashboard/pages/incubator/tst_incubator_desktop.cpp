#include "PersonaTestSupport.h"

#include "core/FileLogger.h"
#include "persona/RecoveryManager.h"
#include "ui/dashboard/pages/incubator/DotMatrixView.h"
#include "ui/dashboard/pages/incubator/IncubatorPage.h"
#include "ui/dashboard/pages/incubator/IncubatorViewModel.h"
#include "ui/dashboard/pages/incubator/PixelStyle.h"
#include "ui/dashboard/pages/incubator/ReceiptSlipView.h"
#include "ui/dashboard/pages/incubator/ScreenWidgets.h"

#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QScreen>
#include <QtTest>

#include <array>
#include <memory>

// The persona page's screen on a real X server, read back from the server.
namespace {
constexpr int kWaitMs = 5000;
const QString kExecute = QString::fromLatin1(OrluneAPIClient::kSkillExecutePath);

// The window's pixels under a widget, as the X server holds them.
QImage onScreen(const QWidget* w, QRect part = {})
{
    if (part.isNull())
        part = w->rect();
    const QPoint at = w->mapTo(w->window(), part.topLeft());
    return w->screen()
        ->grabWindow(w->window()->winId(), at.x(), at.y(), part.width(), part.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

QImage painted(QWidget* w)
{
    return w->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Mean of each channel over an image.
std::array<double, 3> meanColour(const QImage& image)
{
    std::array<double, 3> sum{};
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = image.pixel(x, y);
            sum[0] += qRed(c), sum[1] += qGreen(c), sum[2] += qBlue(c);
        }
    for (double& v : sum)
        v /= double(image.width()) * image.height();
    return sum;
}
}  // namespace

class TestIncubatorDesktop : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void windowShowsThePaintedScreen_data();
    void windowShowsThePaintedScreen();
    void aWidgetOverTheScreenStaysOnTop();
    void slipFadesAsAWhole_data();
    void slipFadesAsAWhole();

private:
    std::unique_ptr<IncubatorPage> showPage();
    std::unique_ptr<PersonaFixture> m_fx;
};

void TestIncubatorDesktop::init()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs an X server (scripts/with-desktop)");
    m_fx = std::make_unique<PersonaFixture>();
    QVERIFY(m_fx->start());
    seedProfile(5, 47000, QStringLiteral("报告"));
    m_fx->server->on("POST", kExecute, FakeResponse::json(QJsonObject{{"error", "busy"}}, 500));
}

void TestIncubatorDesktop::cleanup()
{
    m_fx.reset();
}

std::unique_ptr<IncubatorPage> TestIncubatorDesktop::showPage()
{
    auto page = std::make_unique<IncubatorPage>(*m_fx->flows, FileLogger::shared(), m_fx->env->defaults());
    page->resize(760, 700);
    page->show();
    return page;
}

// Whatever the box shows, the window holds the screen as the toolkit paints it: the box's
// border over the picture, the scan lines over both.
void TestIncubatorDesktop::windowShowsThePaintedScreen_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("one line") << QStringLiteral("你好，今天也在观察。") << PixelStyle::green();
    QTest::newRow("two lines") << QStringLiteral(
                                      "A long line that has to wrap onto a second line of the box, "
                                      "and is cut after that second line, however long it is.")
                               << PixelStyle::replyGreen();
    QTest::newRow("no box") << QString() << PixelStyle::green();
}

void TestIncubatorDesktop::windowShowsThePaintedScreen()
{
    QFETCH(QString, text);
    QFETCH(QColor, colour);
    seedProfile(5, 47000);  // no calibration prompt, whose pulse follows the clock
    auto page = showPage();
    QVERIFY(QTest::qWaitForWindowExposed(page.get()));
    page->viewModel().stopIdleTextCycle();  // nor a line typed with its fading cursor
    RPGDialogView::Content c;
    c.text = text;
    c.textColor = colour;
    page->dialog()->setVisible(!text.isNull());
    page->dialog()->setContent(c);
    DotMatrixView* matrix = page->dotMatrix();
    PaintRecorder paints;
    matrix->installEventFilter(&paints);
    QTRY_VERIFY_WITH_TIMEOUT(paints.regions.size() >= 3, kWaitMs);  // frames go on
    matrix->setPaused(true);
    QTRY_COMPARE_WITH_TIMEOUT(onScreen(matrix), painted(matrix), kWaitMs);
}

// A widget over the screen is never painted over by the screen's frames.
void TestIncubatorDesktop::aWidgetOverTheScreenStaysOnTop()
{
    auto page = showPage();
    QVERIFY(QTest::qWaitForWindowExposed(page.get()));
    DotMatrixView* matrix = page->dotMatrix();
    auto* cover = new QWidget(matrix->parentWidget());
    cover->setAutoFillBackground(true);
    QPalette pal = cover->palette();
    pal.setColor(QPalette::Window, Qt::red);
    cover->setPalette(pal);
    cover->setGeometry(40, 60, 60, 30);
    cover->show();
    cover->raise();
    PaintRecorder paints;
    matrix->installEventFilter(&paints);
    QTRY_VERIFY_WITH_TIMEOUT(paints.regions.size() >= 3, kWaitMs);
    const QImage covered = onScreen(cover);
    QCOMPARE(covered.pixel(covered.width() / 2, covered.height() / 2), QColor(Qt::red).rgb());
}

// Half way through its fade in or out, the whole slip (black inside, text and border) lies half
// over the picture on the window, not just its border.
void TestIncubatorDesktop::slipFadesAsAWhole_data()
{
    QTest::addColumn<bool>("leaving");
    QTest::newRow("coming in") << false;
    QTest::newRow("leaving") << true;
}

void TestIncubatorDesktop::slipFadesAsAWhole()
{
    QFETCH(bool, leaving);
    seedProfile(5, 47000);  // no prompt: nothing on the screen changes but the slip
    auto page = showPage();
    QVERIFY(QTest::qWaitForWindowExposed(page.get()));
    page->viewModel().stopIdleTextCycle();
    page->dialog()->hide();
    DotMatrixView* matrix = page->dotMatrix();
    QTRY_VERIFY_WITH_TIMEOUT(matrix->bootComplete(), kWaitMs);  // lit cells behind the slip
    matrix->setPaused(true);
    PaintRecorder screenPaints;
    matrix->installEventFilter(&screenPaints);
    matrix->update();
    QTRY_VERIFY(!screenPaints.regions.isEmpty());
    QCoreApplication::processEvents();
    // Inside the slip's border: its fill and text.
    const QRect inside =
        QRect(12, 20, IncubatorPage::screenWidth - 24, IncubatorPage::screenHeight - 40).adjusted(6, 6, -6, -6);
    const QImage behind = onScreen(matrix, inside);

    CalibrationFlowState flow;
    flow.phase = CalibrationPhase::challenging;
    flow.challenge = LocalCalibrationChallenge{QStringLiteral("周末的早晨，你会怎么度过？"),
                                               {QStringLiteral("宅家看书"), QStringLiteral("约朋友出门")},
                                               QStringLiteral("神")};
    flow.updatedAt = QDateTime::currentDateTimeUtc();
    RecoveryManager().saveCalibrationFlowState(flow);
    page->viewModel().checkAndRecover();
    QTRY_VERIFY_WITH_TIMEOUT(page->slip(), kWaitMs);
    QPointer<ReceiptSlipView> slip = page->slip();
    PaintRecorder paints;
    slip->installEventFilter(&paints);
    auto inPlace = [&] {  // the fade done and the slip drawn as it stays
        QTRY_VERIFY_WITH_TIMEOUT(!slip->graphicsEffect(), kWaitMs);
        const qsizetype seen = paints.regions.size();
        slip->update();
        QTRY_VERIFY(paints.regions.size() > seen);
        QCoreApplication::processEvents();
    };
    QImage shown;
    if (leaving) {
        inPlace();
        shown = onScreen(matrix, inside);
        page->viewModel().dismissReceiptSlip();
        QVERIFY(!page->slip() && slip);
    }
    // Half way through the fade, held there.
    QPropertyAnimation* fade = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT(
        (fade = slip->findChild<QPropertyAnimation*>()) && fade->state() == QAbstractAnimation::Running, kWaitMs);
    fade->pause();
    const qsizetype seen = paints.regions.size();
    fade->setCurrentTime(IncubatorPage::fadeMs / 2);
    matrix->update();  // and a frame of the picture below, as the screen draws them
    const double opacity = static_cast<QGraphicsOpacityEffect*>(slip->graphicsEffect())->opacity();
    QVERIFY2(opacity > 0.3 && opacity < 0.7, qPrintable(QString::number(opacity)));
    QTRY_VERIFY(paints.regions.size() > seen);
    QCoreApplication::processEvents();
    const QImage half = onScreen(matrix, inside);
    fade->resume();
    if (!leaving) {
        inPlace();
        shown = onScreen(matrix, inside);
    }
    if (QTest::currentTestFailed())
        return;
    const auto before = meanColour(behind), after = meanColour(shown), mid = meanColour(half);
    QVERIFY2(after[1] + 10 < before[1], "the slip's black hides the lit cells behind it");
    // The window shows the slip blended over the picture at that opacity, inside and all.
    for (int c = 0; c < 3; ++c) {
        const double expected = before[c] * (1 - opacity) + after[c] * opacity;
        QVERIFY2(std::abs(mid[c] - expected) < 3,
                 qPrintable(QStringLiteral("channel %1: %2 on the window, %3 expected (%4 behind, %5 shown)")
                                .arg(c)
                                .arg(mid[c])
                                .arg(expected)
                                .arg(before[c])
                                .arg(after[c])));
    }
}

QTEST_MAIN(TestIncubatorDesktop)
#include "tst_incubator_desktop.moc"
