#include "ui/dashboard/pages/preferences/PreferencesViewModel.h"

#include "PreferencesHarness.h"

#include <QSignalSpy>
#include <QTest>

namespace {

using Harness = PreferencesHarness;

GlobalKeyEvent keyEvent(quint16 code, bool down, int device)
{
    GlobalKeyEvent e;
    e.type = down ? GlobalKeyEvent::Type::keyDown : GlobalKeyEvent::Type::keyUp;
    e.keyCode = e.sourceKeyCode = code;
    e.deviceId = device;
    return e;
}

}  // namespace

class TestPreferences : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void writeThrough();
    void equalAssignmentWritesWithoutNotifying();
    void launchAtLoginShowsRealState();
    void resetRestoresFixedSet();
    void defaultComboRecording();
    void modeSwitchEndsComboRecording();
    void updateHotkeyWritesStoreAndKeys();
    void autoEnterList();
    void automationProbePressesNothing();
    void contactsStatusAndAccess_data();
    void contactsStatusAndAccess();
    void hidCaptureMovesBetweenDevices();
    void hidPickerClosedByTeardown();
};

void TestPreferences::writeThrough()
{
    Harness h;
    auto vm = h.viewModel();
    AppSettings& s = h.env.settings();
    vm->setEnableAIPolish(!s.enableAIPolish());
    QCOMPARE(s.enableAIPolish(), vm->enableAIPolish());
    vm->setPolishThreshold(33);
    QCOMPARE(s.polishThreshold(), 33);
    vm->setHotkeyMode(HotkeyMode::comboKey);
    QCOMPARE(s.hotkeyMode(), HotkeyMode::comboKey);
    vm->setAsrEngine(ASREngine::whisper);
    QCOMPARE(s.asrEngine(), ASREngine::whisper);
    vm->setWhisperModelId("openai_whisper-tiny");
    QCOMPARE(s.whisperModelId(), QString("openai_whisper-tiny"));
    vm->setWhisperLanguage("ja");
    QCOMPARE(s.whisperLanguage(), QString("ja"));
    vm->setWhisperTemperature(0.2);
    QCOMPARE(s.whisperTemperature(), 0.2);
    vm->setSoundFeedback(true);
    QCOMPARE(h.env.defaults().boolForKey("soundFeedback"), true);
    vm->setAppLanguage(AppLanguage::english);
    QCOMPARE(s.appLanguage(), AppLanguage::english);
    QCOMPARE(h.env.localization().currentLanguage(), AppLanguage::english);

    // The settings reach the file with the store's debounced save; the language at once.
    h.env.restart();
    QTRY_COMPARE(h.env.settings().whisperLanguage(), QString("ja"));
    QCOMPARE(h.env.settings().appLanguage(), AppLanguage::english);
}

void TestPreferences::equalAssignmentWritesWithoutNotifying()
{
    Harness h;
    auto vm = h.viewModel();
    QSignalSpy spy(vm.get(), &PreferencesViewModel::soundFeedbackChanged);
    h.env.defaults().remove("soundFeedback");
    vm->setSoundFeedback(false);  // same as the value read at creation
    QCOMPARE(spy.count(), 0);
    QVERIFY(h.env.defaults().contains("soundFeedback"));
    vm->setSoundFeedback(true);
    QCOMPARE(spy.count(), 1);

    QSignalSpy settingsSpy(&h.env.settings(), &AppSettings::enableAutoEnterChanged);
    vm->setEnableAutoEnter(vm->enableAutoEnter());
    QCOMPARE(settingsSpy.count(), 1);  // the store still hears the assignment
}

void TestPreferences::launchAtLoginShowsRealState()
{
    Harness h;
    auto vm = h.viewModel();
    vm->setLaunchAtLogin(true);
    QCOMPARE(h.loginItems.requests, QList<bool>{true});
    QVERIFY(vm->launchAtLogin());
    QVERIFY(h.env.defaults().boolForKey("launchAtLogin"));
    QVERIFY(h.env.settings().launchAtLogin());

    // Refused: the switch, the key and the store show what the system still holds (on).
    h.loginItems.refuse = true;
    QSignalSpy spy(vm.get(), &PreferencesViewModel::launchAtLoginChanged);
    vm->setLaunchAtLogin(false);
    QVERIFY(vm->launchAtLogin());
    QVERIFY(h.env.defaults().boolForKey("launchAtLogin"));
    QCOMPARE(spy.count(), 1);  // tells the switch to move back
}

