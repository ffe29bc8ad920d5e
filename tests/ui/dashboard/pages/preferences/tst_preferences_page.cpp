#include "ui/dashboard/pages/preferences/AIEndpointSettings.h"
#include "ui/dashboard/pages/preferences/PreferencesControls.h"
#include "ui/dashboard/pages/preferences/PreferencesPage.h"
#include "ui/dashboard/pages/preferences/RemoteAsrCard.h"
#include "ui/dashboard/pages/preferences/RemoteAsrSettings.h"

#include "core/NotificationCenter.h"
#include "hotkey/HotkeyManager.h"
#include "platform/fake/InMemorySecretStore.h"
#include "platform/Updater.h"
#include "speech/WhisperModelManager.h"
#include "strings/L.h"
#include "ui/dashboard/DashboardState.h"
#include "ui/dashboard/components/DS.h"
#include "ui/dashboard/components/Motion.h"
#include "ui/dashboard/components/SettingsRows.h"
#include "ui/dashboard/components/SharedViews.h"
#include "FakeModelHub.h"
#include "PreferencesHarness.h"

#include <QAbstractButton>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QAccessible>
#include <QMessageBox>
#include <QScopeGuard>
#include <QGraphicsOpacityEffect>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

namespace {

// Each variant's file is "model <id>", so a test writes a whole, published file in no time.
ModelCatalogue smallCatalogue()
{
    QJsonArray entries;
    for (const WhisperModelInfo& m : WhisperModelManager::supportedModels()) {
        const QByteArray content = "model " + m.id.toUtf8();
        entries.append(QJsonObject{
            {"id", m.id},
            {"file", m.fileName},
            {"size", double(content.size())},
            {"sha1", QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha1).toHex())}});
    }
    QString error;
    ModelCatalogue catalogue = WhisperModelManager::catalogueFromJson(QJsonDocument(entries).toJson(), &error).value();
    // Shown with the published sizes, as a user sees them.
    for (qsizetype i = 0; i < catalogue.size(); ++i)
        catalogue[i].sizeEstimate = WhisperModelManager::supportedModels().at(i).sizeEstimate;
    return catalogue;
}

struct Harness : PreferencesHarness {
    DashboardState state{env.defaults()};
    WhisperModelManager models{QString(), smallCatalogue()};

    // The variant's whole file on disk, checked.
    void placeModel(const QString& id, const QByteArray& content = {})
    {
        const QString file = models.modelFile(id);
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content.isEmpty() ? "model " + id.toUtf8() : content);
        f.close();
        models.refreshStatuses();
        QTRY_VERIFY(!models.isChecking(id));
    }
    bool engineAvailable = false;
    HotkeyManager* hotkeys = nullptr;
    InMemorySecretStore secrets;
    // The AI endpoint's card is shown when set.
    std::shared_ptr<AIEndpointSettings> aiEndpoint;
    // The speech server's card is shown when set.
    std::shared_ptr<RemoteAsrSettings> remoteAsr;

    std::unique_ptr<PreferencesPage> make()
    {
        PreferencesPage::Environment e;
        e.dashboardState = &state;
        e.onDeviceEngineAvailable = [this] { return engineAvailable; };
        e.hotkeyManager = hotkeys;
        e.aiEndpoint = aiEndpoint;
        e.remoteAsr = remoteAsr;
        auto page = std::make_unique<PreferencesPage>(viewModel(), models, e);
        page->resize(720, 900);
        return page;
    }
};

}  // namespace

class TestPreferencesPage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void comboKeyNames_data();
    void comboKeyNames();
    void comboMonitorRecordsOneKeyAndGoes();
    void comboMonitorRemovedOnTeardownAndModeSwitch();
    void devicePickerDismissalEndsCapture();
    void mappedDeviceKeyNamedAsOnAPc_data();
    void mappedDeviceKeyNamedAsOnAPc();
    void longMappingListBuildsTheRowsInView();
    void versionTapsSwitchDebugMode();
    void selectionAfterDeletion_data();
    void selectionAfterDeletion();
    void hotkeyCardShowsTheTakenHotkey_data();
    void hotkeyCardShowsTheTakenHotkey();
    void hotkeyCardShowsTheCompositorLines_data();
    void hotkeyCardShowsTheCompositorLines();
    void updateCheckAnsweredOnTheCard();
    void contactsCardSaysAndOpensWhereNamesComeFrom();
    void onDeviceCardShowsTheOneTrueMessage_data();
    void onDeviceCardShowsTheOneTrueMessage();
    void modelRowsShowSizeAndState_data();
    void modelRowsShowSizeAndState();
    void loadFailureSaysWhatIsWrongWithTheFile();
    void modelCardWordsReadInBothLooks_data();
    void modelCardWordsReadInBothLooks();
    void cardLineFollowsTheFileOnDisk();
    void refusalShownOnTheRefusedRow();
    void ownFileIsNeverReplacedUnasked();
    void accessibleActionsDoWhatAClickDoes();
    void hotkeyHintFollowsALookSwitch();
    void speechServerCardFollowsTheSpeechCard();
    void screenshots();
};

void TestPreferencesPage::comboKeyNames_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("name");
    QTest::newRow("A") << 0 << "A";
    QTest::newRow("10 has no name") << 10 << "Key10";
    QTest::newRow("space") << 49 << "Space";
    QTest::newRow("right command") << 54 << "Right Super";
    QTest::newRow("caps lock") << 57 << "Caps Lock";
    QTest::newRow("left option") << 58 << "Alt";
    QTest::newRow("fn") << 63 << "Fn";
    QTest::newRow("F5") << 96 << "F5";
}

// The combination boxes show and speak each key by its PC name; the settings keep the codes.
void TestPreferencesPage::comboKeyNames()
{
    QFETCH(int, code);
    QFETCH(QString, name);
    Harness h;
    h.env.settings().setAppLanguage(AppLanguage::english);
    h.env.settings().setHotkeyMode(HotkeyMode::comboKey);
    h.env.settings().setDefaultComboKey1(quint16(code));
    h.env.settings().setDefaultComboKey2(40);
    auto page = h.make();
    QStringList texts;
    QStringList names;
    for (QAbstractButton* b : page->findChildren<QAbstractButton*>())
        if (b->accessibleName().startsWith(L::Prefs::defaultComboKey())) {
            texts << b->text();
            names << b->accessibleName();
        }
    QCOMPARE(texts, (QStringList{name, "K"}));
    QCOMPARE(names, (QStringList{L::Prefs::defaultComboKey() + " 1: " + name, L::Prefs::defaultComboKey() + " 2: K"}));
    QCOMPARE(h.env.settings().defaultComboKey1(), std::optional<quint16>(quint16(code)));
}

