#include "hid/HIDMappingManager.h"
#include "hid/HIDUsageTable.h"
#include "hid/HidutilRemapBackend.h"
#include "hotkey/HotkeyManager.h"
#include "platform/fake/FakeCommandRunner.h"
#include "platform/fake/FakeGlobalKeySource.h"
#include "platform/linux/LinuxPlatform.h"
#include "settings/AppSettings.h"
#include "TestEnv.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

namespace {

HIDMapping mapping(qint64 vendor, qint64 product, quint32 usage = 4, quint16 target = 58)
{
    HIDMapping m;
    m.id = QUuid::createUuid();
    m.deviceName = QStringLiteral("Pedal");
    m.vendorID = vendor;
    m.productID = product;
    m.sourceUsage = usage;
    m.sourceKeyName = HIDUsageTable::keyName(7, usage);
    m.targetKeyCode = target;
    m.isConnected = true;
    return m;
}

// The settings file as a user's holds it, with `entries` as the stored mapping list; the store
// instances read it afresh.
QString writeStoredMappings(TestEnv& env, const QByteArray& entries)
{
    env.defaults().set(QStringLiteral("hidMappings"), entries);
    env.restart();
    return env.defaults().filePath();
}

// The copies of the settings file kept aside under that label.
QStringList keptAside(const QString& path, const QString& label)
{
    return QDir(QFileInfo(path).absolutePath())
        .entryList({QFileInfo(path).fileName() + u'.' + label + QStringLiteral("-*")}, QDir::Files);
}

QByteArray storedMappingsIn(const QString& file)
{
    return UserDefaults(file).dataForKey(QStringLiteral("hidMappings"));
}

QList<QUuid> idsOf(const QList<HIDMapping>& list)
{
    QList<QUuid> out;
    for (const HIDMapping& m : list)
        out.append(m.id);
    return out;
}

struct Harness {
    TestEnv env;
    FakeCommandRunner runner;
    HidutilRemapBackend backend{runner};
    FakeGlobalKeySource source;
    HIDMappingManager manager{env.settings(), &backend, source};
};

}  // namespace

class TestHid : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void usageTableFixedEntries_data();
    void usageTableFixedEntries();
    void keyName_data();
    void keyName();
    void remapArguments_data();
    void remapArguments();
    void applyReplacesSameDevice();
    void removeInBothModes();
    void syncTargetKeyCode();
    void storageRoundTrip();
    void unreadableEntriesAreKeptAside_data();
    void unreadableEntriesAreKeptAside();
    void unreadableStorageIsDroppedAndKeptAside();
    void storedListIsBounded_data();
    void storedListIsBounded();
    void fullListRefusesANewDevice();
    void clearAllRemapsPerDevice();
    void deviceListParsing();
    void toolIsBoundedInTime();
    void adaptorRemapInSingleKeyMode();
    void runtimeWatcherSimulatesHotkey();
    void recordingAndActivity();
};

void TestHid::usageTableFixedEntries_data()
{
    QTest::addColumn<int>("keyCode");
    QTest::addColumn<int>("usage");
    QTest::newRow("= is 0x2E") << 24 << 0x2E;
    QTest::newRow("- is 0x2D") << 27 << 0x2D;
    QTest::newRow("] is 0x30") << 30 << 0x30;
    QTest::newRow("[ is 0x2F") << 33 << 0x2F;
    QTest::newRow("A") << 0 << 0x04;
    QTest::newRow("right Option") << 61 << 0xE6;
    QTest::newRow("52 has no entry") << 52 << -1;
    QTest::newRow("127 has no entry") << 127 << -1;
}

void TestHid::usageTableFixedEntries()
{
    QFETCH(int, keyCode);
    QFETCH(int, usage);
    const auto u = HIDUsageTable::hidUsageForKeyCode(quint16(keyCode));
    QCOMPARE(u ? int(*u) : -1, usage);
    if (u)
        QCOMPARE(HIDUsageTable::keyName(7, *u).isEmpty(), false);
}

