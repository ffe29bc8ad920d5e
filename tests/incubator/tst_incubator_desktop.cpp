#include "PersonaTestSupport.h"

#include "ui/dashboard/pages/incubator/DotMatrixView.h"
#include "ui/dashboard/pages/incubator/IncubatorPage.h"
#include "ui/dashboard/pages/incubator/IncubatorViewModel.h"
#include "ui/dashboard/pages/incubator/PixelStyle.h"
#include "ui/dashboard/pages/incubator/ScreenWidgets.h"

#include <QScreen>
#include <QtTest>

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

}  // namespace

class TestIncubatorDesktop : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void windowShowsThePaintedScreen_data();
    void windowShowsThePaintedScreen();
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

QTEST_MAIN(TestIncubatorDesktop)
#include "tst_incubator_desktop.moc"