void TestPreferencesPage::comboMonitorRecordsOneKeyAndGoes()
{
    Harness h;
    h.env.settings().setHotkeyMode(HotkeyMode::comboKey);
    auto page = h.make();
    page->show();
    auto* field = new QLineEdit(page.get());
    field->show();
    field->setFocus();
    QVERIFY(QTest::qWaitForWindowExposed(page.get()));

    page->recordComboKey(1);
    QVERIFY(page->isComboKeyMonitorInstalled());
    QTest::keyClick(field, Qt::Key_K);
    QCOMPARE(h.env.settings().defaultComboKey1(), std::optional<quint16>(40));
    QVERIFY(field->text().isEmpty());  // the press reached no window
    QVERIFY(!page->isComboKeyMonitorInstalled());
    QTest::keyClick(field, Qt::Key_J);  // one key per click
    QCOMPARE(field->text(), QString("j"));

    page->recordComboKey(2);
    QTest::keyClick(field, Qt::Key_Escape);
    QVERIFY(!page->viewModel().isRecordingDefaultCombo());
    QCOMPARE(h.env.settings().defaultComboKey2(), std::nullopt);
    QVERIFY(!page->isComboKeyMonitorInstalled());
    QTRY_COMPARE(ComboKeyMonitor::installedCount(), 0);
}

void TestPreferencesPage::comboMonitorRemovedOnTeardownAndModeSwitch()
{
    Harness h;
    h.env.settings().setHotkeyMode(HotkeyMode::comboKey);
    {
        auto page = h.make();
        page->recordComboKey(1);
        QVERIFY(page->isComboKeyMonitorInstalled());
    }  // the page goes while recording
    QTRY_COMPARE(ComboKeyMonitor::installedCount(), 0);

    auto page = h.make();
    page->recordComboKey(2);
    page->viewModel().setHotkeyMode(HotkeyMode::singleKey);
    QVERIFY(!page->isComboKeyMonitorInstalled());
    QTRY_COMPARE(ComboKeyMonitor::installedCount(), 0);
    QLineEdit field;
    field.show();
    QTest::keyClick(&field, Qt::Key_X);
    QCOMPARE(field.text(), QString("x"));  // keys reach the application again
}

void TestPreferencesPage::devicePickerDismissalEndsCapture()
{
    Harness h;
    h.keys.setDevices({{12, "Pedal", 1133, 7}});
    auto page = h.make();
    page->show();
    QVERIFY(QTest::qWaitForWindowExposed(page.get()));
    page->viewModel().openHIDDevicePicker();
    QTRY_VERIFY(page->devicePicker() && page->devicePicker()->isVisible());
    QTRY_COMPARE(page->viewModel().hidConnectedDevices().size(), 1);
    page->viewModel().selectHIDDevice(page->viewModel().hidConnectedDevices().at(0));
    QVERIFY(h.hid.isRecording());

    QTest::keyClick(page->devicePicker(), Qt::Key_Escape);  // not the close button
    QVERIFY(!h.hid.isRecording());
    QVERIFY(!h.hid.isActivityMonitoring());
    QVERIFY(!page->viewModel().showHIDDevicePicker());
    QTRY_VERIFY(!page->devicePicker());

    // Closed by the window manager.
    page->viewModel().openHIDDevicePicker();
    QTRY_VERIFY(page->devicePicker());
    page->devicePicker()->close();
    QVERIFY(!h.hid.isActivityMonitoring());
    QVERIFY(!page->viewModel().showHIDDevicePicker());
}

void TestPreferencesPage::mappedDeviceKeyNamedAsOnAPc_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("shown");
    QTest::newRow("F5") << 96 << "F5"
                        << "F5";
    QTest::newRow("left option") << 58 << "Option"
                                 << "Alt";
    QTest::newRow("right command") << 54 << "Right Command"
                                   << "Right Super";
    QTest::newRow("control") << 59 << "Control"
                             << "Ctrl";
}

// A key mapped from a device is listed by its PC name; the mapping keeps the name it was
// recorded with.
void TestPreferencesPage::mappedDeviceKeyNamedAsOnAPc()
{
    QFETCH(int, code);
    QFETCH(QString, stored);
    QFETCH(QString, shown);
    Harness h;
    h.env.settings().setAppLanguage(AppLanguage::english);
    h.keys.setDevices({{12, "Pedal", 1133, 7}});
    auto page = h.make();
    page->show();
    QVERIFY(QTest::qWaitForWindowExposed(page.get()));
    page->viewModel().openHIDDevicePicker();
    QTRY_COMPARE(page->viewModel().hidConnectedDevices().size(), 1);
    page->viewModel().selectHIDDevice(page->viewModel().hidConnectedDevices().at(0));
    GlobalKeyEvent press;
    press.type = GlobalKeyEvent::Type::keyDown;
    press.keyCode = press.sourceKeyCode = quint16(code);
    press.deviceId = 12;
    h.keys.inject(press);
    QTRY_COMPARE(page->viewModel().hidMappings().size(), 1);
    QCOMPARE(page->viewModel().hidMappings().at(0).sourceKeyName, stored);
    // The row's subtitle under the device's name.
    const auto rowKey = [&page]() -> QString {
        for (QLabel* title : page->findChildren<QLabel*>(QStringLiteral("rowTitle")))
            if (title->isVisible() && title->text() == QStringLiteral("Pedal"))
                if (auto* key = title->parentWidget()->findChild<QLabel*>(QStringLiteral("rowSubtitle")))
                    return key->text();
        return QString();
    };
    QTRY_COMPARE(rowKey(), shown);
}

