#include "hotkey/DictationRemote.h"
#include "hotkey/HotkeyManager.h"
#include "platform/KeyCodes.h"
#include "platform/fake/FakeGlobalKeySource.h"
#include "settings/AppSettings.h"
#include "TestEnv.h"

#include <QSignalSpy>
#include <QtTest>

// Event sequences through the decision core, with the callbacks they give and which events
// reach the application. Script tokens:
//   "fl:K:FLAGS"  flags changed of key K with FLAGS (hex bits after the change)
//   "dn:K:FLAGS"  key down K ("dn:K:FLAGS:r" an auto-repeat)
//   "up:K:FLAGS"  key up K
//   "confirm"     the 0.3 s confirmation fires
// Expected per event: "p" passed or "s" swallowed. Callbacks: "down", "up(skill|polish)",
// "skill(name)", "cancel".
namespace {

constexpr quint64 opt = ModifierFlag::option, cmd = ModifierFlag::command, sh = ModifierFlag::shift;

SkillModel skill(const QString& id, const QString& name)
{
    SkillModel s;
    s.id = id;
    s.name = name;
    return s;
}

struct Harness {
    TestEnv env;
    FakeGlobalKeySource source;
    HotkeyManager manager{env.settings(), source};
    QStringList calls;
    QHash<quint16, SkillModel> keySkills;
    QHash<ComboHotkey, QString> combos;
    QList<SkillModel> skills;

    Harness()
    {
        QObject::connect(&manager, &HotkeyManager::hotkeyDown, [this] { calls << "down"; });
        QObject::connect(&manager, &HotkeyManager::hotkeyUp, [this](const std::optional<SkillModel>& s) {
            calls << "up(" + (s ? s->name : "polish") + ")";
        });
        QObject::connect(&manager, &HotkeyManager::skillChanged,
                         [this](const std::optional<SkillModel>& s) { calls << "skill(" + s->name + ")"; });
        QObject::connect(&manager, &HotkeyManager::escCancel, [this] { calls << "cancel"; });
        manager.setSkillLookup({
            [this](quint16 k) -> std::optional<SkillModel> {
                if (keySkills.contains(k))
                    return keySkills.value(k);
                return std::nullopt;
            },
            [this] { return combos; },
            [this] { return skills; },
        });
        manager.setupEventTap();
    }

    QString run(const QString& script)
    {
        QStringList answers;
        for (const QString& tok : script.split(' ', Qt::SkipEmptyParts)) {
            if (tok == "confirm") {
                manager.firePendingConfirmationForTest();
                continue;
            }
            const QStringList p = tok.split(':');
            GlobalKeyEvent e;
            e.type = p[0] == "dn"   ? GlobalKeyEvent::Type::keyDown
                     : p[0] == "up" ? GlobalKeyEvent::Type::keyUp
                                    : GlobalKeyEvent::Type::flagsChanged;
            e.keyCode = quint16(p[1].toUInt());
            e.flags = p.size() > 2 ? p[2].toULongLong(nullptr, 16) : 0;
            e.isAutoRepeat = p.size() > 3;
            answers << (source.inject(e) ? "s" : "p");
        }
        QCoreApplication::processEvents();  // posted callbacks
        return answers.join("");
    }
};

}  // namespace

class TestHotkey : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void modifierOnly_data();
    void modifierOnly();
    void modifierPlusKey_data();
    void modifierPlusKey();
    void combo_data();
    void combo();
    void suppressedPassesEverything();
    void simulatedPresses();
    void modeSwitchCancelsHold();
    void debounceTimerStartsHold();
    void grabPlanFollowsState();
    void failedKeySourceIsReported();
    void permissionRetryInstallsTap();
    void keyCodeTable_data();
    void keyCodeTable();
    void unmappedKeyIsAnotherKey_data();
    void unmappedKeyIsAnotherKey();
    void missedReleaseEndsHoldAndGrab_data();
    void missedReleaseEndsHoldAndGrab();
    void keyStateIsCheckedWhileHolding();
    void sourceFailureIsReported();
    void refusedGrabIsReported();
    void takenHotkeyStartsNothingUntilChanged();
    void evdevTable_data();
    void evdevTable();
    void pressIsToldBeforeTheKeyboardIsTaken_data();
    void pressIsToldBeforeTheKeyboardIsTaken();
    void holdSeenOnlyAtItsReleaseIsTold_data();
    void holdSeenOnlyAtItsReleaseIsTold();
    void swayLinesQuoteTheProgram_data();
    void swayLinesQuoteTheProgram();
};

