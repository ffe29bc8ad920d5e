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
    void updateCheckAnsweredOnTheCard();
    void contactsCardSaysAndOpensWhereNamesComeFrom();
    void onDeviceCardShowsTheOneTrueMessage_data();
    void onDeviceCardShowsTheOneTrueMessage();
    void modelRowsShowSizeAndState_data();
    void modelRowsShowSizeAndState();
    void loadFailureSaysWhatIsWrongWithTheFile();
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
    QTest::newRow("engine, selected model missing, load failed") << true << tiny << failed << "noModel";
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
    QTest::newRow("another file of its size") << "other" << L::Whisper::whisperNotPublishedFile() << true;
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
            h.env.settings().setHotkeyMode(HotkeyMode::comboKey);
        }
    }
    DS::setAppearanceOverride(std::nullopt);
}

QTEST_MAIN(TestPreferencesPage)
#include "tst_preferences_page.moc"