void TestHid::keyName_data()
{
    QTest::addColumn<quint32>("usage");
    QTest::addColumn<QString>("name");
    QTest::newRow("4") << 4u << "A";
    QTest::newRow("62") << 62u << "F5";
    QTest::newRow("110") << 110u << "F19";
    QTest::newRow("50") << 50u << "Key 50";
    QTest::newRow("89") << 89u << "Numpad 1";
    QTest::newRow("46") << 46u << "=";
    QTest::newRow("231") << 231u << "Right Command";
}

void TestHid::keyName()
{
    QFETCH(quint32, usage);
    QFETCH(QString, name);
    QCOMPARE(HIDUsageTable::keyName(7, usage), name);
}

void TestHid::remapArguments_data()
{
    QTest::addColumn<int>("hotkey");
    QTest::addColumn<QString>("dst");
    QTest::newRow("left Option") << 58 << QString::number((7ull << 32) + 0xE2);
    QTest::newRow("Function uses the vendor page") << 63 << QString::number((0xFFull << 32) + 3);
    QTest::newRow("right Option") << 61 << QString::number((7ull << 32) + 0xE6);
    QTest::newRow("no entry falls back to Option") << 52 << QString::number((7ull << 32) + 0xE2);
}

void TestHid::remapArguments()
{
    QFETCH(int, hotkey);
    QFETCH(QString, dst);
    Harness h;
    h.env.settings().setHotkeyKeyCode(quint16(hotkey));
    h.manager.applyMapping(mapping(1133, 49948));
    QCOMPARE(h.runner.calls.size(), 1);
    QCOMPARE(h.runner.calls[0].program, QString("/usr/bin/hidutil"));
    QCOMPARE(h.runner.calls[0].timeoutMs, HidutilRemapBackend::kToolTimeoutMs);
    QCOMPARE(
        h.runner.calls[0].arguments,
        (QStringList{"property", "--matching", "{\"VendorID\":1133,\"ProductID\":49948}", "--set",
                     "{\"UserKeyMapping\":[{\"HIDKeyboardModifierMappingSrc\":" + QString::number((7ull << 32) + 4) +
                         ",\"HIDKeyboardModifierMappingDst\":" + dst + "}]}"}));
}

void TestHid::applyReplacesSameDevice()
{
    Harness h;
    const HIDMapping a = mapping(1, 2), b = mapping(3, 4), c = mapping(1, 2, 5);
    h.manager.applyMapping(a);
    h.manager.applyMapping(b);
    h.manager.applyMapping(c);
    QCOMPARE(h.manager.mappings(), (QList<HIDMapping>{b, c}));
}

void TestHid::removeInBothModes()
{
    Harness h;
    const HIDMapping a = mapping(1, 2), b = mapping(3, 4);
    h.manager.applyMapping(a);
    h.runner.calls.clear();
    h.manager.removeMapping(a);
    QCOMPARE(h.runner.calls.size(), 1);
    QCOMPARE(h.runner.calls[0].arguments, HidutilRemapBackend::clearArguments(1, 2));

    h.env.settings().setHotkeyMode(HotkeyMode::comboKey);
    h.manager.applyMapping(a);
    h.manager.applyMapping(b);
    QVERIFY(h.manager.isRuntimeMonitoring());
    h.manager.removeMapping(a);
    QVERIFY(h.manager.isRuntimeMonitoring());
    h.manager.removeMapping(b);
    QVERIFY(!h.manager.isRuntimeMonitoring());
}

void TestHid::syncTargetKeyCode()
{
    Harness h;
    h.manager.syncTargetKeyCode(61);
    QVERIFY(h.runner.calls.isEmpty());
    QVERIFY(!h.env.settings().hidMappingsData());

    h.manager.applyMapping(mapping(1, 2));
    h.manager.applyMapping(mapping(3, 4));
    h.runner.calls.clear();
    h.manager.syncTargetKeyCode(61);
    QCOMPARE(h.runner.calls.size(), 2);
    QVERIFY(h.runner.calls[1].arguments.last().contains(QString::number((7ull << 32) + 0xE6)));
    QCOMPARE(h.manager.mappings()[0].targetKeyCode, quint16(61));

    h.env.settings().setHotkeyMode(HotkeyMode::comboKey);
    h.runner.calls.clear();
    h.manager.syncTargetKeyCode(58);
    QVERIFY(h.runner.calls.isEmpty());
    const auto stored = HIDMappingStore::decode(*h.env.settings().hidMappingsData());
    QCOMPARE(stored->at(0).targetKeyCode, quint16(58));
}

