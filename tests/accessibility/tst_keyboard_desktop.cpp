#include "accessibility/ContextDetector.h"
#include "accessibility/FocusObserver.h"
#include "hotkey/HotkeyManager.h"
#include "platform/fake/FakeOnDeviceEngine.h"
#include "platform/linux/LinuxPlatform.h"
#include "settings/AppSettings.h"
#include "TestEnv.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <QtTest>

#include <memory>

// The real X11 key source, XTest input (through xdotool) and AT-SPI against our own window.
namespace {

bool xdotool(const QStringList& args)
{
    return QProcess::execute(QStringLiteral("xdotool"), args) == 0;
}

// This process's pid, as xdotool finds the windows of this process by it.
QString ownPid()
{
    return QString::number(QCoreApplication::applicationPid());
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

struct Calls {
    QStringList list;
    void attach(HotkeyManager& m)
    {
        QObject::connect(&m, &HotkeyManager::hotkeyDown, [this] { list << "down"; });
        QObject::connect(&m, &HotkeyManager::hotkeyUp, [this](const std::optional<SkillModel>&) { list << "up"; });
        QObject::connect(&m, &HotkeyManager::escCancel, [this] { list << "cancel"; });
    }
};

}  // namespace

class TestKeyboardDesktop : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        ORLUNE_REQUIRE_DESKTOP();
        if (!m_platform)
            m_platform = std::make_unique<LinuxPlatform>();
    }
    void cleanupTestCase() { m_platform.reset(); }
    void holdStartsAndReleaseStops();
    void escapeCancels();
    void combinationIsDetected();
    void unboundKeyReachesWindow();
    void focusContext_data();
    void focusContext();
    void contextUnderTheHotkeysGrab_data();
    void contextUnderTheHotkeysGrab();

private:
    PlatformServices platform() { return m_platform->services(m_engines); }

    // The real one, as the application makes it, for the whole run.
    std::unique_ptr<LinuxPlatform> m_platform;
    // No dictation reaches an engine here.
    FakeOnDeviceEngineProvider m_engines{std::make_shared<FakeOnDeviceEngineScript>()};
};

void TestKeyboardDesktop::holdStartsAndReleaseStops()
{
    TestEnv env;
    HotkeyManager m(env.settings(), platform().globalKeys);
    Calls c;
    c.attach(m);
    QVERIFY(m.setupEventTap());
    QVERIFY(xdotool({"keydown", "Alt_L"}));
    QTRY_COMPARE_WITH_TIMEOUT(c.list, QStringList{"down"}, 3000);
    QVERIFY(xdotool({"keyup", "Alt_L"}));
    QTRY_COMPARE_WITH_TIMEOUT(c.list, (QStringList{"down", "up"}), 3000);
}

void TestKeyboardDesktop::escapeCancels()
{
    TestEnv env;
    HotkeyManager m(env.settings(), platform().globalKeys);
    Calls c;
    c.attach(m);
    QVERIFY(m.setupEventTap());
    QVERIFY(xdotool({"keydown", "Alt_L"}));
    QTRY_COMPARE_WITH_TIMEOUT(c.list, QStringList{"down"}, 3000);
    QVERIFY(xdotool({"key", "Escape"}));
    QTRY_COMPARE_WITH_TIMEOUT(c.list, (QStringList{"down", "cancel"}), 3000);
    QVERIFY(xdotool({"keyup", "Alt_L"}));
}

void TestKeyboardDesktop::combinationIsDetected()
{
    TestEnv env;
    env.settings().setHotkeyMode(HotkeyMode::comboKey);
    env.settings().setDefaultComboKey1(quint16(0));  // A
    env.settings().setDefaultComboKey2(quint16(1));  // S
    HotkeyManager m(env.settings(), platform().globalKeys);
    Calls c;
    c.attach(m);
    QVERIFY(m.setupEventTap());
    QVERIFY(xdotool({"keydown", "a", "keydown", "s"}));
    QTRY_COMPARE_WITH_TIMEOUT(c.list, QStringList{"down"}, 3000);
    QVERIFY(xdotool({"keyup", "s", "keyup", "a"}));
    QTRY_COMPARE_WITH_TIMEOUT(c.list, (QStringList{"down", "up"}), 3000);
}