// As many mappings as are kept: the card makes rows only near the view, the last one once the
// page is scrolled to it; a key of one more keyboard is refused and the card says why.
void TestPreferencesPage::longMappingListBuildsTheRowsInView()
{
    Harness h;
    h.env.settings().setAppLanguage(AppLanguage::english);
    QList<HIDMapping> list;
    for (int i = 0; i < HIDMappingStore::kMaxMappings; ++i) {
        HIDMapping m;
        m.id = QUuid::createUuid();
        m.deviceName = QStringLiteral("Keyboard %1").arg(i);
        m.vendorID = 1133;
        m.productID = i;
        m.sourceUsage = 4;
        m.sourceKeyName = QStringLiteral("A");
        m.targetKeyCode = 58;
        list.append(m);
    }
    h.env.settings().setHidMappingsData(HIDMappingStore::encode(list));
    h.hid.load();
    h.keys.setDevices({{12, "Pedal", 1133, 99999}});
    auto page = h.make();
    page->show();
    QVERIFY(QTest::qWaitForWindowExposed(page.get()));
    auto* rows = page->findChild<LazyRowList*>();
    QVERIFY(rows);
    QCOMPARE(rows->rowCount(), HIDMappingStore::kMaxMappings);
    QVERIFY2(rows->builtRowCount() < 100, qPrintable(QString::number(rows->builtRowCount())));
    const auto rowShown = [&page](const QString& name) {
        for (QLabel* title : page->findChildren<QLabel*>(QStringLiteral("rowTitle")))
            if (title->isVisible() && title->text() == name)
                return true;
        return false;
    };
    QVERIFY(rowShown("Keyboard 0"));
    QVERIFY(!rowShown("Keyboard 1023"));
    auto* area = qobject_cast<QScrollArea*>(rows->parentWidget());
    for (QWidget* w = rows->parentWidget(); w && !area; w = w->parentWidget())
        area = qobject_cast<QScrollArea*>(w);
    QVERIFY(area);
    // The list's end at the view's bottom.
    const int end = rows->mapTo(area->widget(), QPoint(0, rows->height())).y();
    area->verticalScrollBar()->setValue(end - area->viewport()->height());
    QTRY_VERIFY(rowShown("Keyboard 1023"));
    QVERIFY2(rows->builtRowCount() < 100, qPrintable(QString::number(rows->builtRowCount())));

    page->viewModel().openHIDDevicePicker();
    QTRY_COMPARE(page->viewModel().hidConnectedDevices().size(), 1);
    page->viewModel().selectHIDDevice(page->viewModel().hidConnectedDevices().at(0));
    GlobalKeyEvent press;
    press.type = GlobalKeyEvent::Type::keyDown;
    press.keyCode = press.sourceKeyCode = 0;
    press.deviceId = 12;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[HID\\] ⚠️ Mapping refused"));
    h.keys.inject(press);
    const QString notice = L::format(L::Prefs::hidMappingLimit(), {HIDMappingStore::kMaxMappings});
    QTRY_COMPARE(page->viewModel().hidMappingNotice(), notice);
    QVERIFY(!page->viewModel().showHIDDevicePicker());
    QCOMPARE(page->viewModel().hidMappings().size(), HIDMappingStore::kMaxMappings);
    QCOMPARE(HIDMappingStore::decode(h.env.settings().hidMappingsData().value())->size(),
             HIDMappingStore::kMaxMappings);
    const auto noticeShown = [&page, &notice] {
        for (QLabel* l : page->findChildren<QLabel*>())
            if (l->isVisible() && l->text() == notice)
                return true;
        return false;
    };
    QTRY_VERIFY(noticeShown());
}

void TestPreferencesPage::versionTapsSwitchDebugMode()
{
    Harness h;
    auto page = h.make();
    QDateTime t = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < 9; ++i)
        page->handleVersionTap(t.addMSecs(i * 500));
    page->handleVersionTap(t.addMSecs(8 * 500 + 3001));  // a pause: the count starts again
    QVERIFY(!h.state.isDebugModeEnabled());
    t = t.addMSecs(8 * 500 + 3001);
    for (int i = 1; i < 10; ++i)
        page->handleVersionTap(t.addMSecs(i * 3000));  // exactly 3 s apart still counts
    QVERIFY(h.state.isDebugModeEnabled());
    QVERIFY(page->isShowingDebugToast());
    // The confirmation fades in over 0.2 s...
    QPointer<QWidget> toast;
    QTRY_VERIFY((toast = page->findChild<QWidget*>(QStringLiteral("debugToast"))));
    auto* fade = toast->findChild<FadeController*>();
    QVERIFY(fade);
    QVERIFY(fade->transition()->isRunning());
    QCOMPARE(fade->transition()->animation()->duration(), Motion::kToastMs);
    fade->transition()->animation()->setCurrentTime(Motion::kToastMs / 2);
    QVERIFY(qobject_cast<QGraphicsOpacityEffect*>(toast->graphicsEffect()));
    fade->transition()->animation()->setCurrentTime(Motion::kToastMs);
    QVERIFY(!toast->graphicsEffect());
    // ...and out with the default animation once its time is up, then the row drops it.
    QTRY_VERIFY_WITH_TIMEOUT(!page->isShowingDebugToast(), 5000);
    QVERIFY(toast);
    QVERIFY(fade->transition()->isRunning());
    QCOMPARE(fade->transition()->animation()->duration(), Motion::kDefaultMs);
    fade->transition()->animation()->setCurrentTime(Motion::kDefaultMs);
    QTRY_VERIFY(!toast);
}

void TestPreferencesPage::selectionAfterDeletion_data()
{
    QTest::addColumn<QString>("deleted");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QStringList>("downloaded");
    QTest::addColumn<QString>("expected");  // empty: selection unchanged
    const QString tiny = "openai_whisper-tiny", small = "openai_whisper-small", medium = "openai_whisper-medium",
                  turbo = "openai_whisper-large-v3_turbo";
    QTest::newRow("first other downloaded in catalogue order") << medium << medium << QStringList{turbo, tiny} << tiny;
    QTest::newRow("none left: the default") << medium << medium << QStringList{} << small;
    QTest::newRow("default deleted, none left") << small << small << QStringList{} << small;
    QTest::newRow("not selected: unchanged") << tiny << medium << QStringList{medium} << QString();
}

void TestPreferencesPage::selectionAfterDeletion()
{
    QFETCH(QString, deleted);
    QFETCH(QString, selected);
    QFETCH(QStringList, downloaded);
    QFETCH(QString, expected);
    const auto next = PreferencesPage::selectionAfterDeleting(
        deleted, selected, [&](const QString& id) { return downloaded.contains(id); });
    QCOMPARE(next.value_or(QString()), expected);
}

// Pictures of the whole page for a person to look at: ORLUNE_SHOT_DIR=folder.
void TestPreferencesPage::hotkeyCardShowsTheTakenHotkey_data()
{
    QTest::addColumn<AppLanguage>("language");
    QTest::newRow("English") << AppLanguage::english;
    QTest::newRow("Chinese") << AppLanguage::chinese;
}

// Reset to Defaults gives Alt+Space, which the window manager holds: the card says so, and says
// nothing once another hotkey is recorded.
void TestPreferencesPage::hotkeyCardShowsTheTakenHotkey()
{
    QFETCH(AppLanguage, language);
    Harness h;
    h.env.localization().setCurrentLanguage(language);
    FakeGlobalKeySource source;
    source.heldByOthers = {49};
    HotkeyManager hotkeys(h.env.settings(), source);
    QVERIFY(hotkeys.setupEventTap());
    PreferencesPage::Environment e;
    e.dashboardState = &h.state;
    e.onDeviceEngineAvailable = [] { return false; };
    e.hotkeyManager = &hotkeys;
    PreferencesPage page(h.viewModel(), h.models, e);
    QVERIFY(!page.findChild<QLabel*>("hotkeyTaken"));

    page.viewModel().resetToDefaults();
    QCOMPARE(h.env.settings().hotkeyKeyCode(), quint16(49));  // the value is kept
    QCOMPARE(h.env.settings().hotkeyDisplay(), QString("\u2325 Space"));
    QTRY_VERIFY(hotkeys.isHotkeyTaken());
    QTRY_VERIFY(page.findChild<QLabel*>("hotkeyTaken"));
    QCOMPARE(page.findChild<QLabel*>("hotkeyTaken")->text(), L::format(L::Prefs::hotkeyTakenByDesktop(), "Alt+Space"));

    page.viewModel().updateHotkey(0, 96, "F5");
    QTRY_VERIFY(!hotkeys.isHotkeyTaken());
    QTRY_VERIFY(!page.findChild<QLabel*>("hotkeyTaken"));
}