void TestHotkey::modifierOnly_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("answers");
    QTest::addColumn<QStringList>("calls");
    QTest::newRow("hold and release") << "fl:58:80000 confirm fl:58:0"
                                      << "ps" << QStringList{"down", "up(polish)"};
    QTest::newRow("released before 0.3 s: nothing, both pass") << "fl:58:80000 fl:58:0"
                                                               << "pp" << QStringList{};
    QTest::newRow("Option then Tab within 0.3 s") << "fl:58:80000 dn:48:80000 up:48:80000 fl:58:0 confirm"
                                                  << "pppp" << QStringList{};
    QTest::newRow("right Option also holds") << "fl:61:80000 confirm fl:61:0"
                                             << "ps" << QStringList{"down", "up(polish)"};
    QTest::newRow("hold lasts while any Option is held") << "fl:58:80000 confirm fl:61:80000 fl:58:80000 fl:61:0"
                                                         << "ppps" << QStringList{"down", "up(polish)"};
    QTest::newRow("non-skill letter cancels and passes") << "fl:58:80000 confirm dn:0:80000 up:0:80000 fl:58:0"
                                                         << "pppp" << QStringList{"down", "cancel"};
    QTest::newRow("skill key selects, its key-up passes")
        << "fl:58:80000 confirm dn:17:80000 up:17:80000 fl:58:0"
        << "psps" << QStringList{"down", "skill(Translate)", "up(Translate)"};
    QTest::newRow("same skill twice: one callback")
        << "fl:58:80000 confirm dn:17:80000 up:17:80000 dn:17:80000 up:17:80000 fl:58:0"
        << "pspsps" << QStringList{"down", "skill(Translate)", "up(Translate)"};
    QTest::newRow("escape cancels, its key-up passes") << "fl:58:80000 confirm dn:53:80000 up:53:80000 fl:58:0"
                                                       << "pspp" << QStringList{"down", "cancel"};
    QTest::newRow("escape while pending only cancels the confirmation") << "fl:58:80000 dn:53:80000 confirm fl:58:0"
                                                                        << "ppp" << QStringList{};
    QTest::newRow("modifier tap selects its skill on release")
        << "fl:58:80000 confirm fl:56:a0000 fl:56:80000 fl:58:0"
        << "ppss" << QStringList{"down", "skill(Memo)", "up(Memo)"};
    QTest::newRow("modifier tap without a skill passes") << "fl:58:80000 confirm fl:59:c0000 fl:59:80000 fl:58:0"
                                                         << "ppps" << QStringList{"down", "up(polish)"};
    QTest::newRow("caps lock bit is ignored") << "fl:58:90000 confirm fl:58:10000"
                                              << "ps" << QStringList{"down", "up(polish)"};
}

void TestHotkey::modifierOnly()
{
    QFETCH(QString, script);
    QFETCH(QString, answers);
    QFETCH(QStringList, calls);
    Harness h;
    h.keySkills.insert(17, skill("translate", "Translate"));
    h.keySkills.insert(56, skill("memo", "Memo"));
    QCOMPARE(h.run(script), answers);
    QCOMPARE(h.calls, calls);
}

void TestHotkey::modifierPlusKey_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("answers");
    QTest::addColumn<QStringList>("calls");
    // Hotkey Command+K (40).
    QTest::newRow("Command+K starts, K up ends") << "fl:55:100000 dn:40:100000 up:40:100000 fl:55:0"
                                                 << "pssp" << QStringList{"down", "up(polish)"};
    QTest::newRow("extra Shift still starts") << "fl:55:100000 fl:56:120000 dn:40:120000 up:40:120000"
                                              << "ppss" << QStringList{"down", "up(polish)"};
    QTest::newRow("K alone passes") << "dn:40:0 up:40:0"
                                    << "pp" << QStringList{};
    QTest::newRow("Command released first ends, later K up passes") << "fl:55:100000 dn:40:100000 fl:55:0 up:40:0"
                                                                    << "pspp" << QStringList{"down", "up(polish)"};
    QTest::newRow("auto-repeat passes, no second down")
        << "fl:55:100000 dn:40:100000 dn:40:100000:r dn:40:100000:r up:40:100000"
        << "pspps" << QStringList{"down", "up(polish)"};
    QTest::newRow("non-skill letter passes, hold goes on")
        << "fl:55:100000 dn:40:100000 dn:0:100000 up:0:100000 up:40:100000"
        << "pspps" << QStringList{"down", "up(polish)"};
    QTest::newRow("skill key selects") << "fl:55:100000 dn:40:100000 dn:17:100000 up:17:100000 up:40:100000"
                                       << "pssps" << QStringList{"down", "skill(Translate)", "up(Translate)"};
    QTest::newRow("escape cancels") << "fl:55:100000 dn:40:100000 dn:53:100000 up:53:100000 up:40:100000"
                                    << "psspp" << QStringList{"down", "cancel"};
}

