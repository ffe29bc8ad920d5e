#include "accessibility/ContextDetector.h"
#include "accessibility/FocusObserver.h"
#include "platform/FocusEventSource.h"
#include "platform/FrontmostApplication.h"
#include "platform/fake/FakeOnDeviceEngine.h"
#include "platform/linux/LinuxPlatform.h"
#include "TestEnv.h"

#include <QAccessible>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <QtTest>

#include <memory>

// The focused element as the real accessibility bus reports it, against windows of this process,
// with the real X11 front window and real key presses (xdotool).
namespace {

// A program of this test's own showing its first window; only one that hangs takes this long.
constexpr int kPeerStartMs = 60000;

bool run(const QString& program, const QStringList& args)
{
    return QProcess::execute(program, args) == 0;
}

void activate(QWidget& window)
{
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    run("xdotool", {"search", "--all", "--pid", QString::number(QCoreApplication::applicationPid()), "--name",
                    window.windowTitle(), "windowactivate", "--sync"});
    QTRY_VERIFY(window.isActiveWindow());
}

// Detection as at key-down: off the GUI thread, which must keep answering the bus.
ContextDetectionResult detect(const PlatformServices& platform)
{
    QFuture<ContextDetectionResult> f =
        QtConcurrent::run([&reader = platform.focusedElement, &frontmost = platform.frontmost] {
            return ContextDetector(reader, frontmost).detectWithDebugInfo();
        });
    while (!f.isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return f.result();
}

// The address of the session's accessibility bus.
QString accessibilityBusAddress()
{
    QDBusMessage m = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                    QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
    const QDBusReply<QString> reply = QDBusConnection::sessionBus().call(m);
    return reply.isValid() ? reply.value() : QString();
}

// The accessibility path this process's bridge gives a widget.
QString accessiblePath(QWidget* widget)
{
    return QStringLiteral("/org/a11y/atspi/accessible/%1")
        .arg(QAccessible::uniqueId(QAccessible::queryAccessibleInterface(widget)));
}

}  // namespace

// Every state change announced on the accessibility bus, in the order it arrives.
class StateChangeRecorder : public QObject {
    Q_OBJECT
public:
    struct Change {
        QString path;
        QString state;
        int value;
    };
    QList<Change> changes;

    bool gained(const QString& state, const QString& path) const
    {
        for (const Change& c : changes)
            if (c.state == state && c.path == path && c.value == 1)
                return true;
        return false;
    }
    QStringList statesOtherThan(const QString& state) const
    {
        QStringList out;
        for (const Change& c : changes)
            if (c.state != state)
                out << c.state + ' ' + c.path;
        return out;
    }

public Q_SLOTS:
    void record(const QDBusMessage& m)
    {
        const QVariantList args = m.arguments();
        if (args.size() >= 2)
            changes.append({m.path(), args[0].toString(), args[1].toInt()});
    }
};

class TestFocusDesktop : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase()
    {
        m_platform.reset();
        m_env.reset();
    }
    void elementOfAnotherProcessThanTheFrontWindow_data();
    void elementOfAnotherProcessThanTheFrontWindow();
    void observerFollowsFocusInsideAWindow();
    void focusInAnotherProgram_data();
    void focusInAnotherProgram();
    void shownWidgetsAnnounceNoStateChanges();

private:
    PlatformServices platform() { return m_platform->services(m_engines); }

    std::unique_ptr<TestEnv> m_env;
    // The real one, as the application makes it: after the desktop entry below is in place.
    std::unique_ptr<LinuxPlatform> m_platform;
    // No dictation reaches an engine here.
    FakeOnDeviceEngineProvider m_engines{std::make_shared<FakeOnDeviceEngineScript>()};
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
    entry.close();
    m_platform = std::make_unique<LinuxPlatform>();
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
    QTRY_COMPARE(platform().frontmost.current().value_or(RunningApplication{}).pid, other.processId());

    ContextDetectionResult result;
    QTRY_VERIFY_WITH_TIMEOUT((result = detect(platform())).behavior == ContextBehavior::directOutput(), 5000);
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

