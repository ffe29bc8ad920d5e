// The memo sync page, the four configuration sheets and the Notion setup wizard against a
// private settings store, an in-memory keychain, fake Notes scripting and Bear lookup, real
// folder bookmarks on temporary folders, and a fake Notion API on 127.0.0.1.
#include "FakeHttpServer.h"
#include "TestEnv.h"

#include "core/SharedInstance.h"
#include "ui/dashboard/components/DS.h"
#include "account/KeychainHelper.h"
#include "memosync/SyncConfigStore.h"
#include "platform/FolderBookmarks.h"
#include "platform/ScriptRunner.h"
#include "platform/SecretStore.h"
#include "platform/UrlOpener.h"
#include "platform/UrlSchemeHandlers.h"
#include "platform/fake/FakeScriptRunner.h"
#include "platform/fake/FakeUrlSchemeHandlers.h"
#include "platform/fake/InMemorySecretStore.h"
#include "platform/fake/RecordingUrlOpener.h"
#include "strings/L.h"
#include "ui/dashboard/components/SettingsRows.h"
#include "ui/dashboard/pages/memosync/MemoSyncSettingsView.h"
#include "ui/dashboard/pages/memosync/MemoSyncWidgets.h"
#include "ui/dashboard/pages/memosync/NotionSetupWizard.h"
#include "ui/dashboard/pages/memosync/ServiceConfigSheets.h"

#include <QAccessible>
#include <QVBoxLayout>
#include <QDir>
#include <QFileDialog>
#include <QPointer>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QFileDialog>
#include <QApplication>
#include <QTimer>
#include <QtTest>

using State = MemoSync::ConnectionState;
using WizardState = NotionSetupWizard::ConnectionState;
Q_DECLARE_METATYPE(State)
Q_DECLARE_METATYPE(SyncServiceType)

namespace {
const QString kKeychainService = QStringLiteral("com.brevane.orlune");
const QString kTokenKey = QStringLiteral("memoSync.notion.token");
const QString kToken = QStringLiteral("secret_abcdefghijklmnop");
const QString kDb = QStringLiteral("0123abcd00001111222233334444aaaa");
constexpr int kWaitMs = 10000;

void type(QLineEdit* field, const QString& text)
{
    QTest::keyClicks(field, text);
}
void eraseAll(QLineEdit* field)
{
    field->setFocus();
    field->end(false);
    const int n = int(field->text().size());
    for (int i = 0; i < n; ++i)
        QTest::keyClick(field, Qt::Key_Backspace);
}
}  // namespace

class TestMemoSyncPages : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnv> env;
    InMemorySecretStore secrets;
    FakeScriptRunner scripts;
    FakeUrlSchemeHandlers schemes;
    RecordingUrlOpener opener;
    std::optional<ScopedShared<SecretStore>> secretsShared;
    std::optional<ScopedShared<ScriptRunner>> scriptsShared;
    std::optional<ScopedShared<UrlSchemeHandlers>> schemesShared;
    std::optional<ScopedShared<UrlOpener>> openerShared;
    std::unique_ptr<FakeHttpServer> notion;
    QTemporaryDir vault;
    int notionStatus = 200;

    SyncConfigStore store() { return SyncConfigStore(); }
    std::optional<QString> storedToken()
    {
        return secrets.contains(kKeychainService, kTokenKey) ? std::optional(secrets.value(kKeychainService, kTokenKey))
                                                             : std::nullopt;
    }
    SyncAdapterConfig configured(SyncServiceType service)
    {
        SyncAdapterConfig c = SyncAdapterConfig::makeDefault();
        if (service == SyncServiceType::obsidian)
            c.obsidianVaultBookmark = FolderBookmarks::shared().create(vault.path());
        if (service == SyncServiceType::notion)
            c.notionDatabaseId = kDb;
        return c;
    }
    void failNotes()
    {
        scripts.answer = [](const QString&) {
            ScriptRunner::Result r;
            r.status = ScriptRunner::Result::Status::failed;
            r.errorMessage = QStringLiteral("Not authorised to send Apple events to Notes.");
            return r;
        };
    }