void TestHotkey::modifierPlusKey()
{
    QFETCH(QString, script);
    QFETCH(QString, answers);
    QFETCH(QStringList, calls);
    Harness h;
    h.env.settings().setHotkeyKeyCode(40);
    h.env.settings().setHotkeyModifiers(cmd);
    h.keySkills.insert(17, skill("translate", "Translate"));
    QCOMPARE(h.run(script), answers);
    QCOMPARE(h.calls, calls);
}

void TestHotkey::combo_data()
{
    QTest::addColumn<bool>("withDefault");
    QTest::addColumn<bool>("skillDeleted");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("answers");
    QTest::addColumn<QStringList>("calls");
    // Skill "Memo" bound to {A=0, B=11}; default combination {A, B} where asked.
    QTest::newRow("A then B starts the skill") << false << false << "dn:0 dn:11 up:11 up:0"
                                               << "pssp" << QStringList{"down", "up(Memo)"};
    QTest::newRow("B then A starts the same skill") << false << false << "dn:11 dn:0 up:0 up:11"
                                                    << "pssp" << QStringList{"down", "up(Memo)"};
    QTest::newRow("skill wins over the default") << true << false << "dn:0 dn:11 up:11"
                                                 << "pss" << QStringList{"down", "up(Memo)"};
    QTest::newRow("deleted skill: default starts polish") << true << true << "dn:0 dn:11 up:11"
                                                          << "pss" << QStringList{"down", "up(polish)"};
    QTest::newRow("no default, deleted skill: nothing") << false << true << "dn:0 dn:11 up:11 up:0"
                                                        << "pppp" << QStringList{};
    QTest::newRow("repeats swallowed, third key passes") << false << false << "dn:0 dn:11 dn:11 dn:0 dn:2 up:2 up:0"
                                                         << "pssspps" << QStringList{"down", "up(Memo)"};
    QTest::newRow("escape cancels, keys must go down again")
        << false << false << "dn:0 dn:11 dn:53 up:53 dn:0 up:0 up:11"
        << "psspppp" << QStringList{"down", "cancel"};
    QTest::newRow("release and press again restarts") << false << false << "dn:0 dn:11 up:11 dn:11 up:11"
                                                      << "pssss" << QStringList{"down", "up(Memo)", "down", "up(Memo)"};
    QTest::newRow("escape without a hold passes") << false << false << "dn:53 up:53"
                                                  << "pp" << QStringList{};
}

void TestHotkey::combo()
{
    QFETCH(bool, withDefault);
    QFETCH(bool, skillDeleted);
    QFETCH(QString, script);
    QFETCH(QString, answers);
    QFETCH(QStringList, calls);
    Harness h;
    h.env.settings().setHotkeyMode(HotkeyMode::comboKey);
    if (withDefault) {
        h.env.settings().setDefaultComboKey1(quint16(0));
        h.env.settings().setDefaultComboKey2(quint16(11));
    }
    h.combos.insert({0, 11}, "memo");
    if (!skillDeleted)
        h.skills << skill("memo", "Memo");
    QCOMPARE(h.run(script), answers);
    QCOMPARE(h.calls, calls);
}

void TestHotkey::suppressedPassesEverything()
{
    Harness h;
    h.manager.setIsSuppressed(true);
    QCOMPARE(h.run("fl:58:80000 confirm dn:53:80000 fl:58:0"), QString("ppp"));
    QVERIFY(h.calls.isEmpty());
    QVERIFY(!h.manager.isConfirmationPending());
}

void TestHotkey::simulatedPresses()
{
    Harness h;
    h.manager.simulateHotkeyDown();
    h.manager.simulateHotkeyDown();
    h.manager.simulateHotkeyUp();
    h.manager.simulateHotkeyUp();
    QCOMPARE(h.calls, (QStringList{"down", "up(polish)"}));
}

void TestHotkey::modeSwitchCancelsHold()
{
    Harness h;
    h.manager.setupModeSwitchObserver();
    h.run("fl:58:80000 confirm");
    h.env.settings().setHotkeyMode(HotkeyMode::comboKey);
    QTRY_COMPARE(h.calls, (QStringList{"down", "cancel"}));
    QVERIFY(!h.manager.isHotkeyPressed());
    // No hold: the reset is silent and clears the held keys.
    h.run("dn:0");
    QCOMPARE(h.manager.pressedKeys().size(), 1);
    h.env.settings().setHotkeyMode(HotkeyMode::comboKey);
    QTRY_VERIFY(h.manager.pressedKeys().isEmpty());
    QCOMPARE(h.calls.size(), 2);
}