void TestPreferencesPage::hotkeyCardShowsTheCompositorLines_data()
{
    QTest::addColumn<bool>("binding");
    QTest::addColumn<AppLanguage>("language");
    QTest::newRow("X11") << false << AppLanguage::english;
    QTest::newRow("sway, English") << true << AppLanguage::english;
    QTest::newRow("sway, Chinese") << true << AppLanguage::chinese;
}

// Where the compositor keeps every key from us, the hotkey card gives the lines that bind one
// to this very program, selectable to copy; elsewhere none.
void TestPreferencesPage::hotkeyCardShowsTheCompositorLines()
{
    QFETCH(bool, binding);
    QFETCH(AppLanguage, language);
    Harness h;
    h.env.localization().setCurrentLanguage(language);
    h.permissions.compositorBinding = binding;
    auto page = h.make();
    auto* lines = page->findChild<QLabel*>("compositorBindingLines");
    QCOMPARE(bool(lines), binding);
    if (!binding)
        return;
    const QString program = QCoreApplication::applicationFilePath();
    QCOMPARE(lines->text(), QStringLiteral("bindsym --no-repeat F9 exec '%1' --dictation start\n"
                                           "bindsym --release F9 exec '%1' --dictation stop\n"
                                           "no_focus [app_id=\"orlune\"]\n"
                                           "for_window [app_id=\"orlune\"] floating enable")
                                .arg(program));
    QVERIFY(lines->textInteractionFlags() & Qt::TextSelectableByMouse);
    QVERIFY(page->findChildren<QLabel*>().size() > 1);
    bool described = false;
    for (QLabel* label : page->findChildren<QLabel*>())
        described = described || label->text() == L::Prefs::compositorBindingDesc();
    QVERIFY(described);
}

void TestPreferencesPage::updateCheckAnsweredOnTheCard()
{
    Harness h;
    h.env.localization().setCurrentLanguage(AppLanguage::english);
    auto page = h.make();
    auto other = h.make();  // a page that asked nothing shows nothing
    int asked = 0;
    QObject context;
    connect(&NotificationCenter::defaultCenter(), &NotificationCenter::posted, &context,
            [&asked](const QString& name, const QVariantMap&) {
                if (name == NotificationName::checkForUpdates) {
                    ++asked;
                    // What the application answers (the updater through the start-up code).
                    QMetaObject::invokeMethod(
                        qApp,
                        [] {
                            NotificationCenter::defaultCenter().post(
                                NotificationName::updateCheckAnswered,
                                {{NotificationName::answerKey, int(Updater::Answer::fromPackageManager)}});
                        },
                        Qt::QueuedConnection);
                }
            });
    QAbstractButton* check = nullptr;
    for (QAbstractButton* b : page->findChildren<QAbstractButton*>())
        if (b->text() == L::Prefs::checkUpdate())
            check = b;
    QVERIFY(check);
    QVERIFY(!page->findChild<QLabel*>("updateAnswer"));
    check->click();
    QCOMPARE(asked, 1);
    QTRY_VERIFY(page->findChild<QLabel*>("updateAnswer"));
    QCOMPARE(page->findChild<QLabel*>("updateAnswer")->text(), L::Prefs::updatesFromPackageManager());
    QVERIFY(!other->findChild<QLabel*>("updateAnswer"));
}

void TestPreferencesPage::contactsCardSaysAndOpensWhereNamesComeFrom()
{
    Harness h;
    h.env.localization().setCurrentLanguage(AppLanguage::english);
    h.contactStore.status = ContactStore::Status::Denied;
    h.contactStore.folder = h.env.dataHome() + "/contacts";
    QVERIFY(!QFileInfo::exists(h.contactStore.folder));
    h.env.settings().setEnableContactsHotwords(true);
    auto page = h.make();
    auto* source = page->findChild<QLabel*>("contactsSource");
    QVERIFY(source);
    QVERIFY2(source->text().contains(QDir::toNativeSeparators(h.contactStore.folder).mid(QDir::homePath().size())),
             qPrintable(source->text()));
    QAbstractButton* open = nullptr;
    for (QAbstractButton* b : page->findChildren<QAbstractButton*>())
        if (b->text() == L::Prefs::openSettings())
            open = b;
    QVERIFY(open);
    open->click();
    QCOMPARE(h.opener.opened, (QList<QUrl>{QUrl::fromLocalFile(h.contactStore.folder)}));
    QVERIFY(QFileInfo(h.contactStore.folder).isDir());  // made, so that it opens
    QCOMPARE(h.permissions.openedPanes.size(), 0);
}

void TestPreferencesPage::onDeviceCardShowsTheOneTrueMessage_data()
{
    QTest::addColumn<bool>("engine");
    QTest::addColumn<QString>("downloaded");  // the model on disk, empty for none
    QTest::addColumn<int>("load");  // ModelLoadState::Kind
    QTest::addColumn<QString>("message");  // the one message shown, empty for none
    const int failed = int(ModelLoadState::Kind::Failed);
    const int ready = int(ModelLoadState::Kind::Ready);
    const int idle = int(ModelLoadState::Kind::Idle);
    const QString small = "openai_whisper-small";
    const QString tiny = "openai_whisper-tiny";
    QTest::newRow("no engine, nothing downloaded, load failed") << false << QString() << failed << "noEngine";
    QTest::newRow("no engine, model downloaded, load failed") << false << small << failed << "noEngine";
    QTest::newRow("engine, nothing downloaded, load failed") << true << QString() << failed << "noModel";
    QTest::newRow("engine, nothing downloaded, idle") << true << QString() << idle << "noModel";
    // Another model is downloaded: the one to pick, not a download, is what is missing.
    QTest::newRow("engine, selected model missing, load failed") << true << tiny << failed << "pickModel";
    QTest::newRow("engine, selected model missing, idle") << true << tiny << idle << "pickModel";
    QTest::newRow("engine, selected model on disk, load failed") << true << small << failed << "loadFailed";
    QTest::newRow("engine, selected model ready") << true << small << ready << "ready";
    QTest::newRow("engine, model on disk, idle") << true << small << idle << QString();
}