void TestHid::storageRoundTrip()
{
    Harness h;
    const HIDMapping a = mapping(1133, 49948, 62, 61);
    h.manager.applyMapping(a);
    h.manager.save();
    const QByteArray data = *h.env.settings().hidMappingsData();
    QVERIFY(data.contains(a.id.toString(QUuid::WithoutBraces).toUpper().toLatin1()));
    HIDMappingManager other(h.env.settings(), &h.backend, h.source);
    other.load();
    HIDMapping expected = a;
    expected.isConnected = false;
    QCOMPARE(other.mappings(), QList<HIDMapping>{expected});
}

// An entry that does not decode is left out, not the whole list: the readable ones are kept and
// stored again, and the file as it was is kept aside before that write.
void TestHid::unreadableEntriesAreKeptAside_data()
{
    QTest::addColumn<QString>("member");
    QTest::addColumn<QJsonValue>("value");
    QTest::newRow("key code 70000") << "targetKeyCode" << QJsonValue(70000);
    QTest::newRow("no key code") << "targetKeyCode" << QJsonValue(QJsonValue::Undefined);
    QTest::newRow("usage as text") << "sourceUsage" << QJsonValue("4");
    QTest::newRow("braced id") << "id" << QJsonValue("{6F9619FF-8B86-D011-B42D-00C04FC964FF}");
}

void TestHid::unreadableEntriesAreKeptAside()
{
    QFETCH(QString, member);
    QFETCH(QJsonValue, value);
    TestEnv env;
    const HIDMapping a = mapping(1133, 1, 4), c = mapping(1133, 3, 6);
    QJsonObject bad = mapping(1133, 2, 5).toJson();
    if (value.isUndefined())
        bad.remove(member);
    else
        bad.insert(member, value);
    const QByteArray stored = QJsonDocument(QJsonArray{a.toJson(), bad, c.toJson()}).toJson(QJsonDocument::Compact);
    const QString path = writeStoredMappings(env, stored);

    FakeGlobalKeySource source;
    HIDMappingManager manager(env.settings(), nullptr, source);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[HID\\] .*1 of 3 stored mappings are unreadable"));
    manager.restoreAndMonitor();
    QCOMPARE(idsOf(manager.mappings()), (QList<QUuid>{a.id, c.id}));
    // Reading alone changes nothing on disk.
    QCOMPARE(storedMappingsIn(path), stored);
    QVERIFY(keptAside(path, "unreadable").isEmpty());

    env.flushSettings();  // the next write
    QCOMPARE(idsOf(HIDMappingStore::decode(storedMappingsIn(path)).value()), (QList<QUuid>{a.id, c.id}));
    const QStringList aside = keptAside(path, "unreadable");
    QCOMPARE(aside.size(), 1);
    QCOMPARE(storedMappingsIn(QFileInfo(path).absolutePath() + u'/' + aside.first()), stored);

    // What was kept survives the writes after it, and nothing more is set aside.
    env.restart();
    HIDMappingManager again(env.settings(), nullptr, source);
    again.load();
    QCOMPARE(idsOf(again.mappings()), (QList<QUuid>{a.id, c.id}));
    again.save();
    env.flushSettings();
    QCOMPARE(idsOf(HIDMappingStore::decode(storedMappingsIn(path)).value()), (QList<QUuid>{a.id, c.id}));
    QCOMPARE(keptAside(path, "unreadable").size(), 1);
}

