#include "hotkey/HotkeyManager.h"
#include "platform/KeyCodes.h"
#include "platform/linux/X11GlobalKeySource.h"
#include "settings/AppSettings.h"
#include "TestEnv.h"

#include <QProcess>
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QtTest>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <sys/socket.h>

// The real X11 key source on the session's X server, keys pressed through XTest from a
// connection of the test's own (which also plays the other applications: it tries to take
// the keyboard, or holds a key first).
namespace {

// X key codes of the evdev keymap (evdev key code + 8).
constexpr int xA = 38, xQ = 24, xY = 29, xIsoLess = 94, xGrave = 49, xPlayPause = 172, xAltL = 64, xK = 45,
              xShiftL = 50, xSuperL = 133, xControlR = 105, xM = 58, xControlL = 37;

struct Peer {
    Display* d = XOpenDisplay(nullptr);
    QList<int> held;
    ~Peer()
    {
        if (!d)
            return;
        restoreRepeat();
        // A test that fails mid-hold lets go of its keys, so that later tests of the session
        // start with nothing held on the server.
        for (auto k = held.crbegin(); k != held.crend(); ++k)
            XTestFakeKeyEvent(d, unsigned(*k), False, CurrentTime);
        XCloseDisplay(d);
    }
    void key(int xkeycode, bool press)
    {
        XTestFakeKeyEvent(d, unsigned(xkeycode), press ? True : False, CurrentTime);
        XSync(d, False);
        held.removeAll(xkeycode);
        if (press)
            held.append(xkeycode);
    }
    // The server's auto-repeat for every keyboard (delay and interval in ms), put back when the
    // test ends.
    void setRepeat(int delayMs, int intervalMs)
    {
        if (!savedRepeat) {
            unsigned delay = 0, interval = 0;
            XkbGetAutoRepeatRate(d, XkbUseCoreKbd, &delay, &interval);
            savedRepeat = {delay, interval};
        }
        XkbSetAutoRepeatRate(d, XkbUseCoreKbd, unsigned(delayMs), unsigned(intervalMs));
        XSync(d, False);
    }
    std::optional<std::pair<unsigned, unsigned>> savedRepeat;
    void restoreRepeat()
    {
        if (savedRepeat)
            XkbSetAutoRepeatRate(d, XkbUseCoreKbd, savedRepeat->first, savedRepeat->second);
        XSync(d, False);
        savedRepeat.reset();
    }
    // Can another client take the keyboard now? (It lets go at once.)
    bool canGrabKeyboard()
    {
        const int status = XGrabKeyboard(d, DefaultRootWindow(d), False, GrabModeAsync, GrabModeAsync, CurrentTime);
        if (status == GrabSuccess)
            XUngrabKeyboard(d, CurrentTime);
        XSync(d, False);
        return status == GrabSuccess;
    }
};

// A window of the test's own connection that has the keyboard focus, as the user's window has:
// what it is typed, through the keyboard map, in the order the server delivered it.
struct FocusedWindow {
    Display* d = XOpenDisplay(nullptr);
    Window w = 0;
    QString typed;
    FocusedWindow()
    {
        if (!d)
            return;
        XSetWindowAttributes a{};
        a.override_redirect = True;  // the window manager leaves its focus alone
        a.event_mask = KeyPressMask | StructureNotifyMask;
        w = XCreateWindow(d, DefaultRootWindow(d), 0, 0, 200, 100, 0, CopyFromParent, InputOutput, CopyFromParent,
                          CWOverrideRedirect | CWEventMask, &a);
        XMapRaised(d, w);
        XSync(d, False);
    }
    ~FocusedWindow()
    {
        if (!d)
            return;
        XDestroyWindow(d, w);
        XCloseDisplay(d);
    }
    bool mapped = false;
    void read()
    {
        while (XPending(d) > 0) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == MapNotify)
                mapped = true;
            if (e.type != KeyPress)
                continue;
            char text[8] = {};
            KeySym sym = 0;
            const int n = XLookupString(&e.xkey, text, sizeof(text), &sym, nullptr);
            typed += QString::fromLatin1(text, n);
        }
    }
    bool focus()
    {
        XSetInputFocus(d, w, RevertToParent, CurrentTime);
        XSync(d, False);
        Window focused = 0;
        int revert = 0;
        XGetInputFocus(d, &focused, &revert);
        return focused == w;
    }
};