void TestHotkey::debounceTimerStartsHold()
{
    Harness h;
    QCOMPARE(h.run("fl:58:80000"), QString("p"));
    QVERIFY(h.manager.isConfirmationPending());
    QTRY_VERIFY_WITH_TIMEOUT(h.manager.isHotkeyPressed(), HotkeyManager::kModifierDebounceMs * 5);
    QCOMPARE(h.calls, QStringList{"down"});
}

void TestHotkey::grabPlanFollowsState()
{
    Harness h;
    QVERIFY(h.manager.isTapActive());
    QCOMPARE(h.source.grabPlan.keyboard, false);
    h.run("fl:58:80000 confirm");
    QCOMPARE(h.source.grabPlan.keyboard, true);  // the release must be kept from the window
    h.run("fl:58:0");
    QCOMPARE(h.source.grabPlan.keyboard, false);
    h.env.settings().setHotkeyKeyCode(40);
    h.env.settings().setHotkeyModifiers(cmd | sh);
    h.run("dn:1:0");
    QCOMPARE(h.source.grabPlan.keys, (QList<KeyGrabPlan::Key>{{40, cmd | sh}}));
}

void TestHotkey::failedKeySourceIsReported()
{
    TestEnv env;
    FakeGlobalKeySource source;
    HotkeyManager manager(env.settings(), source);
    source.startSucceeds = false;
    QSignalSpy spy(&manager, &HotkeyManager::tapErrorChanged);
    QVERIFY(!manager.setupEventTap());
    QVERIFY(!manager.isTapActive());
    QCOMPARE(spy.size(), 1);
    QVERIFY(!manager.tapError().isEmpty());
}

void TestHotkey::permissionRetryInstallsTap()
{
    TestEnv env;
    FakeGlobalKeySource source;
    HotkeyManager manager(env.settings(), source);
    bool trusted = false;
    manager.setTrustCheck([&] { return trusted; });
    manager.startPermissionRetry();
    QCOMPARE(source.startCalls, 0);
    trusted = true;
    QTRY_VERIFY_WITH_TIMEOUT(manager.isTapActive(), HotkeyManager::kPermissionRetryMs * 3);
    QCOMPARE(source.startCalls, 1);
}

void TestHotkey::keyCodeTable_data()
{
    QTest::addColumn<quint32>("keysym");
    QTest::addColumn<int>("keyCode");
    QTest::newRow("a") << 0x61u << 0;
    QTest::newRow("A") << 0x41u << 0;
    QTest::newRow("equal") << 0x3du << 24;
    QTest::newRow("plus is the same key") << 0x2bu << 24;
    QTest::newRow("Escape") << 0xff1bu << 53;
    QTest::newRow("Alt_L is left Option") << 0xffe9u << 58;
    QTest::newRow("Alt_R is right Option") << 0xffeau << 61;
    QTest::newRow("AltGr is right Option") << 0xfe03u << 61;
    QTest::newRow("Super_L is left Command") << 0xffebu << 55;
    QTest::newRow("Super_R is right Command") << 0xffecu << 54;
    QTest::newRow("Control_R") << 0xffe4u << 62;
    QTest::newRow("Shift_R") << 0xffe2u << 60;
    QTest::newRow("F5") << 0xffc2u << 96;
    QTest::newRow("KP_7 and KP_Home") << 0xff95u << 89;
    QTest::newRow("unknown keysym") << 0x1234u << -1;
}

void TestHotkey::keyCodeTable()
{
    QFETCH(quint32, keysym);
    QFETCH(int, keyCode);
    const auto code = KeyCodes::fromKeysym(keysym);
    QCOMPARE(code ? int(*code) : -1, keyCode);
    if (code) {
        QCOMPARE(KeyCodes::fromKeysym(*KeyCodes::toKeysym(*code)), code);
    }
    QVERIFY(!KeyCodes::toKeysym(KeyCodes::function));
    QCOMPARE(KeyCodes::fromQtKey(Qt::Key_K), std::optional<quint16>(40));
    QCOMPARE(KeyCodes::fromQtKey(Qt::Key_Escape), std::optional<quint16>(53));
}

