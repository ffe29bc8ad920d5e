#include "accessibility/ContextDetector.h"
#include "hotkey/HotkeyManager.h"
#include "settings/AppSettings.h"
#include "TestEnv.h"

#include <QApplication>
#include <QLineEdit>
#include <QProcess>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <QtTest>

// The real X11 key source, XTest input (through xdotool) and AT-SPI against our own window.
namespace {

bool xdotool(const QStringList& args)
{
    return QProcess::execute(QStringLiteral("xdotool"), args) == 0;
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
    void init() { ORLUNE_REQUIRE_DESKTOP(); }
    void holdStartsAndReleaseStops();
    void escapeCancels();
    void combinationIsDetected();
    void unboundKeyReachesWindow();
    void focusContext_data();
    void focusContext();
};

void TestKeyboardDesktop::holdStartsAndReleaseStops()
{
    TestEnv env;
    HotkeyManager m(&env.settings());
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
    HotkeyManager m(&env.settings());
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
    HotkeyManager m(&env.settings());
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
    xdotool({"search", "--name", "orlune-key-target", "windowactivate", "--sync"});
    QTRY_VERIFY(field.hasFocus());
    HotkeyManager m(&env.settings());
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
    xdotool({"search", "--name", "orlune-focus-target", "windowactivate", "--sync"});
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
                QtConcurrent::run([] { return ContextDetector().detectWithDebugInfo(); });
            while (!f.isFinished())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            result = f.result();
            return int(result.behavior.kind) == kind;
        }(),
        5000);
    if (selectAll)
        QCOMPARE(result.behavior.selectedText, QString("hello"));
}

QTEST_MAIN(TestKeyboardDesktop)
#include "tst_keyboard_desktop.moc"