void TestPreferencesPage::onDeviceCardShowsTheOneTrueMessage()
{
    QFETCH(bool, engine);
    QFETCH(QString, downloaded);
    QFETCH(int, load);
    QFETCH(QString, message);
    Harness h;
    h.env.localization().setCurrentLanguage(AppLanguage::english);
    h.engineAvailable = engine;
    h.env.settings().setAsrEngine(ASREngine::whisper);
    h.env.settings().setWhisperModelId("openai_whisper-small");
    if (!downloaded.isEmpty()) {
        h.placeModel(downloaded);
        QVERIFY(h.models.isDownloaded(downloaded));
    }
    switch (ModelLoadState::Kind(load)) {
    case ModelLoadState::Kind::Failed: h.models.setLoadState(ModelLoadState::failed("<b>no</b> model")); break;
    case ModelLoadState::Kind::Ready: h.models.setLoadState(ModelLoadState::ready("openai_whisper-small")); break;
    default: h.models.setLoadState(ModelLoadState::idle()); break;
    }
    auto page = h.make();
    const QMap<QString, QString> texts = {{"noEngine", L::Whisper::whisperNoEngineNote()},
                                          {"noModel", L::Whisper::whisperNoModelWarning()},
                                          {"pickModel", L::Whisper::whisperPickDownloadedModel()},
                                          {"loadFailed", L::Whisper::whisperModelLoadFailed()},
                                          {"ready", L::Whisper::whisperModelReady()},
                                          {"loading", L::Whisper::whisperModelLoading()}};
    QStringList shown;
    for (const QLabel* label : page->findChildren<QLabel*>())
        for (auto it = texts.cbegin(); it != texts.cend(); ++it)
            if (label->text() == it.value())
                shown << it.key();
    QCOMPARE(shown, message.isEmpty() ? QStringList() : QStringList{message});
    // A failed load says why beneath; the page shows the failure's text as plain text.
    const QLabel* reason = page->findChild<QLabel*>("loadFailureReason");
    QCOMPARE(reason != nullptr, message == "loadFailed");
    if (reason) {
        QCOMPARE(reason->text(), QStringLiteral("<b>no</b> model"));
        QCOMPARE(reason->textFormat(), Qt::PlainText);
    }
}

void TestPreferencesPage::modelRowsShowSizeAndState_data()
{
    QTest::addColumn<QString>("onDisk");  // "", "whole", "other"
    QTest::addColumn<QString>("stateText");
    QTest::addColumn<bool>("downloadOffered");
    QTest::newRow("not downloaded") << "" << QString() << true;
    QTest::newRow("the published file") << "whole" << L::Whisper::whisperDownloaded() << false;
    // The user's own file: said so, and a download (which would replace it) still offered.
    QTest::newRow("another file of its size") << "other" << L::Whisper::whisperOwnFile() << true;
}

// Each row names the variant's real size and the state of its file on disk.
void TestPreferencesPage::modelRowsShowSizeAndState()
{
    QFETCH(QString, onDisk);
    QFETCH(QString, stateText);
    QFETCH(bool, downloadOffered);
    Harness h;
    h.env.localization().setCurrentLanguage(AppLanguage::english);
    h.engineAvailable = true;
    h.env.settings().setAsrEngine(ASREngine::whisper);
    const QString tiny = "openai_whisper-tiny";
    if (onDisk == "whole")
        h.placeModel(tiny);
    else if (onDisk == "other")
        h.placeModel(tiny, QByteArray("model openai_whisper-tinX"));
    auto page = h.make();
    QStringList texts;
    for (const QLabel* label : page->findChildren<QLabel*>())
        texts << label->text();
    for (const WhisperModelInfo& m : h.models.catalogue())
        QVERIFY2(texts.contains(m.sizeEstimate), qPrintable(m.sizeEstimate));
    QCOMPARE(texts.contains(L::Whisper::whisperDownloaded()), onDisk == "whole");
    if (!stateText.isEmpty())
        QVERIFY(texts.contains(stateText));
    QStringList downloads;
    for (const QAbstractButton* b : page->findChildren<QAbstractButton*>())
        if (b->accessibleName().startsWith(L::Whisper::whisperDownload() + " "))
            downloads << b->accessibleName();
    QCOMPARE(downloads.contains(L::Whisper::whisperDownload() + " Tiny"), downloadOffered);
    QCOMPARE(downloads.size(), downloadOffered ? 4 : 3);
}

// A file that does not load says why, under the card's failure line.
void TestPreferencesPage::loadFailureSaysWhatIsWrongWithTheFile()
{
    Harness h;
    h.env.localization().setCurrentLanguage(AppLanguage::english);
    h.engineAvailable = true;
    h.env.settings().setAsrEngine(ASREngine::whisper);
    h.env.settings().setWhisperModelId("openai_whisper-small");
    h.placeModel("openai_whisper-small", "not a model");  // put there by hand
    const QString why = "ggml-small.bin is not a whisper model file";
    h.models.setLoadState(ModelLoadState::failed(why));
    auto page = h.make();
    QStringList texts;
    for (const QLabel* label : page->findChildren<QLabel*>())
        texts << label->text();
    QVERIFY(texts.contains(L::Whisper::whisperModelLoadFailed()));
    QVERIFY(texts.contains(why));
    QVERIFY(!texts.contains(L::Whisper::whisperNoModelWarning()));
}

namespace {

QLabel* labelWithText(QWidget* page, const QString& text)
{
    for (QLabel* label : page->findChildren<QLabel*>())
        if (label->text() == text && label->isVisible())
            return label;
    return nullptr;
}

// The strongest contrast between any pixel of `w` as drawn in `page` and the colour most of its
// pixels have (the background behind it).
qreal drawnContrast(QWidget* page, QWidget* w)
{
    for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
        if (auto* scroll = qobject_cast<QScrollArea*>(p)) {
            scroll->ensureWidgetVisible(w, 0, 40);
            break;
        }
    const QImage shot = page->grab(QRect(w->mapTo(page, QPoint(0, 0)), w->size())).toImage();
    QHash<QRgb, int> counts;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            ++counts[shot.pixel(x, y)];
    QRgb background = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most)
            background = it.key(), most = it.value();
    qreal best = 1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        best = std::max(best, DS::contrastRatio(QColor(it.key()), QColor(background)));
    return best;
}

DSButton* buttonNamed(QWidget* page, const QString& name)
{
    for (DSButton* b : page->findChildren<DSButton*>())
        if (b->accessibleName() == name || (b->accessibleName().isEmpty() && b->text() == name))
            return b;
    return nullptr;
}

bool doAccessibleAction(QWidget* w, const QString& action)
{
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
    if (!iface || !iface->actionInterface() || !iface->actionInterface()->actionNames().contains(action))
        return false;
    iface->actionInterface()->doAction(action);
    return true;
}

}  // namespace

void TestPreferencesPage::modelCardWordsReadInBothLooks_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QString>("state");
    for (const bool dark : {false, true})
        for (const char* state : {"noModel", "pickModel", "ready", "loadFailed", "downloaded", "refused", "ownFile",
                                  "downloadFailed", "notPublished"})
            QTest::addRow("%s, %s", dark ? "dark" : "light", state) << dark << QString::fromLatin1(state);
}

