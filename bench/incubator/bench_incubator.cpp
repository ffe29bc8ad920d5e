// The persona page's drawing cost.
//
//   bench_incubator [idle-seconds=10]      (under scripts/with-desktop for a real X server)
//
// 1. One dot-matrix frame with its glow at 320 x 240 and 640 x 480, every cell lit: mean, p95
//    and max over 300 frames (target under 4 ms).
// 2. The calibration slip opened on the page: built within one frame, its fade after its first paint.
// 3. The page shown and idle (level 5, idle lines typing), every frame through the toolkit's
//    repaint: the process's CPU share of one core (target under 1 %); then minimised (no frames,
//    no idle lines: target under 0.1 %). BENCH_COUNT_PAINTS=1 adds the paints per view. For scale,
//    a plain view of the screen's size repainted as often, drawing nothing.

#include "core/FileLogger.h"
#include "persona/KestrinMatrixModel.h"
#include "persona/KestrinTwinProfileStore.h"
#include "persona/PersonaFlows.h"
#include "persona/RecoveryManager.h"
#include "ui/dashboard/pages/incubator/IncubatorViewModel.h"
#include "ui/dashboard/pages/incubator/DotMatrixView.h"
#include "ui/dashboard/pages/incubator/IncubatorPage.h"
#include "ui/dashboard/pages/incubator/ReceiptSlipView.h"
#include "core/UserDefaults.h"

#include <QApplication>
#include <QPainter>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <ctime>

namespace {
constexpr double kSlipTargetMs = 16;  // one frame at 60 Hz: the fade-in starts on time
constexpr double kIdleTargetPercent = 1.0;
constexpr double kMinimisedTargetPercent = 0.1;  // no frames, no idle lines: what is left is noise

double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

void wait(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The process's CPU share of one core over `seconds` of the event loop.
double cpuShare(int seconds)
{
    const double cpu0 = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    wait(seconds * 1000);
    return (cpuSeconds() - cpu0) / (wall.nsecsElapsed() / 1e9) * 100.0;
}

void frameBenchmark(QTextStream& out, const KestrinMatrixModel& model, QSize size)
{
    DotMatrixView view;
    view.resize(size);
    view.setFigure(model.kestrinMask(), model.kestrinZone());
    view.setKestrinOpacity(0.5);
    view.show();  // draws the per-cell parameters
    QSet<int> all;
    for (int i = 0; i < KestrinMatrixModel::pixelCount; ++i)
        all.insert(i);
    view.setActivePixels(all);
    while (!view.bootComplete())
        wait(50);
    view.hide();
    QImage frame(size, QImage::Format_ARGB32_Premultiplied);
    view.renderFrame(frame, DotMatrixView::referenceTimeNow());  // caches built
    QList<double> ms;
    for (int i = 0; i < 300; ++i) {
        QElapsedTimer t;
        t.start();
        view.renderFrame(frame, DotMatrixView::referenceTimeNow() + i * 0.1);
        ms << t.nsecsElapsed() / 1e6;
    }
    std::sort(ms.begin(), ms.end());
    double sum = 0;
    for (double v : ms)
        sum += v;
    out << QStringLiteral("dot-matrix frame %1x%2 with glow: mean %3 ms, p95 %4 ms, max %5 ms (target < 4 ms)\n")
               .arg(size.width())
               .arg(size.height())
               .arg(sum / ms.size(), 0, 'f', 3)
               .arg(ms.at(int(ms.size() * 0.95)), 0, 'f', 3)
               .arg(ms.last(), 0, 'f', 3);
    out.flush();
}
// The slip from construction to its first paint inside a shown screen, median of 20.
void slipBenchmark(QTextStream& out)
{
    QWidget screen;
    screen.resize(IncubatorPage::screenWidth, IncubatorPage::screenHeight);
    screen.show();
    wait(200);
    const LocalCalibrationChallenge challenge{
        QStringLiteral("周末的早晨，你醒来发现窗外下着小雨，你会怎么度过这一天？"),
        {QStringLiteral("宅家看书"), QStringLiteral("约朋友出门"), QStringLiteral("把没做完的工作做完")},
        QStringLiteral("神")};
    QList<double> ms;
    for (int i = 0; i < 20; ++i) {
        QElapsedTimer t;
        t.start();
        auto* slip = new ReceiptSlipView(challenge, {}, {}, {}, &screen);
        slip->setGeometry(12, 20, IncubatorPage::screenWidth - 24, IncubatorPage::screenHeight - 40);
        slip->show();
        slip->repaint();
        ms << t.nsecsElapsed() / 1e6;
        delete slip;
        wait(20);
    }
    const double first = ms.first();
    std::sort(ms.begin(), ms.end());
    const double median = ms.at(ms.size() / 2);
    out << QStringLiteral("slip built and first painted alone: median %1 ms, the first %2 ms (target < %3 ms): %4\n")
               .arg(median, 0, 'f', 1)
               .arg(first, 0, 'f', 1)
               .arg(kSlipTargetMs)
               .arg(median < kSlipTargetMs ? "met" : "NOT met");
    out.flush();
}
// The floor: a black view of the screen's size repainted at the screen's frame rate.
class FloorView : public QWidget {
public:
    explicit FloorView(QWidget* parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        m_timer.setInterval(DotMatrixView::frameIntervalMs);
        connect(&m_timer, &QTimer::timeout, this, qOverload<>(&QWidget::update));
        m_timer.start();
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Qt::black); }

private:
    QTimer m_timer;
};

double floorShare(int seconds)
{
    QWidget window;
    window.resize(760, 700);
    auto* view = new FloorView(&window);
    view->setGeometry(IncubatorPage::frameWidth / 2, 200, IncubatorPage::screenWidth, IncubatorPage::screenHeight);
    window.show();
    wait(1000);
    return cpuShare(seconds);
}

// Paint events per widget class (BENCH_COUNT_PAINTS=1).
class PaintCounter : public QObject {
public:
    QMap<QString, int> counts;
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++counts[QString::fromLatin1(o->metaObject()->className()) + QLatin1Char(' ') + o->objectName()];
        return false;
    }
};

