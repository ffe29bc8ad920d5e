#include "accessibility/ContextDetector.h"
#include "accessibility/FocusObserver.h"
#include "platform/FocusEventSource.h"
#include "platform/FrontmostApplication.h"
#include "TestEnv.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <QtTest>

#include <memory>

// The focused element as the real accessibility bus reports it, against windows of this process,
// with the real X11 front window and real key presses (xdotool).
namespace {

bool run(const QString& program, const QStringList& args)
{
    return QProcess::execute(program, args) == 0;
}

void activate(QWidget& window)
{
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    run("xdotool", {"search", "--name", window.windowTitle(), "windowactivate", "--sync"});
    QTRY_VERIFY(window.isActiveWindow());
}

// Detection as at key-down: off the GUI thread, which must keep answering the bus.
ContextDetectionResult detect()
{
    QFuture<ContextDetectionResult> f = QtConcurrent::run([] { return ContextDetector().detectWithDebugInfo(); });
    while (!f.isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return f.result();
}

}  // namespace

class TestFocusDesktop : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase() { m_env.reset(); }
    void elementOfAnotherProcessThanTheFrontWindow_data();
    void elementOfAnotherProcessThanTheFrontWindow();
    void observerFollowsFocusInsideAWindow();

private:
    std::unique_ptr<TestEnv> m_env;
};

void TestFocusDesktop::initTestCase()
{
    ORLUNE_REQUIRE_DESKTOP();
    // Before anything looks up a desktop entry: the entry this process is known by.
    m_env = std::make_unique<TestEnv>();
    QVERIFY(QDir().mkpath(m_env->dataHome() + "/applications"));
    QFile entry(m_env->dataHome() + "/applications/org.orlune.FocusProbe.desktop");
    QVERIFY(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nType=Application\nName=Focus Probe\nExec=true\nStartupWMClass=" +
                QCoreApplication::applicationName().toUtf8() + "\n");
}

void TestFocusDesktop::elementOfAnotherProcessThanTheFrontWindow_data()
{
    QTest::addColumn<bool>("ownWindow");
    QTest::addColumn<QString>("appLine");
    // Known by the top-level window it still has (which names its own application id)...
    QTest::newRow("owner has a window") << true << "📱 App: Focus Probe (org.orlune.OwnWindow)\n";
    // ...or only by the name it gives itself on the accessibility bus.
    QTest::newRow("owner known by its bus name") << false << "📱 App: Focus Probe (org.orlune.FocusProbe)\n";
}

// The window in front names another process as its owner (a launcher, a sandbox's own process
// ids): the focused field is still found, and the App line names the field's own application.
void TestFocusDesktop::elementOfAnotherProcessThanTheFrontWindow()
{
    QFETCH(bool, ownWindow);
    QFETCH(QString, appLine);
    QProcess other;
    other.start("sleep", {"60"});
    QVERIFY(other.waitForStarted());
    const auto stopOther = qScopeGuard([&] {
        other.kill();
        other.waitForFinished();
    });

    QWidget second;
    if (ownWindow) {
        second.setWindowTitle("orlune-focus-second");
        second.show();
        QVERIFY(QTest::qWaitForWindowExposed(&second));
        QVERIFY(run("xprop", {"-id", QString::number(second.winId()), "-f", "_GTK_APPLICATION_ID", "8u", "-set",
                              "_GTK_APPLICATION_ID", "org.orlune.OwnWindow"}));
    }
    QWidget window;
    window.setWindowTitle("orlune-focus-front");
    auto* layout = new QVBoxLayout(&window);
    auto* field = new QLineEdit("hello", &window);
    layout->addWidget(field);
    activate(window);
    field->setFocus();
    QTRY_VERIFY(field->hasFocus());
    QVERIFY(run("xprop", {"-id", QString::number(window.winId()), "-f", "_NET_WM_PID", "32c", "-set", "_NET_WM_PID",
                          QString::number(other.processId())}));
    QTRY_COMPARE(FrontmostApplication::shared().current().value_or(RunningApplication{}).pid, other.processId());

    ContextDetectionResult result;
    QTRY_VERIFY_WITH_TIMEOUT((result = detect()).behavior == ContextBehavior::directOutput(), 5000);
    QVERIFY2(result.debugInfo.contains(QStringLiteral("pid=%1\n").arg(other.processId())),
             qPrintable(result.debugInfo));
    QVERIFY2(result.debugInfo.contains(appLine), qPrintable(result.debugInfo));
}

// No other application comes to the front: the focus moves between two fields of one window,
// by real key presses, and the observer follows through the bus's focus events.
void TestFocusDesktop::observerFollowsFocusInsideAWindow()
{
    QWidget window;
    window.setWindowTitle("orlune-focus-fields");
    auto* layout = new QVBoxLayout(&window);
    auto* editable = new QLineEdit("write here", &window);
    auto* readOnly = new QLineEdit("read only", &window);
    readOnly->setReadOnly(true);
    layout->addWidget(editable);
    layout->addWidget(readOnly);
    activate(window);
    editable->setFocus();
    QTRY_VERIFY(editable->hasFocus());

    FocusObserver observer;
    observer.startObserving();
    QTRY_VERIFY_WITH_TIMEOUT(FocusEventSource::shared().isListening(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(observer.isFocusedElementEditable(), 5000);

    QVERIFY(run("xdotool", {"key", "Tab"}));
    QTRY_VERIFY(readOnly->hasFocus());
    QTRY_VERIFY_WITH_TIMEOUT(!observer.isFocusedElementEditable(), 5000);
    QCOMPARE(observer.currentFocusedElement().value_or(FocusedElement{}).role, QString("AXStaticText"));

    QVERIFY(run("xdotool", {"key", "shift+Tab"}));
    QTRY_VERIFY(editable->hasFocus());
    QTRY_VERIFY_WITH_TIMEOUT(observer.isFocusedElementEditable(), 5000);
    QCOMPARE(observer.currentFocusedElement().value_or(FocusedElement{}).role, QString("AXTextField"));
}

QTEST_MAIN(TestFocusDesktop)
#include "tst_focus_desktop.moc"