// Every status word of the card, and the symbol of its line, read on the card as drawn: text at
// 4.5:1, symbols at 3:1.
void TestPreferencesPage::modelCardWordsReadInBothLooks()
{
    QFETCH(bool, dark);
    QFETCH(QString, state);
    DS::setAppearanceOverride(dark ? DS::Appearance::dark : DS::Appearance::light);
    const auto restore = qScopeGuard([] { DS::setAppearanceOverride(std::nullopt); });
    Harness h;
    h.env.localization().setCurrentLanguage(AppLanguage::english);
    h.engineAvailable = true;
    h.env.settings().setAsrEngine(ASREngine::whisper);
    const QString small = "openai_whisper-small", tiny = "openai_whisper-tiny";
    h.env.settings().setWhisperModelId(small);
    FakeModelHub hub(QStringLiteral("ggerganov/whisper.cpp"));
    qputenv("ORLUNE_MODEL_HUB_URL", hub.server.origin().toUtf8());
    QString word;
    if (state == "noModel") {
        word = L::Whisper::whisperNoModelWarning();
    } else if (state == "pickModel") {
        h.placeModel(tiny);
        word = L::Whisper::whisperPickDownloadedModel();
    } else if (state == "ready") {
        h.placeModel(small);
        h.models.setLoadState(ModelLoadState::ready(small));
        word = L::Whisper::whisperModelReady();
    } else if (state == "loadFailed") {
        h.placeModel(small);
        h.models.setLoadState(ModelLoadState::failed("bad", small));
        word = L::Whisper::whisperModelLoadFailed();
    } else if (state == "downloaded") {
        h.placeModel(small);
        word = L::Whisper::whisperDownloaded();
    } else if (state == "refused") {
        h.placeModel(tiny);
        h.models.setLoadState(ModelLoadState::failed("bad", tiny));
        word = L::Whisper::whisperModelRefused();
    } else if (state == "ownFile") {
        h.placeModel(small, "my own small model");
        word = L::Whisper::whisperOwnFileInUse();
    }
    auto page = h.make();
    page->show();
    if (word.isEmpty()) {  // a download that fails while the page is open
        const WhisperModelInfo* info = h.models.modelInfo(tiny);
        hub.files[info->fileName].content = "model " + tiny.toUtf8();
        if (state == "downloadFailed")
            hub.files[info->fileName].serveBytes = 3;
        else
            hub.files[info->fileName].serveInstead = QByteArray(int(info->sizeBytes), 'x');
        h.models.download(tiny);
        QTRY_VERIFY(h.models.status(tiny).kind == ModelDownloadStatus::Kind::Error);
        word = state == "downloadFailed" ? L::Whisper::whisperDownloadError() : L::Whisper::whisperNotPublishedFile();
    }
    QVERIFY(QTest::qWaitForWindowExposed(page.get()));
    QLabel* label = nullptr;
    QTRY_VERIFY((label = labelWithText(page.get(), word)));
    const qreal text = drawnContrast(page.get(), label);
    QVERIFY2(text >= 4.5, qPrintable(QString("%1: %2").arg(word).arg(text)));
    // The line's symbol beside its words.
    if (label->objectName() == QLatin1String("rowText")) {
        QLabel* icon = label->parentWidget()->findChildren<QLabel*>().first();
        QVERIFY(icon != label && !icon->pixmap().isNull());
        const qreal symbol = drawnContrast(page.get(), icon);
        QVERIFY2(symbol >= 3.0, qPrintable(QString("symbol of %1: %2").arg(word).arg(symbol)));
    }
}

// The line above the rows says what the selected model's file is now: a failure to find it
// ends with its download, also for a page opened afresh.
void TestPreferencesPage::cardLineFollowsTheFileOnDisk()
{
    Harness h;
    h.env.localization().setCurrentLanguage(AppLanguage::english);
    h.engineAvailable = true;
    h.env.settings().setAsrEngine(ASREngine::whisper);
    const QString small = "openai_whisper-small";
    h.env.settings().setWhisperModelId(small);
    const QString missing = "model \"openai_whisper-small\" is not downloaded";
    h.models.setLoadState(ModelLoadState::failed(missing, small));
    auto page = h.make();
    page->show();
    QVERIFY(labelWithText(page.get(), L::Whisper::whisperNoModelWarning()));
    h.placeModel(small);
    QTRY_VERIFY(labelWithText(page.get(), L::Whisper::whisperDownloaded()));
    QTRY_VERIFY(!labelWithText(page.get(), L::Whisper::whisperNoModelWarning()));
    QVERIFY(!labelWithText(page.get(), missing));
    QVERIFY(!labelWithText(page.get(), L::Whisper::whisperModelLoadFailed()));
    QCOMPARE(h.models.loadState().kind, ModelLoadState::Kind::Idle);
    page.reset();
    page = h.make();
    page->show();
    QVERIFY(labelWithText(page.get(), L::Whisper::whisperDownloaded()));
    QVERIFY(!labelWithText(page.get(), missing));

    // The user's own file refused, then another own file put in its place: the refusal was the
    // first file's.
    page.reset();
    QFile::remove(h.models.modelFile(small));
    h.placeModel(small, "my first own model");
    h.models.setLoadState(ModelLoadState::failed("refused by the engine", small));
    page = h.make();
    page->show();
    QVERIFY(labelWithText(page.get(), L::Whisper::whisperModelLoadFailed()));
    page.reset();
    h.placeModel(small, "my second own model, longer");
    page = h.make();
    page->show();
    QVERIFY(labelWithText(page.get(), L::Whisper::whisperOwnFileInUse()));
    QVERIFY(!labelWithText(page.get(), L::Whisper::whisperModelLoadFailed()));
    QVERIFY(!labelWithText(page.get(), "refused by the engine"));
}

// A downloaded file the engine refused says so on its row, selected or not, until the file
// changes.
void TestPreferencesPage::refusalShownOnTheRefusedRow()
{
    Harness h;
    h.env.localization().setCurrentLanguage(AppLanguage::english);
    h.engineAvailable = true;
    h.env.settings().setAsrEngine(ASREngine::whisper);
    const QString small = "openai_whisper-small", tiny = "openai_whisper-tiny";
    h.placeModel(small);
    h.placeModel(tiny);
    h.env.settings().setWhisperModelId(tiny);
    const QString why = "ggml-tiny.bin: the engine refused it";
    h.models.setLoadState(ModelLoadState::failed(why, tiny));
    auto page = h.make();
    page->show();
    auto stateOf = [&page](const QString& name) -> QLabel* {
        for (QLabel* l : page->findChildren<QLabel*>("modelState"))
            if (l->property("modelId").toString() == "openai_whisper-" + name.toLower())
                return l;
        return nullptr;
    };
    QCOMPARE(stateOf("Tiny")->text(), L::Whisper::whisperModelRefused());
    QCOMPARE(stateOf("Tiny")->accessibleDescription(), why);
    QCOMPARE(stateOf("Small")->text(), L::Whisper::whisperDownloaded());
    QVERIFY(labelWithText(page.get(), why));  // the line of the selected model says why
    // Another model selected and loaded: the refusal stays on its row, the line is the new one's.
    page->viewModel().setWhisperModelId(small);
    h.models.setLoadState(ModelLoadState::ready(small));
    QTRY_VERIFY(labelWithText(page.get(), L::Whisper::whisperModelReady()));
    QCOMPARE(stateOf("Tiny")->text(), L::Whisper::whisperModelRefused());
    QVERIFY(!labelWithText(page.get(), L::Whisper::whisperModelLoadFailed()));
    // A new file in its place has not been refused.
    QFile::remove(h.models.modelFile(tiny));
    h.placeModel(tiny);
    page.reset();
    page = h.make();
    QCOMPARE(stateOf("Tiny")->text(), L::Whisper::whisperDownloaded());
}