struct Calls {
    QStringList list;
    explicit Calls(HotkeyManager& m)
    {
        QObject::connect(&m, &HotkeyManager::hotkeyDown, [this] { list << "down"; });
        QObject::connect(&m, &HotkeyManager::hotkeyUp, [this](const std::optional<SkillModel>& s) {
            list << (s ? QStringLiteral("up ") + s->name : QStringLiteral("up"));
        });
        QObject::connect(&m, &HotkeyManager::escCancel, [this] { list << "cancel"; });
    }
};

void setLayout(const QString& layout)
{
    QCOMPARE(QProcess::execute(QStringLiteral("setxkbmap"), {layout}), 0);
}

}  // namespace

class TestKeySourceDesktop : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { ORLUNE_REQUIRE_DESKTOP(); }
    void cleanup() { QProcess::execute(QStringLiteral("setxkbmap"), {QStringLiteral("us")}); }
    void keyCodesArePositional_data();
    void keyCodesArePositional();
    void unmappedKeyCancelsHold();
    void missedReleaseFreesKeyboard();
    void lostConnectionIsReported();
    void refusedGrabIsReported();
    void refusedKeyboardGrabIsTriedAgain();
    void skillKeyIsSeenInEveryHold_data();
    void skillKeyIsSeenInEveryHold();
    void heldHotkeyRepeatsWithinOneHold_data();
    void heldHotkeyRepeatsWithinOneHold();
    void keysTypedDuringACombinationKeepTheirOrder_data();
    void keysTypedDuringACombinationKeepTheirOrder();
};

void TestKeySourceDesktop::keyCodesArePositional_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<int>("xkeycode");
    QTest::addColumn<int>("keyCode");
    QTest::newRow("us: A") << "us" << xA << 0;
    QTest::newRow("fr: the key printed A is Q's position") << "fr" << xQ << 12;
    QTest::newRow("de: the key printed Z is Y's position") << "de" << xY << 16;
    QTest::newRow("ISO key left of Z (not comma)") << "us" << xIsoLess << 10;
    QTest::newRow("key left of 1") << "de" << xGrave << 50;
    QTest::newRow("a media key is handed on") << "us" << xPlayPause << int(KeyCodes::unmappedKey(xPlayPause));
}

void TestKeySourceDesktop::keyCodesArePositional()
{
    QFETCH(QString, layout);
    QFETCH(int, xkeycode);
    QFETCH(int, keyCode);
    setLayout(layout);
    X11GlobalKeySource source;
    QVERIFY(source.start());
    QVERIFY(source.readsPhysicalKeys());
    QList<GlobalKeyEvent> events;
    connect(&source, &GlobalKeySource::keyEvent, this, [&](const GlobalKeyEvent& e) { events << e; });
    Peer peer;
    peer.key(xkeycode, true);
    peer.key(xkeycode, false);
    QTRY_COMPARE_WITH_TIMEOUT(events.size(), 2, 3000);
    QCOMPARE(int(events[0].type), int(GlobalKeyEvent::Type::keyDown));
    QCOMPARE(int(events[0].keyCode), keyCode);
    QCOMPARE(int(events[1].type), int(GlobalKeyEvent::Type::keyUp));
    QCOMPARE(int(events[1].keyCode), keyCode);
    QCOMPARE(source.xKeycodeForKeyCode(quint16(keyCode)), xkeycode);
}