void TestPreferences::resetRestoresFixedSet()
{
    Harness h;
    AppSettings& s = h.env.settings();
    s.setAppLanguage(AppLanguage::english);
    s.setAsrEngine(ASREngine::whisper);
    s.setDefaultComboKey1(quint16(55));
    s.setAutoEnterApps({{"org.gnome.Terminal.desktop", "cmdEnter"}});
    s.setHotkeyMode(HotkeyMode::comboKey);
    auto vm = h.viewModel();
    QCOMPARE(vm->autoEnterApps().size(), 1);

    vm->resetToDefaults();
    QCOMPARE(h.loginItems.requests, QList<bool>{false});  // asked even though already off
    QVERIFY(vm->soundFeedback());
    QCOMPARE(s.hotkeyModifiers(), quint64(ModifierFlag::option));
    QCOMPARE(s.hotkeyKeyCode(), quint16(49));
    QCOMPARE(s.hotkeyDisplay(), QString("\u2325 Space"));
    QCOMPARE(s.translateModifier(), quint64(ModifierFlag::shift));
    QCOMPARE(s.memoModifier(), quint64(ModifierFlag::command));
    QCOMPARE(s.translateLanguage(), TranslateLanguage::chineseEnglish);
    QCOMPARE(s.polishThreshold(), 20);
    QCOMPARE(s.hotkeyMode(), HotkeyMode::singleKey);
    QVERIFY(s.autoEnterApps().isEmpty());
    QVERIFY(vm->autoEnterApps().isEmpty());
    QCOMPARE(h.probes.load(), 0);  // auto-send turned off runs no probe
    // Left alone.
    QCOMPARE(s.appLanguage(), AppLanguage::english);
    QCOMPARE(s.asrEngine(), ASREngine::whisper);
    QCOMPARE(s.defaultComboKey1(), std::optional<quint16>(55));
}

void TestPreferences::defaultComboRecording()
{
    Harness h;
    auto vm = h.viewModel();
    AppSettings& s = h.env.settings();
    s.setDefaultComboKey1(quint16(55));
    s.setDefaultComboKey2(quint16(40));

    vm->recordDefaultComboKey(12, "Q");  // step 0: nothing stored
    QCOMPARE(s.defaultComboKey1(), std::optional<quint16>(55));
    QVERIFY(!vm->isRecordingDefaultCombo());

    vm->startDefaultComboRecording(2);
    QVERIFY(vm->isRecordingDefaultCombo());
    QCOMPARE(vm->defaultComboStep(), 2);
    QCOMPARE(s.defaultComboKey2(), std::nullopt);  // cleared while recording
    vm->recordDefaultComboKey(1, "S");
    QCOMPARE(s.defaultComboKey1(), std::optional<quint16>(55));  // the other key stays
    QCOMPARE(s.defaultComboKey2(), std::optional<quint16>(1));
    QVERIFY(!vm->isRecordingDefaultCombo());
    QCOMPARE(vm->defaultComboHotkey(), std::optional<ComboHotkey>(ComboHotkey{55, 1}));

    vm->clearDefaultComboHotkey();
    QCOMPARE(s.defaultComboKey1(), std::nullopt);
    QCOMPARE(s.defaultComboKey2(), std::nullopt);
}

void TestPreferences::modeSwitchEndsComboRecording()
{
    Harness h;
    auto vm = h.viewModel();
    vm->setHotkeyMode(HotkeyMode::comboKey);
    vm->startDefaultComboRecording(1);
    QSignalSpy spy(vm.get(), &PreferencesViewModel::defaultComboRecordingChanged);
    vm->setHotkeyMode(HotkeyMode::singleKey);
    QVERIFY(!vm->isRecordingDefaultCombo());
    QCOMPARE(vm->defaultComboStep(), 0);
    QCOMPARE(spy.count(), 1);
}