// A key the table lacks (a media key) is "another key" for every row that asks for one.
void TestHotkey::unmappedKeyIsAnotherKey_data()
{
    QTest::addColumn<bool>("combo");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("answers");
    QTest::addColumn<QStringList>("calls");
    const QString play = QString::number(KeyCodes::unmappedKey(172));
    QTest::newRow("cancels a pending confirmation")
        << false << QString("fl:58:80000 dn:%1:80000 up:%1:80000 confirm fl:58:0").arg(play) << "pppp" << QStringList{};
    QTest::newRow("cancels a modifier-only hold")
        << false << QString("fl:58:80000 confirm dn:%1:80000 up:%1:80000 fl:58:0").arg(play) << "pppp"
        << QStringList{"down", "cancel"};
    QTest::newRow("passes during a combination hold") << true << QString("dn:0 dn:11 dn:%1 up:%1 up:11 up:0").arg(play)
                                                      << "psppsp" << QStringList{"down", "up(polish)"};
}

void TestHotkey::unmappedKeyIsAnotherKey()
{
    QFETCH(bool, combo);
    QFETCH(QString, script);
    QFETCH(QString, answers);
    QFETCH(QStringList, calls);
    Harness h;
    if (combo) {
        h.env.settings().setHotkeyMode(HotkeyMode::comboKey);
        h.env.settings().setDefaultComboKey1(quint16(0));
        h.env.settings().setDefaultComboKey2(quint16(11));
    }
    QCOMPARE(h.run(script), answers);
    QCOMPARE(h.calls, calls);
}

// A release the events never told of (here: taken out of the keyboard's real state): the check
// against the keyboard ends what it left behind, and the keyboard grab goes with it.
void TestHotkey::missedReleaseEndsHoldAndGrab_data()
{
    QTest::addColumn<int>("mode");  // 0 modifier-only (Option), 1 Command+K, 2 combination A+B
    QTest::addColumn<QString>("script");
    QTest::addColumn<QList<int>>("missed");
    QTest::addColumn<QStringList>("calls");
    QTest::newRow("modifier-only hold") << 0 << "fl:58:80000 confirm" << QList<int>{58}
                                        << QStringList{"down", "up(polish)"};
    QTest::newRow("modifier-plus-key, key missed")
        << 1 << "fl:55:100000 dn:40:100000" << QList<int>{40} << QStringList{"down", "up(polish)"};
    QTest::newRow("modifier-plus-key, modifier missed")
        << 1 << "fl:55:100000 dn:40:100000" << QList<int>{55} << QStringList{"down", "up(polish)"};
    QTest::newRow("combination hold") << 2 << "dn:0 dn:11" << QList<int>{11, 0} << QStringList{"down", "up(polish)"};
    QTest::newRow("first key of a combination") << 2 << "dn:0" << QList<int>{0} << QStringList{};
    QTest::newRow("keys still down: nothing ends") << 2 << "dn:0 dn:11" << QList<int>{} << QStringList{"down"};
}

void TestHotkey::missedReleaseEndsHoldAndGrab()
{
    QFETCH(int, mode);
    QFETCH(QString, script);
    QFETCH(QList<int>, missed);
    QFETCH(QStringList, calls);
    Harness h;
    if (mode == 1) {
        h.env.settings().setHotkeyKeyCode(40);
        h.env.settings().setHotkeyModifiers(cmd);
    } else if (mode == 2) {
        h.env.settings().setHotkeyMode(HotkeyMode::comboKey);
        h.env.settings().setDefaultComboKey1(quint16(0));
        h.env.settings().setDefaultComboKey2(quint16(11));
    }
    h.run(script);
    QVERIFY(h.source.grabPlan.keyboard);
    for (int k : missed)
        h.source.physicallyDown.remove(quint16(k));
    h.manager.checkKeyState();
    QCoreApplication::processEvents();
    QCOMPARE(h.calls, calls);
    QCOMPARE(h.source.grabPlan.keyboard, missed.isEmpty());
    if (!missed.isEmpty()) {
        QVERIFY(!h.manager.isHotkeyPressed());
        QVERIFY(!h.manager.activeCombo());
        for (int k : missed)
            QVERIFY(!h.manager.pressedKeys().contains(quint16(k)));
    }
}