void TestKeyboardDesktop::unboundKeyReachesWindow()
{
    TestEnv env;
    env.settings().setHotkeyKeyCode(40);  // Control+K
    env.settings().setHotkeyModifiers(ModifierFlag::control);
    QLineEdit field;
    field.setWindowTitle("orlune-key-target");
    field.show();
    QVERIFY(QTest::qWaitForWindowExposed(&field));
    xdotool({"search", "--all", "--pid", ownPid(), "--name", "orlune-key-target", "windowactivate", "--sync"});
    QTRY_VERIFY(field.hasFocus());
    HotkeyManager m(env.settings(), platform().globalKeys);
    Calls c;
    c.attach(m);
    QVERIFY(m.setupEventTap());
    QVERIFY(xdotool({"type", "--delay", "20", "xk"}));
    QTRY_COMPARE_WITH_TIMEOUT(field.text(), QString("xk"), 3000);
    QVERIFY(c.list.isEmpty());
    // The hotkey itself is kept from the window.
    QVERIFY(xdotool({"key", "ctrl+k"}));
    QTRY_COMPARE_WITH_TIMEOUT(c.list, (QStringList{"down", "up"}), 3000);
    QCOMPARE(field.text(), QString("xk"));
}

void TestKeyboardDesktop::focusContext_data()
{
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<bool>("selectAll");
    QTest::addColumn<bool>("focus");
    QTest::addColumn<int>("kind");
    using K = ContextBehavior::Kind;
    QTest::newRow("editable, no selection") << false << false << true << int(K::directOutput);
    QTest::newRow("editable, selection") << false << true << true << int(K::rewrite);
    QTest::newRow("read-only, selection") << true << true << true << int(K::explain);
    QTest::newRow("no focus") << false << false << false << int(K::noInput);
}

void TestKeyboardDesktop::focusContext()
{
    QFETCH(bool, readOnly);
    QFETCH(bool, selectAll);
    QFETCH(bool, focus);
    QFETCH(int, kind);
    QWidget window;
    window.setWindowTitle("orlune-focus-target");
    auto* layout = new QVBoxLayout(&window);
    auto* field = new QLineEdit("hello", &window);
    field->setReadOnly(readOnly);
    auto* other = new QWidget(&window);
    layout->addWidget(field);
    layout->addWidget(other);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    xdotool({"search", "--all", "--pid", ownPid(), "--name", "orlune-focus-target", "windowactivate", "--sync"});
    if (focus) {
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());
        if (selectAll)
            field->selectAll();
    } else {
        field->clearFocus();
        window.setFocus();
    }
    // Asked off the GUI thread, as at key-down: this thread must keep answering the bus.
    ContextDetectionResult result;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            QFuture<ContextDetectionResult> f =
                QtConcurrent::run([&reader = platform().focusedElement, &frontmost = platform().frontmost] {
                    return ContextDetector(reader, frontmost).detectWithDebugInfo();
                });
            while (!f.isFinished())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            result = f.result();
            return int(result.behavior.kind) == kind;
        }(),
        5000);
    if (selectAll)
        QCOMPARE(result.behavior.selectedText, QString("hello"));
}

void TestKeyboardDesktop::contextUnderTheHotkeysGrab_data()
{
    QTest::addColumn<QString>("hotkey");
    QTest::addColumn<bool>("gtkInFront");
    // Each takes the keyboard at the press itself, before any read could end.
    QTest::newRow("combination, its first key") << "combination" << true;
    QTest::newRow("key without modifiers") << "F8" << true;
    QTest::newRow("external keyboard's press") << "external" << true;
    // The field's program was focused last but is not in front: its field is not the context.
    QTest::newRow("another window in front") << "combination" << false;
}