// A file of real size with more mappings than a keyboard has keys: the first ones within the
// bounds are kept, in order, and the whole file is kept aside before the next write.
void TestHid::storedListIsBounded_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("devices");
    QTest::addColumn<int>("kept");
    QTest::newRow("45000 on one keyboard") << 45000 << 1 << int(HIDMappingStore::kMaxPerDevice);
    QTest::newRow("45000 on 450 keyboards") << 45000 << 450 << int(HIDMappingStore::kMaxMappings);
    QTest::newRow("at the bounds") << int(HIDMappingStore::kMaxMappings) << 4 << int(HIDMappingStore::kMaxMappings);
}

void TestHid::storedListIsBounded()
{
    QFETCH(int, stored);
    QFETCH(int, devices);
    QFETCH(int, kept);
    TestEnv env;
    QList<HIDMapping> all;
    QJsonArray entries;
    for (int i = 0; i < stored; ++i) {
        HIDMapping m = mapping(1133, i % devices, quint32(4 + i % 100));
        m.deviceName = QStringLiteral("Keyboard %1 of the test rig, second row").arg(i % devices);
        all.append(m);
        entries.append(m.toJson());
    }
    const QByteArray data = QJsonDocument(entries).toJson(QJsonDocument::Compact);
    const QString path = writeStoredMappings(env, data);
    if (stored == 45000)
        QVERIFY2(QFileInfo(path).size() > 10'000'000, qPrintable(QString::number(QFileInfo(path).size())));
    // The first `kept` of the list keep their order (each device's first ones, the devices in turn).
    QList<QUuid> expected;
    QHash<qint64, int> perDevice;
    for (const HIDMapping& m : all)
        if (expected.size() < kept && perDevice[m.productID]++ < HIDMappingStore::kMaxPerDevice)
            expected.append(m.id);

    FakeGlobalKeySource source;
    HIDMappingManager manager(env.settings(), nullptr, source);
    if (kept < stored)
        QTest::ignoreMessage(
            QtWarningMsg,
            QRegularExpression(
                QStringLiteral("^\\[HID\\] .*%1 of %2 stored mappings were left out").arg(stored - kept).arg(stored)));
    manager.load();
    QCOMPARE(manager.mappings().size(), kept);
    QCOMPARE(idsOf(manager.mappings()), expected);

    env.flushSettings();  // the next write
    QCOMPARE(idsOf(HIDMappingStore::decode(storedMappingsIn(path)).value()), expected);
    const QStringList aside = keptAside(path, "over-limit");
    QCOMPARE(aside.size(), kept < stored ? 1 : 0);
    if (!aside.isEmpty())
        QCOMPARE(storedMappingsIn(QFileInfo(path).absolutePath() + u'/' + aside.first()), data);

    // The kept list survives the next start and write whole; nothing more is left out.
    env.restart();
    HIDMappingManager again(env.settings(), nullptr, source);
    again.load();
    QCOMPARE(idsOf(again.mappings()), expected);
    again.save();
    env.flushSettings();
    QCOMPARE(idsOf(HIDMappingStore::decode(storedMappingsIn(path)).value()), expected);
    QCOMPARE(keptAside(path, "over-limit").size(), aside.size());
}

// With the list full, a key of a keyboard not yet mapped is refused and nothing changes; a
// mapped keyboard may still change its key.
void TestHid::fullListRefusesANewDevice()
{
    Harness h;
    for (int i = 0; i < HIDMappingStore::kMaxMappings; ++i)
        QVERIFY(h.manager.applyMapping(mapping(7, i)));
    const QList<HIDMapping> full = h.manager.mappings();
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[HID\\] ⚠️ Mapping refused"));
    QVERIFY(!h.manager.applyMapping(mapping(8, 0)));
    QCOMPARE(h.manager.mappings(), full);
    const HIDMapping replacement = mapping(7, 3, 9);
    QVERIFY(h.manager.applyMapping(replacement));
    QCOMPARE(h.manager.mappings().size(), full.size());
    QCOMPARE(h.manager.mappings().last(), replacement);
}