    FocusObserver observer(platform().focusedElement, platform().frontmost, platform().focusEvents);
    observer.startObserving();
    QTRY_VERIFY_WITH_TIMEOUT(platform().focusEvents.isListening(), 5000);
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

void TestFocusDesktop::focusInAnotherProgram_data()
{
    QTest::addColumn<QString>("gtkVersion");
    // Its state changes go out through the ATK bridge, which decides by itself what to send.
    QTest::newRow("GTK 3") << "3";
    // Sends every change while anyone at all listens on the bus, and never a focus event.
    QTest::newRow("GTK 4") << "4";
}

// A field of another program, of another toolkit, gaining the focus reaches the source: what
// this process registers with the bus makes each toolkit announce its focus changes.
void TestFocusDesktop::focusInAnotherProgram()
{
    QFETCH(QString, gtkVersion);
    FocusEventSource& events = platform().focusEvents;
    events.start();
    QTRY_VERIFY_WITH_TIMEOUT(events.isListening(), 5000);
    QSignalSpy changes(&events, &FocusEventSource::focusChanged);

    const QString title = QStringLiteral("orlune-focus-gtk%1").arg(gtkVersion);
    QProcess peer;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("x11"));
    env.insert(QStringLiteral("GSK_RENDERER"), QStringLiteral("cairo"));
    peer.setProcessEnvironment(env);
    peer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    peer.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(ORLUNE_FOCUS_PEER), gtkVersion, title});
    QVERIFY(peer.waitForStarted());
    const auto stopPeer = qScopeGuard([&] {
        peer.closeWriteChannel();
        if (!peer.waitForFinished(5000)) {
            peer.kill();
            peer.waitForFinished();
        }
    });
    // Python and its toolkit start in seconds on a quiet machine and far slower on a loaded one:
    // wait for the word itself, or the program's end, and only a hung start hits the bound.
    QByteArray said;
    QTRY_VERIFY_WITH_TIMEOUT(
        (said += peer.readAllStandardOutput()).contains("ready") || peer.state() != QProcess::Running, kPeerStartMs);
    QVERIFY2(said.contains("ready"), "the GTK program ended before its window was shown");

    QVERIFY(run("xdotool", {"search", "--all", "--pid", QString::number(peer.processId()), "--name", title,
                            "windowactivate", "--sync"}));
    QVERIFY(run("xdotool", {"key", "Tab"}));
    QTRY_VERIFY_WITH_TIMEOUT(!changes.isEmpty(), 5000);
}

// While the source listens, this process's widgets being shown are not announced one by one
// on the bus (each a message this process builds and sends): only focus changes go out.
void TestFocusDesktop::shownWidgetsAnnounceNoStateChanges()
{
    FocusEventSource& events = platform().focusEvents;
    events.start();
    QTRY_VERIFY_WITH_TIMEOUT(events.isListening(), 5000);
    const QString address = accessibilityBusAddress();
    QVERIFY(!address.isEmpty());
    QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("tst-state-changes"));
    const auto disconnect =
        qScopeGuard([] { QDBusConnection::disconnectFromBus(QStringLiteral("tst-state-changes")); });
    QVERIFY(bus.isConnected());
    StateChangeRecorder recorder;
    QVERIFY(bus.connect(QString(), QString(), QStringLiteral("org.a11y.atspi.Event.Object"),
                        QStringLiteral("StateChanged"), &recorder, SLOT(record(QDBusMessage))));

    // This process's bridge learns of the registration on its own time: move the focus until
    // a focus change of it is seen.
    QWidget first;
    first.setWindowTitle("orlune-focus-first");
    auto* firstLayout = new QVBoxLayout(&first);
    auto* a = new QLineEdit("a", &first);
    auto* b = new QLineEdit("b", &first);
    firstLayout->addWidget(a);
    firstLayout->addWidget(b);
    activate(first);
    QLineEdit* target = a;
    QTRY_VERIFY_WITH_TIMEOUT(
        recorder.gained("focused", accessiblePath(target)) || ((target = target == a ? b : a)->setFocus(), false),
        5000);

    // Announcements leave one connection in order: whatever the showing sent comes before the
    // focus change that follows it.
    recorder.changes.clear();
    QWidget second;
    second.setWindowTitle("orlune-focus-many");
    auto* layout = new QVBoxLayout(&second);
    for (int i = 0; i < 8; ++i) {
        layout->addWidget(new QLabel(QStringLiteral("label %1").arg(i), &second));
        layout->addWidget(new QPushButton(QStringLiteral("button %1").arg(i), &second));
    }
    auto* field = new QLineEdit("field", &second);
    layout->addWidget(field);
    activate(second);
    field->setFocus();
    QTRY_VERIFY_WITH_TIMEOUT(recorder.gained("focused", accessiblePath(field)), 5000);
    const QStringList others = recorder.statesOtherThan("focused");
    QVERIFY2(others.isEmpty(), qPrintable(others.join(", ")));
}

QTEST_MAIN(TestFocusDesktop)
#include "tst_focus_desktop.moc"