// A GTK 3 field with all its text selected, in front, when a hotkey takes the keyboard: the
// window loses its focus to the grab, and a context read during the hold still finds the
// field and its selection.
void TestKeyboardDesktop::contextUnderTheHotkeysGrab()
{
    QFETCH(QString, hotkey);
    QFETCH(bool, gtkInFront);
    TestEnv env;
    if (hotkey == "combination") {
        env.settings().setHotkeyMode(HotkeyMode::comboKey);
        // Keys that change no text: the first key of a combination reaches the window.
        env.settings().setDefaultComboKey1(quint16(101));  // F9
        env.settings().setDefaultComboKey2(quint16(103));  // F11
    } else if (hotkey == "F8") {
        env.settings().setHotkeyKeyCode(100);
        env.settings().setHotkeyModifiers(0);
    }
    // The application follows the focus from its start.
    FocusObserver observer(platform().focusedElement, platform().frontmost, platform().focusEvents);
    observer.startObserving();

    const QString selected = QStringLiteral("good morning everyone");
    const QString title = QStringLiteral("orlune-grab-target");
    QTemporaryDir dir;
    QProcess peer;
    peer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    peer.start(QStringLiteral("/usr/bin/python3"),
               {QStringLiteral(ORLUNE_GTK_TARGET), title, selected, dir.filePath(QStringLiteral("text"))});
    QVERIFY(peer.waitForStarted());
    const auto stopPeer = qScopeGuard([&peer] {
        peer.closeWriteChannel();
        if (!peer.waitForFinished(5000)) {
            peer.kill();
            peer.waitForFinished();
        }
    });
    QByteArray said;
    // The window's latest "active" or "inactive".
    auto activity = [&] {
        said += peer.readAllStandardOutput();
        QByteArray last;
        for (const QByteArray& line : said.split('\n'))
            if (line == "active" || line == "inactive")
                last = line;
        return last;
    };
    // Python with GTK starts in seconds on a quiet machine, many times that on a loaded one.
    QTRY_VERIFY_WITH_TIMEOUT((activity(), said.contains("ready") || peer.state() == QProcess::NotRunning), 60000);
    QVERIFY2(said.contains("ready"), "the GTK program ended before its window was shown");
    QVERIFY(xdotool({"search", "--all", "--onlyvisible", "--pid", QString::number(peer.processId()), "--name", title,
                     "windowactivate", "--sync"}));
    QTRY_COMPARE_WITH_TIMEOUT(activity(), QByteArray("active"), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(observer.isFocusedElementEditable(), 5000);

    QWidget front;
    front.setWindowTitle("orlune-grab-front");
    (new QVBoxLayout(&front))->addWidget(new QLabel("nothing to edit", &front));
    if (!gtkInFront) {
        front.show();
        QVERIFY(QTest::qWaitForWindowExposed(&front));
        QVERIFY(
            xdotool({"search", "--all", "--pid", ownPid(), "--name", "orlune-grab-front", "windowactivate", "--sync"}));
        QTRY_VERIFY(front.isActiveWindow());
        QTRY_COMPARE_WITH_TIMEOUT(activity(), QByteArray("inactive"), 10000);
    }

    HotkeyManager m(env.settings(), platform().globalKeys);
    QVERIFY(m.setupEventTap());
    if (hotkey == "combination")
        QVERIFY(xdotool({"keydown", "F9"}));
    else if (hotkey == "F8")
        QVERIFY(xdotool({"keydown", "F8"}));
    else
        m.simulateHotkeyDown();
    const auto release = qScopeGuard([&] {
        if (hotkey == "combination")
            xdotool({"keyup", "F9"});
        else if (hotkey == "F8")
            xdotool({"keyup", "F8"});
        else
            m.simulateHotkeyUp();
    });
    if (gtkInFront) {
        QTRY_COMPARE_WITH_TIMEOUT(activity(), QByteArray("inactive"), 5000);
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(!front.isActiveWindow(), 5000);
    }
    const ContextDetectionResult result = detect(platform());
    const ContextBehavior expected = gtkInFront ? ContextBehavior::rewrite(selected) : ContextBehavior::noInput();
    QVERIFY2(result.behavior == expected, qPrintable(result.debugInfo));
}

QTEST_MAIN(TestKeyboardDesktop)
#include "tst_keyboard_desktop.moc"