void TestHotkey::keyStateIsCheckedWhileHolding()
{
    // Released while suppressed (the recorder had the focus): the check on resuming frees it.
    Harness h;
    h.env.settings().setHotkeyMode(HotkeyMode::comboKey);
    h.env.settings().setDefaultComboKey1(quint16(0));
    h.env.settings().setDefaultComboKey2(quint16(11));
    h.run("dn:0");
    QVERIFY(h.source.grabPlan.keyboard);
    h.manager.setIsSuppressed(true);
    QCOMPARE(h.run("up:0"), QString("p"));
    h.manager.setIsSuppressed(false);
    QVERIFY(!h.source.grabPlan.keyboard);
    QVERIFY(h.manager.pressedKeys().isEmpty());

    // Otherwise the timer finds it while anything is held, and stops once nothing is.
    h.run("dn:0");
    h.source.physicallyDown.clear();
    QVERIFY(h.manager.isKeyStateCheckRunning());
    QTRY_VERIFY_WITH_TIMEOUT(!h.source.grabPlan.keyboard, HotkeyManager::kKeyStateCheckMs * 8);
    QVERIFY(!h.manager.isKeyStateCheckRunning());

    // A simulated hold is for another keyboard's key: it ends once no key at all is down.
    h.env.settings().setHotkeyMode(HotkeyMode::singleKey);
    h.manager.simulateHotkeyDown();
    h.source.physicallyDown = {96};
    h.manager.checkKeyState();
    QVERIFY(h.manager.isHotkeyPressed());
    h.source.physicallyDown.clear();
    h.manager.checkKeyState();
    QVERIFY(!h.manager.isHotkeyPressed());
    QCOMPARE(h.calls.mid(h.calls.size() - 2), (QStringList{"down", "up(polish)"}));

    // A hold from outside (a compositor's binding) has no key down at all: the check leaves it,
    // and only its end, or a release of the same kind, stops it.
    h.manager.startRemoteHold();
    QVERIFY(h.manager.isRemoteHold());
    h.manager.checkKeyState();
    QVERIFY(h.manager.isHotkeyPressed());
    h.manager.endRemoteHold();
    QVERIFY(!h.manager.isHotkeyPressed());
    QVERIFY(!h.manager.isRemoteHold());
    QCOMPARE(h.calls.mid(h.calls.size() - 2), (QStringList{"down", "up(polish)"}));
    // A hold of the hotkey itself is no remote one: a second start leaves it as it is.
    h.manager.simulateHotkeyDown();
    h.manager.startRemoteHold();
    QVERIFY(!h.manager.isRemoteHold());
    h.manager.simulateHotkeyUp();
}

void TestHotkey::sourceFailureIsReported()
{
    Harness h;
    QSignalSpy active(&h.manager, &HotkeyManager::isTapActiveChanged);
    h.run("fl:58:80000 confirm");
    Q_EMIT h.source.failed(QStringLiteral("the connection to the X server was lost"));
    QCOMPARE(active.size(), 1);
    QVERIFY(!h.manager.isTapActive());
    QCOMPARE(h.manager.tapError(), QString("the connection to the X server was lost"));
    // The hold can never see its release: cancelled, not left recording.
    QCOMPARE(h.calls, (QStringList{"down", "cancel"}));
    QVERIFY(!h.manager.isHotkeyPressed());
}

void TestHotkey::refusedGrabIsReported()
{
    Harness h;
    Q_EMIT h.source.grabRefused(QStringLiteral("another application holds the hotkey's key"));
    QVERIFY(h.manager.isTapActive());  // skills and the other keys still work
    QCOMPARE(h.manager.tapError(), QString("another application holds the hotkey's key"));
    QVERIFY(h.manager.isHotkeyTaken());
}

// Alt+Space held by the window manager: its press opens the window menu, so it starts no
// dictation here; the state follows the hotkey, not the recorder's suppression.
void TestHotkey::takenHotkeyStartsNothingUntilChanged()
{
    Harness h;
    h.source.heldByOthers = {49};
    QSignalSpy taken(&h.manager, &HotkeyManager::isHotkeyTakenChanged);
    h.env.settings().setHotkeyModifiers(0x80000);
    h.env.settings().setHotkeyKeyCode(49);
    QTRY_VERIFY(h.manager.isHotkeyTaken());
    QVERIFY(h.manager.isTapActive());
    QVERIFY(!h.manager.tapError().isEmpty());
    QCOMPARE(h.run("fl:58:80000 dn:49:80000 up:49:80000 fl:58:0"), QString("pppp"));
    QVERIFY(h.calls.isEmpty());

    // Recording (the hotkey field has the focus) and giving up: still the same refused key.
    h.manager.setIsSuppressed(true);
    h.manager.setIsSuppressed(false);
    QVERIFY(h.manager.isHotkeyTaken());
    QCOMPARE(taken.size(), 1);

    // Another hotkey is grabbed at once and works.
    h.env.settings().setHotkeyModifiers(0);
    h.env.settings().setHotkeyKeyCode(96);
    QTRY_VERIFY(!h.manager.isHotkeyTaken());
    QCOMPARE(h.manager.tapError(), QString());
    QCOMPARE(h.source.grabPlan.keys, (QList<KeyGrabPlan::Key>{{96, 0}}));
    QCOMPARE(h.run("dn:96 up:96"), QString("ss"));
    QCOMPARE(h.calls, (QStringList{"down", "up(polish)"}));

    // Back to the taken key: taken again, and nothing starts.
    h.calls.clear();
    h.env.settings().setHotkeyModifiers(0x80000);
    h.env.settings().setHotkeyKeyCode(49);
    QTRY_VERIFY(h.manager.isHotkeyTaken());
    QCOMPARE(h.run("fl:58:80000 dn:49:80000 up:49:80000 fl:58:0"), QString("pppp"));
    QVERIFY(h.calls.isEmpty());
}