// A file put there by hand is named the user's own and in use; its Download asks first, and a
// No leaves the file and asks nothing of the hub.
void TestPreferencesPage::ownFileIsNeverReplacedUnasked()
{
    Harness h;
    h.env.localization().setCurrentLanguage(AppLanguage::english);
    h.engineAvailable = true;
    h.env.settings().setAsrEngine(ASREngine::whisper);
    const QString small = "openai_whisper-small";
    h.env.settings().setWhisperModelId(small);
    const QByteArray mine = "my own fine-tuned small model";
    h.placeModel(small, mine);
    FakeModelHub hub(QStringLiteral("ggerganov/whisper.cpp"));
    hub.files[h.models.modelInfo(small)->fileName].content = "model " + small.toUtf8();
    qputenv("ORLUNE_MODEL_HUB_URL", hub.server.origin().toUtf8());
    auto page = h.make();
    page->show();
    QVERIFY(labelWithText(page.get(), L::Whisper::whisperOwnFileInUse()));
    QVERIFY(!labelWithText(page.get(), L::Whisper::whisperNoModelWarning()));
    QVERIFY(!labelWithText(page.get(), L::Whisper::whisperPickDownloadedModel()));
    auto readFile = [&h, &small] {
        QFile f(h.models.modelFile(small));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    for (const bool replace : {false, true}) {
        DSButton* download = buttonNamed(page.get(), L::Whisper::whisperDownload() + " Small");
        QVERIFY(download);
        download->click();
        QMessageBox* box = nullptr;
        QTRY_VERIFY((box = page->findChild<QMessageBox*>("confirmReplaceOwnFile")) && box->isVisible());
        QVERIFY(box->text().contains("ggml-small.bin"));
        QAbstractButton* answer = nullptr;
        for (QAbstractButton* b : box->buttons())
            if (b->text() == (replace ? L::Whisper::whisperReplace() : L::Common::cancel()))
                answer = b;
        QVERIFY(answer);
        answer->click();
        QTRY_VERIFY(!page->findChild<QMessageBox*>("confirmReplaceOwnFile"));
        if (!replace) {
            QCOMPARE(hub.fileRequests(), 0);
            QCOMPARE(readFile(), mine);
            QVERIFY(!h.models.activeDownloads().contains(small));
        }
    }
    QTRY_VERIFY(h.models.isDownloaded(small));
    QCOMPARE(hub.fileRequests(), 1);
}

// Pressed or toggled through the accessibility interface (what AT-SPI calls), Cancel and the
// hotkey mode's segments do what a click does, also when the card is redrawn right after.
void TestPreferencesPage::accessibleActionsDoWhatAClickDoes()
{
    Harness h;
    h.env.localization().setCurrentLanguage(AppLanguage::english);
    h.engineAvailable = true;
    h.env.settings().setAsrEngine(ASREngine::whisper);
    const QString medium = "openai_whisper-medium";
    FakeModelHub hub(QStringLiteral("ggerganov/whisper.cpp"));
    hub.files[h.models.modelInfo(medium)->fileName].hang = true;
    qputenv("ORLUNE_MODEL_HUB_URL", hub.server.origin().toUtf8());
    auto page = h.make();
    page->show();
    h.models.download(medium);
    QTRY_VERIFY(hub.fileRequests() == 1);
    DSButton* cancel = nullptr;
    QTRY_VERIFY((cancel = buttonNamed(page.get(), L::Whisper::whisperCancelDownload() + " Medium")));
    QVERIFY(doAccessibleAction(cancel, QAccessibleActionInterface::pressAction()));
    h.env.settings().setWhisperLanguage("en");  // the card is redrawn at once
    QTRY_COMPARE(h.models.status(medium).kind, ModelDownloadStatus::Kind::NotDownloaded);
    QVERIFY(h.models.activeDownloads().isEmpty());

    QCOMPARE(h.env.settings().hotkeyMode(), HotkeyMode::singleKey);
    DSButton* combo = buttonNamed(page.get(), L::Prefs::hotkeyModeCombo());
    QVERIFY(combo);
    QVERIFY(doAccessibleAction(combo, QAccessibleActionInterface::toggleAction()));
    QCOMPARE(h.env.settings().hotkeyMode(), HotkeyMode::comboKey);
    QTRY_VERIFY(buttonNamed(page.get(), L::Prefs::hotkeyModeCombo()) != combo);  // redrawn
    auto checked = [&page] {
        QStringList on;
        for (const QString& name : {L::Prefs::hotkeyModeSingle(), L::Prefs::hotkeyModeCombo()}) {
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(buttonNamed(page.get(), name));
            if (iface->state().checked)
                on << name;
        }
        return on;
    };
    QCOMPARE(checked(), QStringList{L::Prefs::hotkeyModeCombo()});
    // Toggling the checked one leaves it checked, as a click does.
    QVERIFY(doAccessibleAction(buttonNamed(page.get(), L::Prefs::hotkeyModeCombo()),
                               QAccessibleActionInterface::toggleAction()));
    QCOMPARE(h.env.settings().hotkeyMode(), HotkeyMode::comboKey);
    QCOMPARE(checked(), QStringList{L::Prefs::hotkeyModeCombo()});
    QVERIFY(doAccessibleAction(buttonNamed(page.get(), L::Prefs::hotkeyModeSingle()),
                               QAccessibleActionInterface::toggleAction()));
    QCOMPARE(h.env.settings().hotkeyMode(), HotkeyMode::singleKey);
    QTRY_COMPARE(checked(), QStringList{L::Prefs::hotkeyModeSingle()});
}

// The hotkey card's hint, opened in one look, reads in the other after a live switch.
void TestPreferencesPage::hotkeyHintFollowsALookSwitch()
{
    const auto restore = qScopeGuard([] { DS::setAppearanceOverride(std::nullopt); });
    for (const bool startDark : {false, true}) {
        DS::setAppearanceOverride(startDark ? DS::Appearance::dark : DS::Appearance::light);
        Harness h;
        h.env.localization().setCurrentLanguage(AppLanguage::english);
        auto page = h.make();
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));
        DS::setAppearanceOverride(startDark ? DS::Appearance::light : DS::Appearance::dark);
        QLabel* hint = labelWithText(page.get(), L::Prefs::hotkeyHint());
        QVERIFY(hint);
        QCOMPARE(hint->palette().color(QPalette::WindowText), DS::Colors::text3());
        const qreal drawn = drawnContrast(page.get(), hint);
        QVERIFY2(drawn >= 4.5, qPrintable(QString::number(drawn)));
    }
}