void TestPreferences::updateHotkeyWritesStoreAndKeys()
{
    Harness h;
    auto vm = h.viewModel();
    vm->updateHotkey(ModifierFlag::control | ModifierFlag::shift, 40, "\u2303\u21e7 K");
    AppSettings& s = h.env.settings();
    QCOMPARE(s.hotkeyModifiers(), quint64(ModifierFlag::control | ModifierFlag::shift));
    QCOMPARE(s.hotkeyKeyCode(), quint16(40));
    QCOMPARE(s.hotkeyDisplay(), QString("\u2303\u21e7 K"));
    QCOMPARE(h.env.defaults().unsignedForKey("hotkeyModifiers"),
             std::optional<quint64>(ModifierFlag::control | ModifierFlag::shift));
    QCOMPARE(h.env.defaults().integerForKey("hotkeyKeyCode"), 40);
    QCOMPARE(vm->hotkeyDisplay(), QString("\u2303\u21e7 K"));
}

void TestPreferences::autoEnterList()
{
    Harness h;
    h.installed.insert("org.gnome.Terminal.desktop", {"terminal", QIcon()});
    h.installed.insert("firefox.desktop", {"Firefox", QIcon()});
    h.env.settings().setAutoEnterApps(
        {{"org.gnome.Terminal.desktop", "shiftEnter"}, {"firefox.desktop", "bogus"}, {"gone.desktop", "cmdEnter"}});
    auto vm = h.viewModel();
    const auto apps = vm->autoEnterApps();
    QCOMPARE(apps.size(), 3);
    // Case-insensitive by name; a missing application is listed under its id, without icon.
    QCOMPARE(apps[0].name, QString("Firefox"));
    QCOMPARE(apps[0].sendMethod, SendMethod::enter);  // unknown raw value
    QCOMPARE(apps[1].name, QString("gone.desktop"));
    QVERIFY(apps[1].icon.isNull());
    QCOMPARE(apps[2].name, QString("terminal"));
    QCOMPARE(apps[2].sendMethod, SendMethod::shiftEnter);

    vm->addAutoEnterApp("org.gnome.Terminal.desktop");  // back to Enter
    QCOMPARE(h.env.settings().autoEnterApps().value("org.gnome.Terminal.desktop"), QString("enter"));
    vm->updateSendMethod("gone.desktop", SendMethod::shiftEnter);
    QCOMPARE(h.env.settings().autoEnterApps().value("gone.desktop"), QString("shiftEnter"));
    vm->removeAutoEnterApp("firefox.desktop");
    QCOMPARE(vm->autoEnterApps().size(), 2);
    QVERIFY(!h.env.settings().autoEnterApps().contains("firefox.desktop"));
}

void TestPreferences::automationProbePressesNothing()
{
    Harness h;
    auto vm = h.viewModel();
    vm->setEnableAutoEnter(false);
    QCOMPARE(h.probes.load(), 0);
    vm->setEnableAutoEnter(true);
    QTRY_VERIFY(vm->isAppleScriptAuthorized());
    QCOMPARE(h.probes.load(), 1);

    // Without synthetic keys the row keeps offering the authorisation.
    Harness refused;
    refused.probeAnswer = false;
    auto vm2 = refused.viewModel();
    vm2->requestAppleScriptPermission();
    QTRY_COMPARE(refused.probes.load(), 1);
    QTest::qWait(0);
    QCoreApplication::processEvents();
    QVERIFY(!vm2->isAppleScriptAuthorized());

    // An answer after the view model is gone touches nothing.
    auto vm3 = h.viewModel();
    vm3->requestAppleScriptPermission();
    vm3.reset();
    QTRY_COMPARE(h.probes.load(), 2);
}

void TestPreferences::contactsStatusAndAccess_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("grant");
    QTest::addColumn<int>("initial");
    QTest::addColumn<int>("afterEnable");
    QTest::addColumn<int>("count");
    const auto c = [](ContactsAuthStatus s) { return int(s); };
    QTest::newRow("never asked, granted")
        << int(ContactStore::Status::NotDetermined) << true << c(ContactsAuthStatus::notDetermined)
        << c(ContactsAuthStatus::authorized) << 3;
    QTest::newRow("never asked, refused") << int(ContactStore::Status::NotDetermined) << false
                                          << c(ContactsAuthStatus::notDetermined) << c(ContactsAuthStatus::denied) << 0;
    QTest::newRow("denied asks nothing") << int(ContactStore::Status::Denied) << true << c(ContactsAuthStatus::denied)
                                         << c(ContactsAuthStatus::denied) << 0;
    QTest::newRow("restricted asks nothing")
        << int(ContactStore::Status::Restricted) << true << c(ContactsAuthStatus::restricted)
        << c(ContactsAuthStatus::restricted) << 0;
    QTest::newRow("authorized counts at creation")
        << int(ContactStore::Status::Authorized) << true << c(ContactsAuthStatus::authorized)
        << c(ContactsAuthStatus::authorized) << 3;
}