void TestKeySourceDesktop::unmappedKeyCancelsHold()
{
    TestEnv env;  // modifier-only Option
    X11GlobalKeySource source;
    HotkeyManager m(env.settings(), source);
    Calls c(m);
    QVERIFY(m.setupEventTap());
    Peer peer;
    peer.key(xAltL, true);
    QTRY_COMPARE_WITH_TIMEOUT(c.list, QStringList{"down"}, 3000);
    peer.key(xPlayPause, true);
    peer.key(xPlayPause, false);
    QTRY_COMPARE_WITH_TIMEOUT(c.list, (QStringList{"down", "cancel"}), 3000);
    peer.key(xAltL, false);
    QTRY_VERIFY(peer.canGrabKeyboard());
}

void TestKeySourceDesktop::missedReleaseFreesKeyboard()
{
    TestEnv env;
    env.settings().setHotkeyMode(HotkeyMode::comboKey);
    env.settings().setDefaultComboKey1(quint16(0));  // A
    env.settings().setDefaultComboKey2(quint16(1));  // S
    X11GlobalKeySource source;
    HotkeyManager m(env.settings(), source);
    QVERIFY(m.setupEventTap());
    int events = 0;
    connect(&source, &GlobalKeySource::keyEvent, this, [&events] { ++events; });
    Peer peer;
    QVERIFY(peer.canGrabKeyboard());
    // A held: the key that would complete the combination must be kept from the window.
    peer.key(xA, true);
    QTRY_VERIFY_WITH_TIMEOUT(!peer.canGrabKeyboard(), 3000);
    // Released while the recorder suppresses the hotkey: the manager never counts it.
    m.setIsSuppressed(true);
    QTRY_VERIFY(peer.canGrabKeyboard());
    const int before = events;
    peer.key(xA, false);
    QTRY_VERIFY_WITH_TIMEOUT(events > before, 3000);
    QCOMPARE(m.pressedKeys(), QSet<quint16>{0});
    // Resuming checks the real keyboard: A is up, so the keyboard is not grabbed again.
    m.setIsSuppressed(false);
    QVERIFY(m.pressedKeys().isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(peer.canGrabKeyboard(), 3000);  // an ungrab is not waited for
    // The combination still works afterwards.
    QSignalSpy down(&m, &HotkeyManager::hotkeyDown);
    peer.key(xA, true);
    peer.key(39, true);  // S
    QTRY_COMPARE_WITH_TIMEOUT(down.size(), 1, 3000);
    peer.key(39, false);
    peer.key(xA, false);
    QTRY_VERIFY_WITH_TIMEOUT(peer.canGrabKeyboard(), 3000);
}

void TestKeySourceDesktop::lostConnectionIsReported()
{
    TestEnv env;
    X11GlobalKeySource source;
    HotkeyManager m(env.settings(), source);
    QVERIFY(m.setupEventTap());
    QSignalSpy failed(&source, &GlobalKeySource::failed);
    auto* notifier = source.findChild<QSocketNotifier*>();
    QVERIFY(notifier);
    // The server side goes away: the process stays, the hotkey says it is unavailable.
    ::shutdown(int(notifier->socket()), SHUT_RDWR);
    QTRY_VERIFY_WITH_TIMEOUT(!m.isTapActive(), 3000);
    QCOMPARE(failed.size(), 1);
    QVERIFY(m.tapError().contains("lost"));
    QVERIFY(!source.isRunning());
    QVERIFY(!source.keysDown());
}

void TestKeySourceDesktop::refusedGrabIsReported()
{
    TestEnv env;
    env.settings().setHotkeyKeyCode(40);  // Control+K
    env.settings().setHotkeyModifiers(ModifierFlag::control);
    Peer peer;
    const Window root = DefaultRootWindow(peer.d);
    XGrabKey(peer.d, xK, ControlMask, root, False, GrabModeAsync, GrabModeAsync);
    XSync(peer.d, False);
    X11GlobalKeySource source;
    HotkeyManager m(env.settings(), source);
    QVERIFY(m.setupEventTap());
    QVERIFY(m.isTapActive());
    QVERIFY2(m.tapError().contains("another application"), qPrintable(m.tapError()));
    XUngrabKey(peer.d, xK, ControlMask, root);
    XSync(peer.d, False);
}

// Many holds in a row, each with the skill's key tapped in the middle: every hold takes it, and
// afterwards no key is left held on the server (the next typing is not shifted) and the
// keyboard is free.
// Another client holds the keyboard as the hold begins and lets go a moment later: the key
// source takes it then, without waiting for the next key, so the keys after it stay ours.
void TestKeySourceDesktop::refusedKeyboardGrabIsTriedAgain()
{
    TestEnv env;  // modifier-only left Alt
    X11GlobalKeySource source;
    HotkeyManager m(env.settings(), source);
    Calls c(m);
    QVERIFY(m.setupEventTap());
    Peer peer;
    const Window root = DefaultRootWindow(peer.d);
    QCOMPARE(XGrabKeyboard(peer.d, root, False, GrabModeAsync, GrabModeAsync, CurrentTime), GrabSuccess);
    XSync(peer.d, False);
    peer.key(xAltL, true);
    // The hold has begun, so the key source has asked for the keyboard and been refused.
    QTRY_COMPARE_WITH_TIMEOUT(c.list, QStringList{"down"}, 3000);
    XUngrabKeyboard(peer.d, CurrentTime);
    XSync(peer.d, False);
    QTRY_VERIFY_WITH_TIMEOUT(!peer.canGrabKeyboard(), 3000);
    peer.key(xAltL, false);
    QTRY_COMPARE_WITH_TIMEOUT(c.list, (QStringList{"down", "up"}), 3000);
    QTRY_VERIFY_WITH_TIMEOUT(peer.canGrabKeyboard(), 3000);
}

void TestKeySourceDesktop::skillKeyIsSeenInEveryHold_data()
{
    QTest::addColumn<int>("skillKeyCode");
    QTest::addColumn<int>("skillXKeycode");
    QTest::addColumn<bool>("controlK");  // the hotkey: left Alt alone, or Control+K
    QTest::newRow("left Shift (a modifier tap)") << int(KeyCodes::leftShift) << xShiftL << false;
    QTest::newRow("Super (a modifier tap)") << 55 << xSuperL << false;
    QTest::newRow("right Control (a modifier tap)") << 62 << xControlR << false;
    QTest::newRow("a letter (a plain key)") << 46 << xM << false;
    QTest::newRow("Control+K held, left Shift tapped") << int(KeyCodes::leftShift) << xShiftL << true;
}

void TestKeySourceDesktop::skillKeyIsSeenInEveryHold()
{
    QFETCH(int, skillKeyCode);
    QFETCH(int, skillXKeycode);
    QFETCH(bool, controlK);
    constexpr int kHolds = 5;
    TestEnv env;  // modifier-only left Alt
    if (controlK) {
        env.settings().setHotkeyKeyCode(KeyCodes::keyK);
        env.settings().setHotkeyModifiers(ModifierFlag::control);
    }
    const QList<int> hotkeyKeys = controlK ? QList<int>{xControlL, xK} : QList<int>{xAltL};
    X11GlobalKeySource source;
    HotkeyManager m(env.settings(), source);
    SkillModel memo;
    memo.id = QStringLiteral("memo");
    memo.name = QStringLiteral("Memo");
    m.setSkillLookup({[&](quint16 k) { return k == skillKeyCode ? std::optional(memo) : std::nullopt; }, {}, {}});
    Calls c(m);
    QVERIFY(m.setupEventTap());
    Peer peer;
    QStringList expected;
    for (int hold = 0; hold < kHolds; ++hold) {
        for (int k : hotkeyKeys)
            peer.key(k, true);
        expected << "down";
        QTRY_COMPARE_WITH_TIMEOUT(c.list, expected, 3000);
        peer.key(skillXKeycode, true);
        peer.key(skillXKeycode, false);
        QTRY_COMPARE_WITH_TIMEOUT(m.currentSkill().has_value(), true, 3000);
        for (auto k = hotkeyKeys.crbegin(); k != hotkeyKeys.crend(); ++k)
            peer.key(*k, false);
        expected << "up Memo";
        QTRY_COMPARE_WITH_TIMEOUT(c.list, expected, 3000);
        QTRY_VERIFY_WITH_TIMEOUT(peer.canGrabKeyboard(), 3000);
        // Nothing is held on the server once the hand is off the keyboard.
        char keys[32] = {};
        XQueryKeymap(peer.d, keys);
        QVERIFY2(!(keys[skillXKeycode / 8] & (1 << (skillXKeycode % 8))), "the skill key is left held");
        for (int k : hotkeyKeys)
            QVERIFY2(!(keys[k / 8] & (1 << (k % 8))), "the hotkey is left held");
    }
}

// A hotkey held past the server's repeat delay: the repeats are presses of a held key, not
// releases that end the hold; a skill tapped while they run is taken, and the hold ends with
// the real release (of the key, or of the modifier when that goes first).
void TestKeySourceDesktop::heldHotkeyRepeatsWithinOneHold_data()
{
    QTest::addColumn<bool>("combo");  // the hotkey: Control+K, or the combination A+S
    QTest::addColumn<bool>("tapSkill");
    QTest::addColumn<bool>("firstKeyFirst");  // the first key pressed is let go of first
    QTest::newRow("Control+K, no skill tapped") << false << false << false;
    QTest::newRow("Control+K, left Shift tapped while K repeats") << false << true << false;
    QTest::newRow("Control+K, Control let go of first") << false << false << true;
    QTest::newRow("A+S combination") << true << false << false;
}

void TestKeySourceDesktop::heldHotkeyRepeatsWithinOneHold()
{
    QFETCH(bool, combo);
    QFETCH(bool, tapSkill);
    QFETCH(bool, firstKeyFirst);
    constexpr int kRepeats = 5;
    constexpr int xS = 39;
    TestEnv env;
    if (combo) {
        env.settings().setHotkeyMode(HotkeyMode::comboKey);
        env.settings().setDefaultComboKey1(quint16(0));  // A
        env.settings().setDefaultComboKey2(quint16(1));  // S
    } else {
        env.settings().setHotkeyKeyCode(KeyCodes::keyK);
        env.settings().setHotkeyModifiers(ModifierFlag::control);
    }
    const QList<int> hotkeyKeys = combo ? QList<int>{xA, xS} : QList<int>{xControlL, xK};
    const quint16 repeating = combo ? 1 : KeyCodes::keyK;  // the last key pressed repeats
    X11GlobalKeySource source;
    HotkeyManager m(env.settings(), source);
    SkillModel memo;
    memo.id = QStringLiteral("memo");
    memo.name = QStringLiteral("Memo");
    m.setSkillLookup(
        {[&](quint16 k) { return k == KeyCodes::leftShift ? std::optional(memo) : std::nullopt; }, {}, {}});
    Calls c(m);
    int repeats = 0;
    connect(&source, &GlobalKeySource::keyEvent, this, [&](const GlobalKeyEvent& e) {
        if (e.keyCode == repeating && e.type == GlobalKeyEvent::Type::keyDown && e.isAutoRepeat)
            ++repeats;
    });
    QVERIFY(m.setupEventTap());
    Peer peer;
    peer.setRepeat(50, 20);
    for (int k : hotkeyKeys)
        peer.key(k, true);
    QTRY_COMPARE_WITH_TIMEOUT(c.list, QStringList{"down"}, 3000);
    // A repeat taken for a release would end the hold here and start another.
    QTRY_VERIFY_WITH_TIMEOUT(repeats >= kRepeats || c.list.size() > 1, 3000);
    QCOMPARE(c.list, QStringList{"down"});
    if (tapSkill) {
        peer.key(xShiftL, true);
        peer.key(xShiftL, false);
        QTRY_COMPARE_WITH_TIMEOUT(m.currentSkill().has_value(), true, 3000);
        const int before = repeats;
        QTRY_VERIFY_WITH_TIMEOUT(repeats >= before + kRepeats || c.list.size() > 1, 3000);
        QCOMPARE(c.list, QStringList{"down"});
    }
    const QStringList expected{"down", tapSkill ? "up Memo" : "up"};
    if (firstKeyFirst) {
        peer.key(hotkeyKeys.first(), false);
        QTRY_COMPARE_WITH_TIMEOUT(c.list, expected, 3000);
        peer.key(hotkeyKeys.last(), false);
    } else {
        peer.key(hotkeyKeys.last(), false);
        peer.key(hotkeyKeys.first(), false);
    }
    peer.restoreRepeat();
    QTRY_COMPARE_WITH_TIMEOUT(c.list, expected, 3000);
    QTRY_VERIFY_WITH_TIMEOUT(peer.canGrabKeyboard(), 3000);
    char keys[32] = {};
    XQueryKeymap(peer.d, keys);
    for (int k : hotkeyKeys + QList<int>{xShiftL})
        QVERIFY2(!(keys[k / 8] & (1 << (k % 8))), qPrintable(QStringLiteral("X key %1 is left held").arg(k)));
}

// Keys typed while the A+S combination is held pass to the window only once they are up (the
// server drops a posted press of a held key); the window still gets them in the order they were
// pressed, each with the modifiers held over it.
void TestKeySourceDesktop::keysTypedDuringACombinationKeepTheirOrder_data()
{
    // X key codes, pressed when positive and let go of when negative.
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<QString>("typed");
    constexpr int xX = 53;
    QTest::newRow("one after another") << QList<int>{xX, -xX, xY, -xY} << "axy";
    QTest::newRow("the second let go of first") << QList<int>{xX, xY, -xY, -xX} << "axy";
    QTest::newRow("let go of in the order pressed") << QList<int>{xX, xY, -xX, -xY} << "axy";
    QTest::newRow("Shift held over a key") << QList<int>{xShiftL, xX, -xX, -xShiftL} << "aX";
    QTest::newRow("Shift let go of before the key") << QList<int>{xShiftL, xX, -xShiftL, -xX} << "aX";
}

void TestKeySourceDesktop::keysTypedDuringACombinationKeepTheirOrder()
{
    QFETCH(QList<int>, keys);
    QFETCH(QString, typed);
    constexpr int xS = 39;
    TestEnv env;
    env.settings().setHotkeyMode(HotkeyMode::comboKey);
    env.settings().setDefaultComboKey1(quint16(0));  // A
    env.settings().setDefaultComboKey2(quint16(1));  // S
    FocusedWindow window;
    QVERIFY(window.d);
    QTRY_VERIFY_WITH_TIMEOUT((window.read(), window.mapped), 5000);
    QVERIFY(window.focus());
    X11GlobalKeySource source;
    HotkeyManager m(env.settings(), source);
    Calls c(m);
    QVERIFY(m.setupEventTap());
    Peer peer;
    peer.key(xA, true);  // reaches the window: nothing says yet that a combination begins
    QTRY_VERIFY_WITH_TIMEOUT(!peer.canGrabKeyboard(), 3000);
    peer.key(xS, true);
    QTRY_COMPARE_WITH_TIMEOUT(c.list, QStringList{"down"}, 3000);
    for (int k : keys)
        peer.key(qAbs(k), k > 0);
    QTRY_COMPARE_WITH_TIMEOUT((window.read(), window.typed), typed, 3000);
    peer.key(xS, false);
    peer.key(xA, false);
    QTRY_COMPARE_WITH_TIMEOUT(c.list, (QStringList{"down", "up"}), 3000);
    QTRY_VERIFY_WITH_TIMEOUT(peer.canGrabKeyboard(), 3000);
    window.read();
    QCOMPARE(window.typed, typed);
}

QTEST_GUILESS_MAIN(TestKeySourceDesktop)
#include "tst_keysource_desktop.moc"