private Q_SLOTS:
    void init()
    {
        env = std::make_unique<TestEnv>();
        env->localization().setCurrentLanguage(AppLanguage::english);
        secrets = InMemorySecretStore();
        secretsShared.emplace(secrets);
        scripts.answer = {};
        scriptsShared.emplace(scripts);
        schemes.schemes = {QStringLiteral("bear")};
        schemesShared.emplace(schemes);
        opener.opened.clear();
        openerShared.emplace(opener);
        notion = std::make_unique<FakeHttpServer>();
        QVERIFY(notion->start());
        notionStatus = 200;
        notion->on("POST", "/v1/search", [this](const RecordedRequest&) {
            return FakeResponse::json(QJsonObject{{"results", QJsonArray()}}, notionStatus);
        });
        qputenv("ORLUNE_NOTION_API_URL", (notion->origin() + "/v1").toUtf8());
        ObsidianConfigView::setFolderChooser({});
    }
    void cleanup()
    {
        ObsidianConfigView::setFolderChooser({});
        qunsetenv("ORLUNE_NOTION_API_URL");
        notion.reset();
        openerShared.reset();
        schemesShared.reset();
        scriptsShared.reset();
        secretsShared.reset();
        env.reset();
    }

    // --- the page ---

    // A chip that turns busy gives no focus to the row after it (whose focus frame would stay on
    // screen), and a chip reached by Tab has the focus back once the check is done.
    void busyChipKeepsTheFocusInPlace()
    {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* chip = new MemoSync::TestConnectionButton(&window);
        auto* row = new MinimalNavigationRow(QStringLiteral("Apple Notes"), QString(), QStringLiteral("gearshape"), {},
                                             &window);
        layout->addWidget(chip);
        layout->addWidget(row);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QCOMPARE(chip->focusPolicy(), Qt::TabFocus);  // a click leaves the focus where it was
        chip->setFocus(Qt::TabFocusReason);
        QVERIFY(chip->hasFocus());
        chip->setBusy(true);
        QVERIFY(!row->hasFocus());
        chip->setBusy(false);
        QVERIFY(chip->hasFocus());
    }

    void firstAppearanceShowsFourSwitchedOffCardsAndChecksNothing()
    {
        MemoSyncSettingsView page;
        page.show();
        QStringList titles;
        for (SyncServiceType s : kAllSyncServiceTypes) {
            titles << page.card(s)->title();
            QVERIFY(!page.toggleRow(s)->isOn());
            QVERIFY(!page.statusRow(s));
            QVERIFY(!page.configureRow(s));
        }
        QCOMPARE(titles, (QStringList{"Obsidian", "Apple Notes", "Notion", "Bear"}));
        QCoreApplication::processEvents();
        QCOMPARE(scripts.scripts().size(), 0);
        QCOMPARE(notion->requests().size(), 0);
    }

    void switchingOnStoresTheDefaultOnceAndRunsNoCheck_data()
    {
        QTest::addColumn<SyncServiceType>("service");
        for (SyncServiceType s : kAllSyncServiceTypes)
            QTest::newRow(qPrintable(rawValue(s))) << s;
    }
    void switchingOnStoresTheDefaultOnceAndRunsNoCheck()
    {
        QFETCH(SyncServiceType, service);
        secrets.write(kKeychainService, kTokenKey, kToken);
        MemoSyncSettingsView page;
        page.show();
        page.toggleRow(service)->toggle()->click();

        QVERIFY(store().isEnabled(service));
        const std::optional<QDateTime> since = store().enabledSince(service);
        QVERIFY(since);
        QCOMPARE(store().config(service), SyncAdapterConfig::makeDefault());
        QVERIFY(page.statusRow(service));
        QCOMPARE(page.statusRow(service)->state(), State::idle);
        QCOMPARE(page.statusRow(service)->statusLine()->text(), QStringLiteral("Disconnected"));
        QCOMPARE(page.statusRow(service)->statusLine()->dot()->status(), StatusDot::Status::neutral);
        QCOMPARE(page.configureSubtitle(service), QStringLiteral("Per Day"));

        // Off and on again: the configuration and the first switch-on survive.
        SyncAdapterConfig edited = SyncAdapterConfig::makeDefault();
        edited.groupingMode = GroupingMode::perWeek;
        edited.titleTemplate = QStringLiteral("Kept");
        store().save(edited, service);
        page.toggleRow(service)->toggle()->click();
        QVERIFY(!store().isEnabled(service));
        QVERIFY(!page.statusRow(service));
        page.toggleRow(service)->toggle()->click();
        QCOMPARE(store().config(service), edited);
        QCOMPARE(store().enabledSince(service), since);
        QCOMPARE(page.configureSubtitle(service), QStringLiteral("Per Week"));

        QCoreApplication::processEvents();
        QCOMPARE(page.connectionState(service), State::idle);
        QCOMPARE(scripts.scripts().size(), 0);
        QCOMPARE(notion->requests().size(), 0);
    }

    void appearanceChecksEveryEnabledConfiguredService()
    {
        for (SyncServiceType s : kAllSyncServiceTypes) {
            store().setEnabled(true, s);
            store().save(configured(s), s);
        }
        failNotes();  // Notes refuses to be scripted
        // Notion on and configured, but no token: testing, then disconnected without a request.
        MemoSyncSettingsView page;
        page.show();
        for (SyncServiceType s : kAllSyncServiceTypes)
            QCOMPARE(page.connectionState(s), State::testing);
        QCOMPARE(page.statusRow(SyncServiceType::notion)->statusLine()->text(), QStringLiteral("Testing..."));
        QVERIFY(!page.statusRow(SyncServiceType::notion)->button()->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(page.connectionState(SyncServiceType::notion), State::disconnected, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(page.connectionState(SyncServiceType::obsidian), State::connected, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(page.connectionState(SyncServiceType::appleNotes), State::disconnected, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(page.connectionState(SyncServiceType::bear), State::connected, kWaitMs);
        QCOMPARE(notion->requests().size(), 0);
        QCOMPARE(page.statusRow(SyncServiceType::bear)->statusLine()->dot()->status(), StatusDot::Status::success);
        QCOMPARE(page.statusRow(SyncServiceType::appleNotes)->statusLine()->dot()->status(), StatusDot::Status::error);

        // With a token, the test button sends the search and connects.
        secrets.write(kKeychainService, kTokenKey, kToken);
        page.statusRow(SyncServiceType::notion)->button()->click();
        QTRY_COMPARE_WITH_TIMEOUT(page.connectionState(SyncServiceType::notion), State::connected, kWaitMs);
        QCOMPARE(notion->requestsTo("/v1/search").size(), 1);
        QCOMPARE(notion->requestsTo("/v1/search").first().header("Authorization"), ("Bearer " + kToken).toUtf8());

        // Leaving the page and coming back checks again.
        const int before = int(scripts.scripts().size());
        page.hide();
        page.show();
        QCOMPARE(page.connectionState(SyncServiceType::appleNotes), State::testing);
        QTRY_COMPARE_WITH_TIMEOUT(page.connectionState(SyncServiceType::appleNotes), State::disconnected, kWaitMs);
        QCOMPARE(int(scripts.scripts().size()), before + 1);
    }

    void bearCheckSaysWhatIsMissing_data()
    {
        QTest::addColumn<AppLanguage>("language");
        QTest::addColumn<QString>("reason");
        QTest::newRow("English") << AppLanguage::english << "xdg-open is missing: links to Bear cannot be opened";
        QTest::newRow("Chinese") << AppLanguage::chinese << "缺少 xdg-open：无法打开 Bear 链接";
    }
    // Bear is there but nothing opens links: the page and the Bear sheet say so under the state,
    // with the desktop's own opener looked up on a PATH without xdg-open. Once xdg-open is there,
    // a new check connects and the reason goes.
    void bearCheckSaysWhatIsMissing()
    {
        QFETCH(AppLanguage, language);
        QFETCH(QString, reason);
        env->localization().setCurrentLanguage(language);
        store().setEnabled(true, SyncServiceType::bear);
        store().save(configured(SyncServiceType::bear), SyncServiceType::bear);
        QTemporaryDir bin;
        QVERIFY(bin.isValid());
        const QByteArray savedPath = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(bin.path()));
        ScopedShared<UrlOpener> realOpener(nullptr);
        auto restore = qScopeGuard([&] { qputenv("PATH", savedPath); });

        MemoSyncSettingsView page;
        page.resize(720, 900);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        MemoSync::ConnectionRow* row = page.statusRow(SyncServiceType::bear);
        QTRY_COMPARE_WITH_TIMEOUT(page.connectionState(SyncServiceType::bear), State::disconnected, kWaitMs);
        QCOMPARE(row->statusLine()->text(), L::MemoSync::disconnected());
        QVERIFY(row->reasonLabel()->isVisible());
        QCOMPARE(row->reasonLabel()->text(), reason);
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(row->reasonLabel());
        QVERIFY(a);
        QCOMPARE(a->text(QAccessible::Name), reason);
        // The whole reason is drawn at the card's width.
        QVERIFY(row->reasonLabel()->height() >= row->reasonLabel()->heightForWidth(row->reasonLabel()->width()));
        const QString shots = qEnvironmentVariable("ORLUNE_SHOT_DIR");
        const QString tag = language == AppLanguage::chinese ? QStringLiteral("zh") : QStringLiteral("en");
        if (!shots.isEmpty())
            QVERIFY(page.grab().save(shots + "/page-bear-no-opener-" + tag + ".png"));

        // The sheet's own check says the same; closing it keeps the card's reason.
        page.openConfigSheet(SyncServiceType::bear);
        auto* sheet = page.findChild<ServiceConfigSheet*>();
        QVERIFY(sheet);
        sheet->connectionRow()->button()->click();
        QTRY_COMPARE_WITH_TIMEOUT(sheet->connectionState(), State::disconnected, kWaitMs);
        QVERIFY(sheet->connectionRow()->reasonLabel()->isVisibleTo(sheet));
        QCOMPARE(sheet->connectionRow()->reasonLabel()->text(), reason);
        if (!shots.isEmpty()) {
            for (QScrollArea* area : sheet->findChildren<QScrollArea*>())
                area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
            QVERIFY(sheet->grab().save(shots + "/sheet-bear-no-opener-" + tag + ".png"));
        }
        sheet->close();
        QTRY_VERIFY(!page.findChild<ServiceConfigSheet*>());
        row = page.statusRow(SyncServiceType::bear);
        QTRY_VERIFY(row && row->reasonLabel()->isVisible());
        QCOMPARE(row->reasonLabel()->text(), reason);

        QFile opener(bin.filePath("xdg-open"));
        QVERIFY(opener.open(QIODevice::WriteOnly));
        opener.write("#!/bin/sh\nexit 0\n");
        opener.close();
        QVERIFY(opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        row->button()->click();
        QTRY_COMPARE_WITH_TIMEOUT(page.connectionState(SyncServiceType::bear), State::connected, kWaitMs);
        QVERIFY(!row->reasonLabel()->isVisible());
        QVERIFY(row->reasonLabel()->text().isEmpty());
    }

    void unreadableConfigurationCountsAsNone()
    {
        env->defaults().set(SyncConfigStore::configKey(SyncServiceType::bear), QByteArray("{not json"));
        store().setEnabled(true, SyncServiceType::bear);
        MemoSyncSettingsView page;
        page.show();
        QCOMPARE(page.connectionState(SyncServiceType::bear), State::idle);  // not checked
        QCOMPARE(page.configureSubtitle(SyncServiceType::bear), QStringLiteral("Disconnected"));
        page.statusRow(SyncServiceType::bear)->button()->click();
        QCOMPARE(page.connectionState(SyncServiceType::bear), State::disconnected);  // at once
        // Switching on again saves the default over the unreadable bytes.
        page.toggleRow(SyncServiceType::bear)->toggle()->click();
        page.toggleRow(SyncServiceType::bear)->toggle()->click();
        QCOMPARE(store().config(SyncServiceType::bear), SyncAdapterConfig::makeDefault());
    }

    void sheetDoneShowsTheNewGroupingAndKeepsTheStatus()
    {
        store().setEnabled(true, SyncServiceType::appleNotes);
        store().save(SyncAdapterConfig::makeDefault(), SyncServiceType::appleNotes);
        MemoSyncSettingsView page;
        page.show();
        QTRY_COMPARE_WITH_TIMEOUT(page.connectionState(SyncServiceType::appleNotes), State::connected, kWaitMs);
        const int checks = int(scripts.scripts().size());

        static_cast<QAbstractButton*>(page.configureRow(SyncServiceType::appleNotes))->click();
        QCOMPARE(page.activeConfigSheet(), std::optional(SyncServiceType::appleNotes));
        ServiceConfigSheet* sheet = page.configSheet();
        QVERIFY(sheet);
        sheet->groupingRow(GroupingMode::perWeek)->click();
        sheet->doneButton()->click();
        QVERIFY(!page.activeConfigSheet());
        QCOMPARE(page.configureSubtitle(SyncServiceType::appleNotes), QStringLiteral("Per Week"));
        QCOMPARE(page.connectionState(SyncServiceType::appleNotes), State::connected);
        QCoreApplication::processEvents();
        QCOMPARE(int(scripts.scripts().size()), checks);
    }

    // --- the sheets ---

    // Every sheet's content fits its width in both languages: nothing reaches under the scroll bar.
    void sheetsFitTheirWidth()
    {
        for (const AppLanguage language : {AppLanguage::english, AppLanguage::chinese}) {
            env->localization().setCurrentLanguage(language);
            for (SyncServiceType s : kAllSyncServiceTypes) {
                std::unique_ptr<ServiceConfigSheet> sheet(makeConfigSheet(s, nullptr));
                sheet->show();
                QVERIFY(QTest::qWaitForWindowExposed(sheet.get()));
                for (QScrollArea* area : sheet->findChildren<QScrollArea*>()) {
                    QTRY_VERIFY2(area->widget()->width() <= area->viewport()->width(), qPrintable(rawValue(s)));
                    QVERIFY2(!area->horizontalScrollBar()->isVisible(), qPrintable(rawValue(s)));
                }
            }
        }
    }
    void appleNotesFolderField()
    {
        AppleNotesConfigView sheet;
        QCOMPARE(sheet.folderField()->text(), QStringLiteral("ORLUNE"));
        QVERIFY(sheet.groupingRow(GroupingMode::perDay)->isSelected());
        QCOMPARE(sheet.templateField()->text(), QStringLiteral("ORLUNE Memo {date}"));
        QVERIFY(!store().hasStoredConfig(SyncServiceType::appleNotes));  // nothing until an edit

        eraseAll(sheet.folderField());
        QCOMPARE(store().config(SyncServiceType::appleNotes)->appleNotesFolderName, std::optional<QString>("ORLUNE"));
        QCOMPARE(sheet.folderField()->text(), QStringLiteral("ORLUNE"));
        sheet.folderField()->clear();
        type(sheet.folderField(), QStringLiteral("  "));
        QCOMPARE(store().config(SyncServiceType::appleNotes)->appleNotesFolderName, std::optional<QString>("  "));
        eraseAll(sheet.templateField());
        QCOMPARE(store().config(SyncServiceType::appleNotes)->titleTemplate, QString());

        // The page's default has no folder: the field shows "ORLUNE", Done keeps it absent.
        store().save(SyncAdapterConfig::makeDefault(), SyncServiceType::appleNotes);
        AppleNotesConfigView second;
        QCOMPARE(second.folderField()->text(), QStringLiteral("ORLUNE"));
        second.doneButton()->click();
        QCOMPARE(store().config(SyncServiceType::appleNotes), SyncAdapterConfig::makeDefault());
    }

    void bearTagField()
    {
        {
            BearConfigView sheet;  // nothing stored: Done stores the default tag
            QCOMPARE(sheet.tagField()->text(), QStringLiteral("orlune"));
            sheet.doneButton()->click();
            QCOMPARE(store().config(SyncServiceType::bear)->bearDefaultTag, std::optional<QString>("orlune"));
        }
        store().save(SyncAdapterConfig::makeDefault(), SyncServiceType::bear);
        BearConfigView sheet;
        QCOMPARE(sheet.tagField()->text(), QStringLiteral("orlune"));
        sheet.tagField()->clear();
        type(sheet.tagField(), QStringLiteral("#my tag "));
        QCOMPARE(store().config(SyncServiceType::bear)->bearDefaultTag, std::optional<QString>("#my tag "));
        eraseAll(sheet.tagField());
        QCOMPARE(store().config(SyncServiceType::bear)->bearDefaultTag, std::nullopt);
        QCOMPARE(sheet.tagField()->text(), QStringLiteral("orlune"));
    }

    void notionDatabaseField()
    {
        store().save(configured(SyncServiceType::notion), SyncServiceType::notion);
        NotionConfigView sheet;
        QCOMPARE(sheet.databaseField()->text(), kDb);
        eraseAll(sheet.databaseField());
        QCOMPARE(store().config(SyncServiceType::notion)->notionDatabaseId, std::nullopt);
        QCOMPARE(sheet.databaseField()->text(), QString());
        QCOMPARE(sheet.databaseField()->placeholderText(), QStringLiteral("Database ID"));
        type(sheet.databaseField(), QStringLiteral(" id "));
        QCOMPARE(store().config(SyncServiceType::notion)->notionDatabaseId, std::optional<QString>(" id "));
    }

    void maskedToken_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<bool>("present");
        QTest::addColumn<QString>("shown");
        QTest::newRow("absent") << QString() << false << "Disconnected";
        QTest::newRow("empty") << QString() << true << "Disconnected";
        QTest::newRow("twenty") << "abcdefghijklmnopqrst" << true << "abcd****...qrst";
        QTest::newRow("six overlaps") << "abcdef" << true << "abcd****...cdef";
        QTest::newRow("four whole twice") << "abcd" << true << "abcd****...abcd";
        QTest::newRow("grapheme clusters") << QString::fromUtf8("👍🏽ab🇨🇳cdefg👨‍👩‍👧") << true
                                           << QString::fromUtf8("👍🏽ab🇨🇳****...efg👨‍👩‍👧");
    }
    void maskedToken()
    {
        QFETCH(QString, token);
        QFETCH(bool, present);
        QFETCH(QString, shown);
        QCOMPARE(NotionConfigView::maskedToken(present ? std::optional(token) : std::nullopt), shown);
        if (present)
            secrets.write(kKeychainService, kTokenKey, token);
        NotionConfigView sheet;
        QCOMPARE(sheet.tokenLineText(), shown);
    }

    void sheetTestButton_data()
    {
        QTest::addColumn<SyncServiceType>("service");
        QTest::addColumn<int>("setup");  // 0 usable, 1 broken
        QTest::addColumn<State>("expected");
        QTest::newRow("obsidian writable vault") << SyncServiceType::obsidian << 0 << State::connected;
        QTest::newRow("obsidian no vault") << SyncServiceType::obsidian << 1 << State::disconnected;
        QTest::newRow("apple notes scriptable") << SyncServiceType::appleNotes << 0 << State::connected;
        QTest::newRow("apple notes refused") << SyncServiceType::appleNotes << 1 << State::disconnected;
        QTest::newRow("bear installed") << SyncServiceType::bear << 0 << State::connected;
        QTest::newRow("bear missing") << SyncServiceType::bear << 1 << State::disconnected;
        QTest::newRow("notion token and id") << SyncServiceType::notion << 0 << State::connected;
        QTest::newRow("notion token rejected") << SyncServiceType::notion << 1 << State::disconnected;
    }
    void sheetTestButton()
    {
        QFETCH(SyncServiceType, service);
        QFETCH(int, setup);
        QFETCH(State, expected);
        secrets.write(kKeychainService, kTokenKey, kToken);
        if (setup == 0 || service != SyncServiceType::obsidian)
            store().save(configured(service), service);
        if (setup == 1) {
            failNotes();
            schemes.schemes.clear();
            notionStatus = 401;
        }
        std::unique_ptr<ServiceConfigSheet> sheet(makeConfigSheet(service, nullptr));
        QCOMPARE(sheet->connectionState(), State::idle);
        sheet->connectionRow()->button()->click();
        QCOMPARE(sheet->connectionState(), State::testing);
        QVERIFY(!sheet->connectionRow()->button()->isEnabled());  // a second click does nothing
        QTRY_COMPARE_WITH_TIMEOUT(sheet->connectionState(), expected, kWaitMs);
        QVERIFY(sheet->connectionRow()->button()->isEnabled());
        QVERIFY(opener.opened.isEmpty());  // Bear is never opened by a test
    }

    void notionTestNeedsADatabaseId()
    {
        secrets.write(kKeychainService, kTokenKey, kToken);
        NotionConfigView sheet;
        sheet.testConnection();
        QTRY_COMPARE_WITH_TIMEOUT(sheet.connectionState(), State::disconnected, kWaitMs);
        QCOMPARE(notion->requests().size(), 0);
        type(sheet.databaseField(), QStringLiteral("x"));
        sheet.testConnection();
        QTRY_COMPARE_WITH_TIMEOUT(sheet.connectionState(), State::connected, kWaitMs);
    }

    void obsidianVaultChoice()
    {
        QTemporaryDir chosen;
        QString answer = chosen.path();
        ObsidianConfigView::setFolderChooser([&answer](QWidget*) { return answer; });
        ObsidianConfigView sheet;
        sheet.show();
        QCOMPARE(sheet.pathLineText(), QStringLiteral("Disconnected"));
        sheet.connectionRow()->button()->click();
        QTRY_COMPARE_WITH_TIMEOUT(sheet.connectionState(), State::disconnected, kWaitMs);

        sheet.selectButton()->click();  // stored at once, before Done
        const std::optional<SyncAdapterConfig> stored = store().config(SyncServiceType::obsidian);
        QVERIFY(stored && stored->obsidianVaultBookmark);
        QCOMPARE(FolderBookmarks::shared().resolve(*stored->obsidianVaultBookmark)->path,
                 QDir(chosen.path()).absolutePath());
        QCOMPARE(sheet.pathLineText(), QDir(chosen.path()).absolutePath());
        QCOMPARE(sheet.connectionState(), State::disconnected);  // a new folder does not reset it

        answer.clear();  // cancelled: nothing changes
        sheet.selectButton()->click();
        QCOMPARE(store().config(SyncServiceType::obsidian), stored);
        QCOMPARE(sheet.pathLineText(), QDir(chosen.path()).absolutePath());

        // Reopened: the path comes from the bookmark; a folder replaced under its path is stale.
        {
            ObsidianConfigView reopened;
            reopened.show();
            QCOMPARE(reopened.pathLineText(), QDir(chosen.path()).absolutePath());
        }
        // The old folder is moved aside (kept, so its inode cannot be reused) and replaced.
        const QString path = chosen.path();
        QTemporaryDir aside;
        QVERIFY(QDir().rename(path, aside.filePath("moved")));
        QVERIFY(QDir().mkpath(path));
        ObsidianConfigView stale;
        stale.show();
        QCOMPARE(stale.pathLineText(), QStringLiteral("Disconnected"));
        stale.testConnection();
        QTRY_COMPARE_WITH_TIMEOUT(stale.connectionState(), State::disconnected, kWaitMs);
    }

    void textSetByAScreenReaderIsSaved_data()
    {
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::newRow("Apple Notes folder") << "appleNotes"
                                            << "folder"
                                            << "Work notes";
        QTest::newRow("Apple Notes template") << "appleNotes"
                                              << "template"
                                              << "Memo {date}";
        QTest::newRow("Bear tag") << "bear"
                                  << "tag"
                                  << "#inbox";
        QTest::newRow("Bear template") << "bear"
                                       << "template"
                                       << "Bear {time}";
        QTest::newRow("Obsidian template") << "obsidian"
                                           << "template"
                                           << "Vault {weekNumber}";
        QTest::newRow("Notion database") << "notion"
                                         << "database"
                                         << "db-123";
        QTest::newRow("Notion template") << "notion"
                                         << "template"
                                         << "备忘 {date}";
    }
    // A screen reader (or any assistive tool) sets a field's text through the accessibility
    // interface, not by typing: the sheet saves what the field holds, at once and again at Done.
    void textSetByAScreenReaderIsSaved()
    {
        QFETCH(QString, sheet);
        QFETCH(QString, field);
        QFETCH(QString, text);
        std::unique_ptr<ServiceConfigSheet> view;
        SyncServiceType service = SyncServiceType::appleNotes;
        if (sheet == "appleNotes") {
            view = std::make_unique<AppleNotesConfigView>();
        } else if (sheet == "bear") {
            view = std::make_unique<BearConfigView>();
            service = SyncServiceType::bear;
        } else if (sheet == "obsidian") {
            view = std::make_unique<ObsidianConfigView>();
            service = SyncServiceType::obsidian;
        } else {
            view = std::make_unique<NotionConfigView>();
            service = SyncServiceType::notion;
        }
        view->show();
        QLineEdit* edit = view->templateField();
        if (field == "folder")
            edit = static_cast<AppleNotesConfigView*>(view.get())->folderField();
        else if (field == "tag")
            edit = static_cast<BearConfigView*>(view.get())->tagField();
        else if (field == "database")
            edit = static_cast<NotionConfigView*>(view.get())->databaseField();
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(edit);
        QVERIFY(iface && iface->editableTextInterface());
        iface->editableTextInterface()->replaceText(0, int(edit->text().size()), text);
        QCOMPARE(edit->text(), text);
        const auto stored = [&] {
            const std::optional<SyncAdapterConfig> c = store().config(service);
            if (!c)
                return QString();
            if (field == "folder")
                return c->appleNotesFolderName.value_or(QString());
            if (field == "tag")
                return c->bearDefaultTag.value_or(QString());
            if (field == "database")
                return c->notionDatabaseId.value_or(QString());
            return c->titleTemplate;
        };
        QCOMPARE(stored(), text);
        view->doneButton()->click();
        QCOMPARE(stored(), text);
    }

    // The folder dialog is a window of the sheet's own, answered through a signal: the sheet may
    // be closed under it (the page rebuilds) without anything pointing at the gone sheet, and a
    // folder chosen in it is stored at once.
    void obsidianFolderDialogOutlivesNothing()
    {
        QPointer<ObsidianConfigView> sheet = new ObsidianConfigView;
        sheet->show();
        sheet->selectButton()->click();
        QPointer<QFileDialog> dialog = sheet->folderDialog();
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->isVisible());
        sheet->deleteLater();
        QTRY_VERIFY(!sheet);
        QVERIFY(!dialog);
        QVERIFY(!store().config(SyncServiceType::obsidian));

        QTemporaryDir chosen;
        ObsidianConfigView again;
        again.show();
        again.selectButton()->click();
        dialog = again.folderDialog();
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->isVisible());
        again.selectButton()->click();  // one dialog at a time
        QCOMPARE(again.findChildren<QFileDialog*>().size(), 1);
        dialog->setDirectory(chosen.path());
        QVERIFY(QMetaObject::invokeMethod(dialog, "accept"));
        QTRY_VERIFY(!dialog);
        QTRY_COMPARE(again.pathLineText(), QDir(chosen.path()).absolutePath());
        const std::optional<SyncAdapterConfig> stored = store().config(SyncServiceType::obsidian);
        QVERIFY(stored && stored->obsidianVaultBookmark);
        QCOMPARE(FolderBookmarks::shared().resolve(*stored->obsidianVaultBookmark)->path,
                 QDir(chosen.path()).absolutePath());
    }

    // The folder dialog the sheet really opens starts in the user's home, then in the vault
    // chosen, never in the folder the program was started in.
    void obsidianFolderDialogStartsAtHomeOrTheVault()
    {
        ObsidianConfigView::setFolderChooser({});
        QTemporaryDir cwd, vault;
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(cwd.path()));
        const auto startFolderOfNextDialog = [](ObsidianConfigView& sheet) {
            sheet.selectButton()->click();
            QFileDialog* dialog = sheet.folderDialog();
            const QString seen = dialog ? dialog->directory().absolutePath() : QString();
            if (dialog)
                dialog->reject();
            return seen;
        };
        {
            ObsidianConfigView sheet;
            sheet.show();
            QCOMPARE(startFolderOfNextDialog(sheet), QDir::homePath());
        }
        QString error;
        SyncAdapterConfig config = store().config(SyncServiceType::obsidian).value_or(SyncAdapterConfig{});
        config.obsidianVaultBookmark = FolderBookmarks::shared().create(vault.path(), &error);
        QVERIFY2(config.obsidianVaultBookmark, qPrintable(error));
        store().save(config, SyncServiceType::obsidian);
        {
            ObsidianConfigView sheet;
            sheet.show();
            QCOMPARE(startFolderOfNextDialog(sheet), QDir(vault.path()).absolutePath());
        }
        QDir::setCurrent(before);
    }

    // --- the wizard ---

    void wizardStepsAndTokenTests()
    {
        int completions = 0;
        QString gotToken;
        std::optional<QString> gotDb = QStringLiteral("unset");
        NotionSetupWizard wizard([&](const QString& t, const std::optional<QString>& d) {
            ++completions;
            gotToken = t;
            gotDb = d;
        });
        wizard.show();
        QCOMPARE(wizard.currentStep(), 1);
        QVERIFY(!wizard.backButton()->isVisible());
        QVERIFY(wizard.nextButton()->isVisible());
        wizard.portalButton()->click();
        QCOMPARE(opener.opened, (QList<QUrl>{QUrl("https://www.notion.so/my-integrations")}));

        for (int i = 0; i < 4; ++i)
            wizard.nextButton()->click();  // never blocked; an empty token starts no test
        QCOMPARE(wizard.currentStep(), 5);
        QCOMPARE(wizard.connectionState(), WizardState::idle);
        QVERIFY(!storedToken());
        QVERIFY(!wizard.nextButton()->isVisible());
        QVERIFY(wizard.doneButton()->isVisible());
        QVERIFY(!wizard.doneButton()->isEnabled());

        wizard.backButton()->click();
        QCOMPARE(wizard.currentStep(), 4);
        type(wizard.tokenField(), QStringLiteral(" ") + kToken);
        QCOMPARE(wizard.tokenField()->echoMode(), QLineEdit::Password);
        wizard.nextButton()->click();
        QCOMPARE(storedToken(), std::optional(QStringLiteral(" ") + kToken));  // stored before the test
        QCOMPARE(wizard.connectionState(), WizardState::testing);
        QTRY_COMPARE_WITH_TIMEOUT(wizard.connectionState(), WizardState::failed, kWaitMs);  // no database id yet
        QCOMPARE(wizard.statusText(), QStringLiteral("Disconnected"));
        QCOMPARE(notion->requests().size(), 0);
        QVERIFY(wizard.doneButton()->isEnabled());

        type(wizard.databaseField(), kDb);
        wizard.backButton()->click();
        wizard.nextButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(wizard.connectionState(), WizardState::connected, kWaitMs);
        QCOMPARE(wizard.statusText(), QStringLiteral("Connected"));
        QCOMPARE(notion->requestsTo("/v1/search").first().header("Authorization"), ("Bearer  " + kToken).toUtf8());

        wizard.doneButton()->click();
        QCOMPARE(completions, 1);
        QCOMPARE(gotToken, QStringLiteral(" ") + kToken);
        QCOMPARE(gotDb, std::optional(kDb));
        QCOMPARE(storedToken(), std::optional(QStringLiteral(" ") + kToken));
        QVERIFY(!wizard.isVisible());
    }

    // Reached with Next, steps 4 and 5 take the typing in their field, not in the Next button
    // just pressed; Return there neither advances nor tests.
    void wizardFieldsTakeTheKeyboardOnTheirSteps()
    {
        std::optional<QString> gotDb;
        QString gotToken;
        NotionSetupWizard wizard([&](const QString& t, const std::optional<QString>& d) {
            gotToken = t;
            gotDb = d;
        });
        wizard.show();
        QVERIFY(QTest::qWaitForWindowActive(&wizard));
        for (int i = 0; i < 3; ++i)
            QTest::mouseClick(wizard.nextButton(), Qt::LeftButton);
        QCOMPARE(wizard.currentStep(), 4);
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(wizard.tokenField()));
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("secret_1"));
        QCOMPARE(wizard.tokenField()->text(), QStringLiteral("secret_1"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(wizard.currentStep(), 4);
        QCOMPARE(wizard.connectionState(), WizardState::idle);
        QVERIFY(wizard.isVisible());

        QTest::mouseClick(wizard.nextButton(), Qt::LeftButton);
        QCOMPARE(wizard.currentStep(), 5);
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(wizard.databaseField()));
        QTest::keyClicks(QApplication::focusWidget(), kDb);
        QCOMPARE(wizard.databaseField()->text(), kDb);
        // Back to step 4: its field has the keyboard again.
        QTest::mouseClick(wizard.backButton(), Qt::LeftButton);
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(wizard.tokenField()));
        QTest::mouseClick(wizard.nextButton(), Qt::LeftButton);
        QTest::mouseClick(wizard.doneButton(), Qt::LeftButton);
        QCOMPARE(gotToken, QStringLiteral("secret_1"));
        QCOMPARE(gotDb, std::optional(kDb));
    }

    void wizardFinishWithoutDatabaseIdPassesNone()
    {
        std::optional<QString> gotDb = QStringLiteral("unset");
        NotionSetupWizard wizard([&](const QString&, const std::optional<QString>& d) { gotDb = d; });
        wizard.show();
        for (int i = 0; i < 3; ++i)
            wizard.nextButton()->click();
        type(wizard.tokenField(), kToken);
        wizard.nextButton()->click();
        wizard.doneButton()->click();
        QCOMPARE(gotDb, std::nullopt);
    }

    void wizardClosedWithoutDoneRestoresTheToken_data()
    {
        QTest::addColumn<bool>("hadToken");
        QTest::newRow("working token kept") << true;
        QTest::newRow("no token before") << false;
    }
    void wizardClosedWithoutDoneRestoresTheToken()
    {
        QFETCH(bool, hadToken);
        if (hadToken)
            secrets.write(kKeychainService, kTokenKey, kToken);
        bool completed = false;
        NotionSetupWizard wizard([&](const QString&, const std::optional<QString>&) { completed = true; });
        wizard.show();
        for (int i = 0; i < 3; ++i)
            wizard.nextButton()->click();
        type(wizard.tokenField(), QStringLiteral("untested"));
        wizard.nextButton()->click();
        QCOMPARE(storedToken(), std::optional<QString>("untested"));
        wizard.closeButton()->click();
        QVERIFY(!completed);
        QCOMPARE(storedToken(), hadToken ? std::optional(kToken) : std::nullopt);
    }

    void notionSheetChecksWhatTheWizardStored_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<State>("expected");
        QTest::newRow("accepted") << 200 << State::connected;
        QTest::newRow("rejected token") << 401 << State::disconnected;
    }
    void notionSheetChecksWhatTheWizardStored()
    {
        QFETCH(int, status);
        QFETCH(State, expected);
        notionStatus = status;
        store().save(configured(SyncServiceType::notion), SyncServiceType::notion);
        NotionConfigView sheet;
        sheet.show();
        QCOMPARE(sheet.tokenLineText(), QStringLiteral("Disconnected"));
        sheet.wizardButton()->click();
        NotionSetupWizard* wizard = sheet.wizard();
        QVERIFY(wizard);
        for (int i = 0; i < 3; ++i)
            wizard->nextButton()->click();
        type(wizard->tokenField(), QStringLiteral("ntn_12345678wxyz"));
        wizard->nextButton()->click();
        wizard->doneButton()->click();  // empty database id: the stored one stays
        QVERIFY(!sheet.wizard());
        QCOMPARE(sheet.tokenLineText(), QStringLiteral("ntn_****...wxyz"));
        QCOMPARE(store().config(SyncServiceType::notion)->notionDatabaseId, std::optional(kDb));
        QCOMPARE(sheet.connectionState(), State::testing);  // checked, not assumed
        QTRY_COMPARE_WITH_TIMEOUT(sheet.connectionState(), expected, kWaitMs);
    }

    void notionSheetTakesTheWizardsDatabaseIdAndKeepsTokenOnClose()
    {
        secrets.write(kKeychainService, kTokenKey, kToken);
        NotionConfigView sheet;
        sheet.show();
        sheet.wizardButton()->click();
        NotionSetupWizard* wizard = sheet.wizard();
        for (int i = 0; i < 3; ++i)
            wizard->nextButton()->click();
        type(wizard->tokenField(), QStringLiteral("other_token_1234"));
        wizard->nextButton()->click();
        wizard->closeButton()->click();
        QCOMPARE(storedToken(), std::optional(kToken));
        QCOMPARE(sheet.tokenLineText(), NotionConfigView::maskedToken(kToken));
        QCOMPARE(sheet.connectionState(), State::idle);
        QVERIFY(!store().hasStoredConfig(SyncServiceType::notion));

        sheet.wizardButton()->click();
        wizard = sheet.wizard();
        for (int i = 0; i < 3; ++i)
            wizard->nextButton()->click();
        type(wizard->tokenField(), kToken);
        wizard->nextButton()->click();
        type(wizard->databaseField(), QStringLiteral("new-db"));
        wizard->doneButton()->click();
        QCOMPARE(store().config(SyncServiceType::notion)->notionDatabaseId, std::optional<QString>("new-db"));
        QCOMPARE(sheet.databaseField()->text(), QStringLiteral("new-db"));
        QTRY_COMPARE_WITH_TIMEOUT(sheet.connectionState(), State::connected, kWaitMs);
    }
    // Pictures of the page, each sheet and each wizard step in both languages, for looking at;
    // only when ORLUNE_SHOT_DIR names a folder.
    void screenshots()
    {
        const QString dir = qEnvironmentVariable("ORLUNE_SHOT_DIR");
        if (dir.isEmpty())
            QSKIP("set ORLUNE_SHOT_DIR to write the pictures");
        QVERIFY(QDir().mkpath(dir));
        secrets.write(kKeychainService, kTokenKey, kToken);
        for (SyncServiceType s : {SyncServiceType::obsidian, SyncServiceType::notion, SyncServiceType::bear}) {
            store().setEnabled(true, s);
            store().save(configured(s), s);
        }
        const std::pair<AppLanguage, const char*> languages[] = {{AppLanguage::chinese, "zh"},
                                                                 {AppLanguage::english, "en"}};
        for (const auto& [language, tag] : languages)
            for (const bool dark : {false, true}) {
                DS::setAppearanceOverride(dark ? DS::Appearance::dark : DS::Appearance::light);
                env->localization().setCurrentLanguage(language);
                const QString suffix =
                    QStringLiteral("-%1-%2.png")
                        .arg(QLatin1String(tag), dark ? QStringLiteral("dark") : QStringLiteral("light"));
                MemoSyncSettingsView page;
                page.resize(720, 900);
                page.show();
                QTRY_COMPARE_WITH_TIMEOUT(page.connectionState(SyncServiceType::notion), State::connected, kWaitMs);
                QTRY_COMPARE_WITH_TIMEOUT(page.connectionState(SyncServiceType::obsidian), State::connected, kWaitMs);
                QVERIFY(page.grab().save(dir + "/page" + suffix));
                for (SyncServiceType s : kAllSyncServiceTypes) {
                    std::unique_ptr<ServiceConfigSheet> sheet(makeConfigSheet(s, nullptr));
                    sheet->show();
                    if (s == SyncServiceType::bear)
                        sheet->connectionRow()->setState(State::testing);
                    QVERIFY(sheet->grab().save(dir + "/sheet-" + rawValue(s) + suffix));
                    if (s == SyncServiceType::notion) {
                        // Scrolled to the end, to see the lower cards.
                        for (QScrollArea* area : sheet->findChildren<QScrollArea*>())
                            area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
                        QVERIFY(sheet->grab().save(dir + "/sheet-notion-end" + suffix));
                    }
                }
                NotionSetupWizard wizard([](const QString&, const std::optional<QString>&) {});
                wizard.show();
                for (int step = 1; step <= NotionSetupWizard::kTotalSteps; ++step) {
                    if (step == 4)
                        type(wizard.tokenField(), kToken);
                    QVERIFY(wizard.grab().save(dir + QStringLiteral("/wizard-%1").arg(step) + suffix));
                    if (step == 4) {
                        type(wizard.databaseField(), kDb);
                        wizard.nextButton()->click();
                        QTRY_COMPARE_WITH_TIMEOUT(wizard.connectionState(), WizardState::connected, kWaitMs);
                        wizard.backButton()->click();
                        QVERIFY(wizard.grab().save(dir + QStringLiteral("/wizard-4-connected") + suffix));
                        wizard.nextButton()->click();
                    } else if (step < NotionSetupWizard::kTotalSteps) {
                        wizard.nextButton()->click();
                    }
                }
            }
        DS::setAppearanceOverride(std::nullopt);
    }
};

QTEST_MAIN(TestMemoSyncPages)
#include "tst_memosync_pages.moc"