void TestHotkey::evdevTable_data()
{
    QTest::addColumn<int>("evdev");
    QTest::addColumn<int>("keyCode");
    QTest::newRow("KEY_A") << 30 << 0;
    QTest::newRow("KEY_Q") << 16 << 12;
    QTest::newRow("KEY_Y") << 21 << 16;
    QTest::newRow("KEY_Z") << 44 << 6;
    QTest::newRow("ISO key left of Z") << 86 << 10;
    QTest::newRow("key left of 1") << 41 << 50;
    QTest::newRow("KEY_ESC") << 1 << 53;
    QTest::newRow("KEY_LEFTALT") << 56 << 58;
    QTest::newRow("KEY_RIGHTALT (AltGr)") << 100 << 61;
    QTest::newRow("KEY_LEFTMETA") << 125 << 55;
    QTest::newRow("KEY_RIGHTCTRL") << 97 << 62;
    QTest::newRow("KEY_F5") << 63 << 96;
    QTest::newRow("KEY_KPENTER") << 96 << 76;
    QTest::newRow("KEY_UP") << 103 << 126;
    QTest::newRow("KEY_PLAYPAUSE: none") << 164 << -1;
}

void TestHotkey::evdevTable()
{
    QFETCH(int, evdev);
    QFETCH(int, keyCode);
    const auto code = KeyCodes::fromEvdev(quint32(evdev));
    QCOMPARE(code ? int(*code) : -1, keyCode);
    if (code)
        QCOMPARE(KeyCodes::toEvdev(*code), std::optional<quint32>(evdev));
    // A recorder reads the same position from the event's X key code, before its keysym.
    if (code)
        QCOMPARE(KeyCodes::fromQtKey(Qt::Key_unknown, 0x61, quint32(evdev + KeyCodes::evdevXKeycodeOffset)), code);
    QVERIFY(!KeyCodes::isUnmappedKey(KeyCodes::function));
    QVERIFY(KeyCodes::isUnmappedKey(KeyCodes::unmappedKey(quint32(evdev + 8))));
}


// A window loses its focus to the keyboard grab, so the press is told first, and the hold that
// follows names that press. Calls: "press(N)", "grab" (the whole keyboard taken), "down@N",
// "up"; a script step marked "!" is listed when it happens (the hotkey's own key, whose press
// activates its passive grab).
void TestHotkey::pressIsToldBeforeTheKeyboardIsTaken_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("calls");
    QTest::newRow("lone Option, held") << "option"
                                       << "fl:58:80000 confirm fl:58:0"
                                       << QStringList{"press(1)", "down@1", "grab", "up"};
    QTest::newRow("lone Option, a short tap first: each press told once")
        << "option"
        << "fl:58:80000 fl:58:0 fl:58:80000 confirm fl:58:0"
        << QStringList{"press(1)", "press(2)", "down@2", "grab", "up"};
    QTest::newRow("lone Option, Tab cancels the press")
        << "option"
        << "fl:58:80000 dn:48:80000 up:48:80000 fl:58:0" << QStringList{"press(1)"};
    QTest::newRow("Command+K: told by Command, before K") << "commandK"
                                                          << "fl:55:100000 !dn:40:100000 up:40:100000 fl:55:0"
                                                          << QStringList{"press(1)", "dn:40", "grab", "down@1", "up"};
    // The key's grab is already active then: such a press is read late.
    QTest::newRow("Command+K again in one Command hold: told at K")
        << "commandK"
        << "fl:55:100000 !dn:40:100000 up:40:100000 !dn:40:100000 up:40:100000 fl:55:0"
        << QStringList{"press(1)", "dn:40", "grab", "down@1", "up", "dn:40", "press(2)", "grab", "down@2", "up"};
    QTest::newRow("combination: told by its first key")
        << "combo"
        << "dn:0 dn:11 up:11 up:0" << QStringList{"press(1)", "grab", "down@1", "up"};
}