// Data that is no list at all cannot be used: it leaves the settings at the next write, and the
// file as it was is kept aside first.
void TestHid::unreadableStorageIsDroppedAndKeptAside()
{
    TestEnv env;
    const QString path = writeStoredMappings(env, QByteArray("not json"));
    FakeGlobalKeySource source;
    HIDMappingManager manager(env.settings(), nullptr, source);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[HID\\] ⚠️ Stored mappings are unreadable"));
    manager.load();
    QVERIFY(manager.mappings().isEmpty());
    QVERIFY(!env.settings().hidMappingsData());
    env.flushSettings();
    QVERIFY(!UserDefaults(path).contains("hidMappings"));
    const QStringList aside = keptAside(path, "unreadable");
    QCOMPARE(aside.size(), 1);
    QCOMPARE(storedMappingsIn(QFileInfo(path).absolutePath() + u'/' + aside.first()), QByteArray("not json"));
}

void TestHid::clearAllRemapsPerDevice()
{
    Harness h;
    h.manager.clearAllRemaps();
    QVERIFY(h.runner.calls.isEmpty());
    h.env.settings().setHotkeyMode(HotkeyMode::comboKey);
    h.manager.applyMapping(mapping(1, 2));
    h.manager.applyMapping(mapping(3, 4));
    h.manager.clearAllRemaps();
    QCOMPARE(h.runner.calls.size(), 2);
}

void TestHid::deviceListParsing()
{
    const QByteArray out =
        "header text\n"
        "{\"type\":\"device\",\"Product\":\"Pedal\",\"VendorID\":1133,\"ProductID\":7,\"IORegistryEntryID\":100}\n"
        " \t{\"type\":\"device\",\"Product\":\"Second\",\"VendorID\":5,\"ProductID\":6,\"IORegistryEntryID\":101}\n"
        "{\"type\":\"Device\",\"Product\":\"Wrong case\",\"VendorID\":5,\"ProductID\":6,\"IORegistryEntryID\":102}\n"
        "{\"Product\":\"No type\",\"VendorID\":5,\"ProductID\":6,\"IORegistryEntryID\":103}\n"
        "{not json\n"
        "{\"type\":\"device\",\"Product\":\"Dup\",\"VendorID\":9,\"ProductID\":9,\"IORegistryEntryID\":100}\n"
        "{\"type\":\"device\",\"Product\":\"BT\",\"VendorID\":9,\"ProductID\":9,\"Transport\":\"BlueTooth\",\"IORegistryEntryID\":104}\n"
        "{\"type\":\"device\",\"Product\":\"Apple\",\"VendorID\":1452,\"ProductID\":9,\"IORegistryEntryID\":105}\n"
        "{\"type\":\"device\",\"Product\":\"Apple USB\",\"VendorID\":1452,\"ProductID\":9,\"Transport\":\"USB\",\"IORegistryEntryID\":106}\n"
        "{\"type\":\"device\",\"Product\":\"Apple Internal Keyboard\",\"VendorID\":7,\"ProductID\":9,\"Transport\":\"SPI\",\"IORegistryEntryID\":107}\n"
        "{\"type\":\"device\",\"VendorID\":0,\"ProductID\":0,\"IORegistryEntryID\":108}\n"
        "{\"type\":\"device\",\"VendorID\":12,\"ProductID\":34,\"IORegistryEntryID\":109}\n";
    const QList<HIDDeviceInfo> list = HidutilRemapBackend::parseDeviceList(out);
    QStringList names;
    for (const auto& d : list)
        names << d.name;
    QCOMPARE(names, (QStringList{"Pedal", "Second", "Apple USB", "USB Device (12:34)"}));
    QCOMPARE(list[0].registryEntryID, quint64(100));
    QVERIFY(HidutilRemapBackend::parseDeviceList(QByteArray("\xff\xfe{", 3)).isEmpty());
}