// Paint events seen on one widget.
class PaintProbe : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// The slip reopened on the shown page: to its first paint, and the paints of its fade.
void pageSlipBenchmark(QTextStream& out, IncubatorPage& page, const QString& what)
{
    CalibrationFlowState flow;
    flow.phase = CalibrationPhase::challenging;
    flow.challenge = LocalCalibrationChallenge{QStringLiteral("周末的早晨，你会怎么度过？"),
                                               {QStringLiteral("宅家看书"), QStringLiteral("约朋友出门")},
                                               QStringLiteral("神")};
    flow.updatedAt = QDateTime::currentDateTimeUtc();
    RecoveryManager().saveCalibrationFlowState(flow);
    QElapsedTimer t;
    t.start();
    page.viewModel().checkAndRecover();
    const double built = t.nsecsElapsed() / 1e6;
    PaintProbe probe;
    if (page.slip())
        page.slip()->installEventFilter(&probe);
    while (page.slip() && probe.paints == 0 && t.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    const double painted = t.nsecsElapsed() / 1e6;
    wait(IncubatorPage::fadeMs + 100);
    out << QStringLiteral(
               "slip on the page (%1): built in %2 ms (target < %3 ms): %4; first painted after %5 ms, "
               "%6 paints in its %7 ms fade, which starts after that first paint\n")
               .arg(what)
               .arg(built, 0, 'f', 1)
               .arg(kSlipTargetMs)
               .arg(built < kSlipTargetMs ? "met" : "NOT met")
               .arg(painted, 0, 'f', 1)
               .arg(probe.paints)
               .arg(IncubatorPage::fadeMs);
    page.viewModel().dismissReceiptSlip();
    RecoveryManager().clearCalibrationFlowState();
    wait(IncubatorPage::fadeMs + 100);
    out.flush();
}
}  // namespace

int main(int argc, char** argv)
{
    // Private folders: the user's persona is never touched.
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.filePath("data").toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
    qputenv("QT_LOGGING_RULES", "*.info=false");
    QApplication app(argc, argv);
    const int idleSeconds = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 10;
    QTextStream out(stdout);
    out << "platform: " << QGuiApplication::platformName() << "\n";

    KestrinMatrixModel model;
    frameBenchmark(out, model, {320, 240});
    frameBenchmark(out, model, {640, 480});

    KestrinTwinProfile p = KestrinTwinProfile::initial();
    p.level = 5;
    p.totalXP = 47000;
    p.profileText = QStringLiteral("report");
    p.summary = QStringLiteral("calm observer");
    KestrinTwinProfileStore().save(p);
    IncubatorPage page(PersonaFlows::shared(), FileLogger::shared(), UserDefaults::standard());
    page.resize(760, 700);
    page.show();
    wait(5000);  // past the boot reveal
    pageSlipBenchmark(out, page, QStringLiteral("the first of the process, fonts not yet loaded"));
    pageSlipBenchmark(out, page, QStringLiteral("the next one"));
    slipBenchmark(out);
    PaintCounter counter;
    if (qEnvironmentVariableIsSet("BENCH_COUNT_PAINTS"))
        app.installEventFilter(&counter);
    PaintProbe frames;
    page.dotMatrix()->installEventFilter(&frames);
    const double share = cpuShare(idleSeconds);
    page.dotMatrix()->removeEventFilter(&frames);
    out << QStringLiteral(
               "Incubator shown, idle for %1 s, through Qt's paint path: %2 % of one core (target < %3 %): %4\n")
               .arg(idleSeconds)
               .arg(share, 0, 'f', 2)
               .arg(kIdleTargetPercent)
               .arg(share < kIdleTargetPercent ? "MET" : "NOT MET");
    out << QStringLiteral("  paints of the screen: %1 (%2 a second)\n")
               .arg(frames.paints)
               .arg(frames.paints / double(idleSeconds), 0, 'f', 1);
    // Where the cost lies: without the screen's frames, and the floor.
    page.dotMatrix()->setPaused(true);
    out << QStringLiteral("  of which without the screen's frames: %1 %\n").arg(cpuShare(idleSeconds), 0, 'f', 2);
    page.hide();
    out << QStringLiteral("  a plain view of the screen's size repainted %1 times a second: %2 %\n")
               .arg(1000 / DotMatrixView::frameIntervalMs)
               .arg(floorShare(idleSeconds), 0, 'f', 2);
    out.flush();
    page.show();
    wait(500);
    page.dotMatrix()->setPaused(false);
    page.setWindowState(Qt::WindowMinimized);
    wait(500);
    const double minimised = cpuShare(idleSeconds);
    out << QStringLiteral("Incubator minimised for %1 s: %2 % of one core (target < %3 %): %4\n")
               .arg(idleSeconds)
               .arg(minimised, 0, 'f', 2)
               .arg(kMinimisedTargetPercent)
               .arg(minimised < kMinimisedTargetPercent ? "MET" : "NOT MET");
    for (auto it = counter.counts.cbegin(); it != counter.counts.cend(); ++it)
        out << "  paints of " << it.key() << ": " << it.value() << "\n";
    return 0;
}