void TestHotkey::pressIsToldBeforeTheKeyboardIsTaken()
{
    QFETCH(QString, mode);
    QFETCH(QString, script);
    QFETCH(QStringList, calls);
    Harness h;
    if (mode == "commandK") {
        h.env.settings().setHotkeyKeyCode(40);
        h.env.settings().setHotkeyModifiers(cmd);
    } else if (mode == "combo") {
        h.skills = {skill("memo", "Memo")};
        h.combos.insert(ComboHotkey{0, 11}, "memo");
        h.env.settings().setHotkeyMode(HotkeyMode::comboKey);
    }
    QCoreApplication::processEvents();  // the hotkey's own grab
    QStringList seen;
    bool grabbed = false;
    QObject::connect(&h.manager, &HotkeyManager::pressBegan,
                     [&](quint64 press) { seen << QStringLiteral("press(%1)").arg(press); });
    QObject::connect(&h.manager, &HotkeyManager::hotkeyDown,
                     [&] { seen << QStringLiteral("down@%1").arg(h.manager.holdPress()); });
    QObject::connect(&h.manager, &HotkeyManager::hotkeyUp, [&] { seen << "up"; });
    QObject::connect(&h.manager, &HotkeyManager::grabPlanChanged, [&] {
        if (h.manager.grabPlan().keyboard && !grabbed)
            seen << "grab";
        grabbed = h.manager.grabPlan().keyboard;
    });
    for (QString step : script.split(' ')) {
        if (step.startsWith('!')) {
            step.remove(0, 1);
            seen << step.section(':', 0, 1);
        }
        h.run(step);
    }
    QCOMPARE(seen, calls);
}

// A busy event loop reads the release of a lone modifier before the 0.3 s timer fires: the
// server's times of press and release say whether it was a hold; one that was is told, never
// a silent tap.
void TestHotkey::holdSeenOnlyAtItsReleaseIsTold_data()
{
    QTest::addColumn<quint64>("heldMs");
    QTest::addColumn<bool>("told");
    QTest::newRow("held 0.5 s") << quint64(500) << true;
    QTest::newRow("tapped 0.1 s") << quint64(100) << false;
}
void TestHotkey::holdSeenOnlyAtItsReleaseIsTold()
{
    QFETCH(quint64, heldMs);
    QFETCH(bool, told);
    Harness h;
    int missed = 0;
    QObject::connect(&h.manager, &HotkeyManager::holdMissed, [&missed] { ++missed; });
    GlobalKeyEvent press;
    press.type = GlobalKeyEvent::Type::flagsChanged;
    press.keyCode = KeyCodes::leftOption;
    press.flags = opt;
    press.serverTimeMs = 10000;
    QVERIFY(!h.source.inject(press));
    GlobalKeyEvent release = press;
    release.flags = 0;
    release.serverTimeMs = 10000 + heldMs;
    QVERIFY(!h.source.inject(release));
    QCoreApplication::processEvents();
    QCOMPARE(missed, told ? 1 : 0);
    QCOMPARE(h.calls, QStringList());
    QVERIFY(!h.manager.isHotkeyPressed());
}

QTEST_GUILESS_MAIN(TestHotkey)
#include "tst_hotkey.moc"

void TestHotkey::swayLinesQuoteTheProgram_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("quoted");
    QTest::newRow("plain") << "/usr/bin/orlune"
                           << "'/usr/bin/orlune'";
    QTest::newRow("space") << "/opt/my apps/orlune"
                           << "'/opt/my apps/orlune'";
    QTest::newRow("quote") << "/opt/it's/orlune"
                           << "'/opt/it'\\''s/orlune'";
    QTest::newRow("shell characters") << "/tmp/$(x);`y`/orlune"
                                      << "'/tmp/$(x);`y`/orlune'";
}

// sway runs `exec` through the shell: the program's path is one word whatever it holds.
void TestHotkey::swayLinesQuoteTheProgram()
{
    QFETCH(QString, program);
    QFETCH(QString, quoted);
    const QStringList lines = DictationRemote::swayConfiguration(program).split(u'\n');
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines[0], "bindsym --no-repeat F9 exec " + quoted + " --dictation start");
    QCOMPARE(lines[1], "bindsym --release F9 exec " + quoted + " --dictation stop");
    QCOMPARE(lines[2], QString("no_focus [app_id=\"orlune\"]"));
}