void TestHid::toolIsBoundedInTime()
{
    // The real runner: a tool that hangs is stopped after the time-out.
    const std::unique_ptr<CommandRunner> made = LinuxPlatform::makeCommandRunner();
    CommandRunner& runner = *made;
    QElapsedTimer t;
    t.start();
    const auto r = runner.run("/bin/sleep", {"30"}, 200);
    QVERIFY(r.started);
    QVERIFY(r.timedOut);
    QVERIFY(t.elapsed() < 5000);
    const auto missing = runner.run("/usr/bin/hidutil-not-here", {}, 200);
    QVERIFY(!missing.started);
    QVERIFY(!missing.errorString.isEmpty());
}

void TestHid::adaptorRemapInSingleKeyMode()
{
    Harness h;
    h.manager.applyMapping(mapping(1133, 7, 0x3E /* F5 */, 58));
    QCOMPARE(h.source.remaps, (QList<KeyRemap>{{1133, 7, 96, 58}}));
    h.env.settings().setHotkeyMode(HotkeyMode::comboKey);
    h.manager.applyMappingsForCurrentMode();
    QVERIFY(h.source.remaps.isEmpty());
}

void TestHid::runtimeWatcherSimulatesHotkey()
{
    Harness h;
    HotkeyManager hotkey(h.env.settings(), h.source);
    QStringList calls;
    QObject::connect(&hotkey, &HotkeyManager::hotkeyDown, [&] { calls << "down"; });
    QObject::connect(&hotkey, &HotkeyManager::hotkeyUp, [&](const std::optional<SkillModel>&) { calls << "up"; });
    h.manager.setHotkeyManager(&hotkey);
    h.env.settings().setHotkeyMode(HotkeyMode::comboKey);
    h.source.setDevices({{12, "Pedal", 1133, 7}});
    h.manager.applyMapping(mapping(1133, 7, 0x04));
    h.manager.applyMapping(mapping(1133, 8, 0x05));
    auto key = [&](quint16 code, bool down, int device) {
        GlobalKeyEvent e;
        e.type = down ? GlobalKeyEvent::Type::keyDown : GlobalKeyEvent::Type::keyUp;
        e.keyCode = e.sourceKeyCode = code;
        e.deviceId = device;
        h.source.inject(e);
    };
    key(0, true, 12);  // A on the pedal
    key(11, true, 12);  // B: not mapped for this device
    key(0, false, 12);
    key(0, true, 99);  // another keyboard
    QTRY_COMPARE(calls, (QStringList{"down", "up"}));
}

void TestHid::recordingAndActivity()
{
    Harness h;
    h.source.setDevices({{12, "Pedal", 1133, 7}, {13, "Other", 1, 1}});
    h.manager.startActivityMonitoring();
    QTRY_COMPARE(h.manager.connectedDevices().size(), 2);
    QList<QPair<quint32, QString>> recorded;
    h.manager.startRecording(QString("12"), [&](quint32, quint32 usage, const QString& name) {
        recorded.append({usage, name});
    });
    h.manager.startRecording(std::nullopt, [&](quint32, quint32, const QString&) { QFAIL("second completion"); });
    auto key = [&](quint16 code, bool down, int device) {
        GlobalKeyEvent e;
        e.type = down ? GlobalKeyEvent::Type::keyDown : GlobalKeyEvent::Type::keyUp;
        e.keyCode = e.sourceKeyCode = code;
        e.deviceId = device;
        h.source.inject(e);
    };
    key(0, true, 13);  // other keyboard: ignored by the recording
    key(0, false, 12);  // a release is never recorded
    key(96, true, 12);  // F5 on the pedal
    QTRY_COMPARE(recorded.size(), 1);
    QCOMPARE(recorded[0], qMakePair(quint32(0x3E), QString("F5")));
    QVERIFY(!h.manager.isRecording());
    QTRY_VERIFY(h.manager.connectedDevices()[0].isActive);
    h.manager.stopActivityMonitoring();
    QCOMPARE(h.manager.connectedDevices().size(), 2);
    QVERIFY(!h.manager.connectedDevices()[0].isActive && !h.manager.connectedDevices()[1].isActive);
}

QTEST_GUILESS_MAIN(TestHid)
#include "tst_hid.moc"