void TestPreferences::contactsStatusAndAccess()
{
    QFETCH(int, status);
    QFETCH(bool, grant);
    QFETCH(int, initial);
    QFETCH(int, afterEnable);
    QFETCH(int, count);
    Harness h{ContactStore::Status(status)};
    h.contactStore.grantOnRequest = grant;
    h.contactStore.setContacts({{"Ada", "Lovelace", {}, {}}});
    auto vm = h.viewModel();
    QCOMPARE(int(vm->contactsAuthStatus()), initial);
    vm->setEnableContactsHotwords(true);
    QTRY_COMPARE(int(vm->contactsAuthStatus()), afterEnable);
    QTRY_COMPARE(vm->hotwordsCount(), count);
    QVERIFY(h.env.settings().enableContactsHotwords());
}

void TestPreferences::hidCaptureMovesBetweenDevices()
{
    Harness h;
    h.keys.setDevices({{12, "Pedal", 1133, 7}, {13, "Pad", 1, 1}});
    h.env.settings().setHotkeyKeyCode(61);
    auto vm = h.viewModel();
    vm->openHIDDevicePicker();
    QVERIFY(vm->showHIDDevicePicker());
    QTRY_COMPARE(vm->hidConnectedDevices().size(), 2);
    const HIDDeviceInfo pedal = vm->hidConnectedDevices().at(0);
    const HIDDeviceInfo pad = vm->hidConnectedDevices().at(1);

    vm->selectHIDDevice(pedal);
    QVERIFY(vm->isHIDRecording());
    vm->selectHIDDevice(pedal);  // tapping it again cancels
    QVERIFY(!vm->isHIDRecording());
    QVERIFY(!h.hid.isRecording());

    vm->selectHIDDevice(pedal);
    vm->selectHIDDevice(pad);  // the capture moves
    QCOMPARE(vm->selectedHIDDevice()->id, pad.id);
    h.keys.inject(keyEvent(96, true, 12));  // a key of the first device maps nothing
    QCoreApplication::processEvents();
    QVERIFY(vm->hidMappings().isEmpty());
    h.env.settings().setHotkeyKeyCode(58);  // the target is the hotkey at capture time
    h.keys.inject(keyEvent(96, true, 13));
    QTRY_COMPARE(vm->hidMappings().size(), 1);
    QCOMPARE(vm->hidMappings()[0].deviceName, pad.name);
    QCOMPARE(vm->hidMappings()[0].sourceKeyName, QString("F5"));
    QCOMPARE(vm->hidMappings()[0].targetKeyCode, quint16(58));
    QVERIFY(!vm->showHIDDevicePicker());
    QVERIFY(!h.hid.isActivityMonitoring());

    vm->removeHIDMapping(vm->hidMappings()[0]);
    QVERIFY(vm->hidMappings().isEmpty());
    QVERIFY(h.hid.mappings().isEmpty());
}

void TestPreferences::hidPickerClosedByTeardown()
{
    Harness h;
    h.keys.setDevices({{12, "Pedal", 1133, 7}});
    auto vm = h.viewModel();
    vm->openHIDDevicePicker();
    QTRY_COMPARE(vm->hidConnectedDevices().size(), 1);
    vm->selectHIDDevice(vm->hidConnectedDevices().at(0));
    QVERIFY(h.hid.isRecording());
    vm.reset();  // the page went away with the picker open
    QVERIFY(!h.hid.isRecording());
    QVERIFY(!h.hid.isActivityMonitoring());
    h.keys.inject(keyEvent(96, true, 12));
    QCoreApplication::processEvents();
    QVERIFY(h.hid.mappings().isEmpty());
}

QTEST_MAIN(TestPreferences)
#include "tst_preferences.moc"
