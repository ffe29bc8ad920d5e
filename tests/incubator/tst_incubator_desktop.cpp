#include "PersonaTestSupport.h"

#include "ui/dashboard/pages/incubator/DotMatrixView.h"
#include "ui/dashboard/pages/incubator/IncubatorPage.h"
#include "ui/dashboard/pages/incubator/IncubatorViewModel.h"
#include "ui/dashboard/pages/incubator/PixelStyle.h"
#include "ui/dashboard/pages/incubator/ScreenWidgets.h"

#include <QScreen>
#include <QtTest>

#include <memory>

// The persona page's screen on a real X server: frames written straight into the window, and
// what happens when something lies over the screen.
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
}  // namespace

class TestIncubatorDesktop : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void framesGoStraightIntoTheWindow();
    void writtenFramesAreThePaintedScreen_data();
    void writtenFramesAreThePaintedScreen();
    void aWidgetOverTheScreenStaysOnTop();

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
    auto page = std::make_unique<IncubatorPage>();
    page->resize(760, 700);
    page->show();
    return page;
}

// The shown frames reach the window without the toolkit's repaint, and look exactly as the
// toolkit paints the view.
void TestIncubatorDesktop::framesGoStraightIntoTheWindow()
{
    auto page = showPage();
    QVERIFY(QTest::qWaitForWindowExposed(page.get()));
    // A box that stays still (the prompt's blink follows the clock, at whichever moment it is drawn).
    page->viewModel().startCalibration();
    QTRY_COMPARE_WITH_TIMEOUT(page->dialogRow(), IncubatorPage::DialogRow::error, kWaitMs);
    DotMatrixView* matrix = page->dotMatrix();
    const int before = matrix->framesWritten();
    QTRY_VERIFY_WITH_TIMEOUT(matrix->framesWritten() >= before + 3, kWaitMs);

    // With the frames held, the window keeps the last one written.
    matrix->setPaused(true);
    QCOMPARE(matrix->writtenImage().size(), matrix->size());
    QTRY_COMPARE_WITH_TIMEOUT(onScreen(matrix), matrix->writtenImage().convertToFormat(QImage::Format_RGB32), kWaitMs);
    QCOMPARE(painted(matrix), onScreen(matrix));
}

// Whatever the box shows, a frame written straight into the window is the screen the toolkit
// paints: the box's border blended over the picture, the scan lines over both.
void TestIncubatorDesktop::writtenFramesAreThePaintedScreen_data()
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

void TestIncubatorDesktop::writtenFramesAreThePaintedScreen()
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
    const int before = matrix->framesWritten();
    QTRY_VERIFY_WITH_TIMEOUT(matrix->framesWritten() >= before + 3, kWaitMs);
    matrix->setPaused(true);
    QTRY_COMPARE_WITH_TIMEOUT(onScreen(matrix), matrix->writtenImage().convertToFormat(QImage::Format_RGB32), kWaitMs);
    QCOMPARE(painted(matrix), onScreen(matrix));
}

// A widget over the screen (the answer slip, say) is never painted over: frames go through the
// toolkit while it is there, and straight into the window again once it has gone.
void TestIncubatorDesktop::aWidgetOverTheScreenStaysOnTop()
{
    auto page = showPage();
    QVERIFY(QTest::qWaitForWindowExposed(page.get()));
    DotMatrixView* matrix = page->dotMatrix();
    QTRY_VERIFY_WITH_TIMEOUT(matrix->framesWritten() >= 2, kWaitMs);

    auto* cover = new QWidget(matrix->parentWidget());
    cover->setAutoFillBackground(true);
    QPalette pal = cover->palette();
    pal.setColor(QPalette::Window, Qt::red);
    cover->setPalette(pal);
    cover->setGeometry(40, 60, 60, 30);
    cover->show();
    cover->raise();
    const int written = matrix->framesWritten();
    PaintRecorder paints;
    matrix->installEventFilter(&paints);
    QTRY_VERIFY_WITH_TIMEOUT(paints.regions.size() >= 3, kWaitMs);
    QCOMPARE(matrix->framesWritten(), written);
    const QImage covered = onScreen(cover);
    QCOMPARE(covered.pixel(covered.width() / 2, covered.height() / 2), QColor(Qt::red).rgb());

    delete cover;
    QTRY_VERIFY_WITH_TIMEOUT(matrix->framesWritten() >= written + 2, kWaitMs);
}

QTEST_MAIN(TestIncubatorDesktop)
#include "tst_incubator_desktop.moc"