void TestPreferencesPage::speechServerCardFollowsTheSpeechCard()
{
    Harness h;
    h.env.localization().setCurrentLanguage(AppLanguage::english);
    h.remoteAsr = std::make_shared<RemoteAsrSettings>(h.env.settings(), h.secrets);
    auto page = h.make();
    const auto isSpeechCard = [](MinimalSettingsSection* card) {
        for (QLabel* label : card->findChildren<QLabel*>())
            if (label->text() == L::Whisper::whisperSectionTitle())
                return true;
        return false;
    };
    QWidget* column = page->findChild<RemoteAsrCard*>()->parentWidget();
    QVBoxLayout* layout = qobject_cast<QVBoxLayout*>(column->layout());
    QVERIFY(layout);
    int speech = -1;
    int server = -1;
    for (int i = 0; i < layout->count(); ++i) {
        auto* card = qobject_cast<MinimalSettingsSection*>(layout->itemAt(i)->widget());
        if (!card)
            continue;
        if (qobject_cast<RemoteAsrCard*>(card))
            server = i;
        else if (isSpeechCard(card))
            speech = i;
    }
    QVERIFY(speech >= 0);
    QCOMPARE(server, speech + 1);

    // Without its settings the page has no such card.
    h.remoteAsr.reset();
    QVERIFY(!h.make()->findChild<RemoteAsrCard*>());
}

void TestPreferencesPage::screenshots()
{
    const QString dir = qEnvironmentVariable("ORLUNE_SHOT_DIR");
    if (dir.isEmpty())
        QSKIP("set ORLUNE_SHOT_DIR to write the page's pictures");
    QVERIFY(QDir().mkpath(dir));
    for (const AppLanguage language : {AppLanguage::chinese, AppLanguage::english}) {
        for (const DS::Appearance look : {DS::Appearance::light, DS::Appearance::dark}) {
            Harness h;
            h.env.localization().setCurrentLanguage(language);
            h.env.settings().setAppLanguage(language);  // the language picker shows the language in use
            DS::setAppearanceOverride(look);
            h.env.settings().setAsrEngine(ASREngine::whisper);
            h.env.settings().setEnableAutoEnter(true);
            h.env.settings().setEnableContactsHotwords(true);
            h.env.settings().setAutoEnterApps(
                {{"org.gnome.Terminal.desktop", "cmdEnter"}, {"firefox.desktop", "enter"}});
            // The hotkey Reset to Defaults gives, held by the window manager.
            h.env.settings().setHotkeyModifiers(0x80000);
            h.env.settings().setHotkeyKeyCode(49);
            FakeGlobalKeySource source;
            source.heldByOthers = {49};
            HotkeyManager hotkeys(h.env.settings(), source);
            QVERIFY(hotkeys.setupEventTap());
            QVERIFY(hotkeys.isHotkeyTaken());
            h.hotkeys = &hotkeys;
            h.contactStore.folder = h.env.dataHome() + "/contacts";
            h.engineAvailable = true;
            h.placeModel("openai_whisper-tiny");
            h.placeModel("openai_whisper-small", "model openai_whisper-smalX");
            h.env.settings().setWhisperModelId("openai_whisper-tiny");
            h.env.settings().setAiEndpointUrl("http://127.0.0.1:11434/v1");
            h.env.settings().setAiEndpointModel("qwen2.5:7b");
            h.aiEndpoint = std::make_shared<AIEndpointSettings>(h.env.settings(), h.secrets, [] { return false; });
            h.env.settings().setRemoteAsrUrl("https://gpu-box.example.com/v1");
            h.env.settings().setRemoteAsrModel("large-v3-turbo");
            h.remoteAsr = std::make_shared<RemoteAsrSettings>(h.env.settings(), h.secrets);
            h.models.setLoadState(ModelLoadState::ready("openai_whisper-tiny"));
            // Medium on its way: a hub that has sent the first third of the file.
            FakeModelHub hub(QStringLiteral("ggerganov/whisper.cpp"));
            const QString medium = QStringLiteral("openai_whisper-medium");
            const WhisperModelInfo* info = h.models.modelInfo(medium);
            hub.files[info->fileName].content = QByteArray(int(info->sizeBytes), 'm');
            hub.files[info->fileName].serveBytes = int(info->sizeBytes / 3);
            qputenv("ORLUNE_MODEL_HUB_URL", hub.server.origin().toUtf8());
            h.models.download(medium);
            QTRY_VERIFY(h.models.status(medium).kind == ModelDownloadStatus::Kind::Error);
            hub.files[info->fileName].serveBytes = -1;
            hub.files[info->fileName].hang = true;
            hub.acceptRanges = true;
            h.models.download(medium);
            QTRY_VERIFY(hub.fileRequests() == 2);
            auto page = h.make();
            page->resize(720, 3400);
            page->show();
            QTest::qWait(50);
            const QString name = QString("%1/preferences-%2-%3.png")
                                     .arg(dir, language == AppLanguage::chinese ? "zh" : "en",
                                          look == DS::Appearance::dark ? "dark" : "light");
            QVERIFY(page->grab().save(name));
            // The on-device card alone, at its size in the page.
            for (QLabel* label : page->findChildren<QLabel*>()) {
                if (label->text() != L::Whisper::whisperSectionTitle())
                    continue;
                QWidget* card = label;
                while (card && !qobject_cast<MinimalSettingsSection*>(card))
                    card = card->parentWidget();
                QVERIFY(card);
                QVERIFY(card->grab().save(QString(name).replace("preferences-", "preferences-models-")));
            }
            // The question before the published file replaces the user's own.
            for (DSButton* b : page->findChildren<DSButton*>())
                if (b->accessibleName() == L::Whisper::whisperDownload() + " Small")
                    b->click();
            QMessageBox* box = nullptr;
            QTRY_VERIFY((box = page->findChild<QMessageBox*>("confirmReplaceOwnFile")) && box->isVisible());
            QVERIFY(box->grab().save(QString(name).replace("preferences-", "preferences-replace-own-file-")));
            box->reject();
            h.env.settings().setHotkeyMode(HotkeyMode::comboKey);
        }
    }
    DS::setAppearanceOverride(std::nullopt);
}

QTEST_MAIN(TestPreferencesPage)
#include "tst_preferences_page.moc"
