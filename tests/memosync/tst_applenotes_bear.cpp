// Apple Notes: the five scripts byte for byte and the order they run in, through a fake script
// runner and the platform's runner (which has no Notes to drive here). Bear: the x-callback URLs
// exactly as opened, and the installed check over the desktop's MIME registrations.
#include "MemoSyncTestSupport.h"
#include "TestEnv.h"

#include "core/SharedInstance.h"
#include "memosync/adapters/AppleNotesAdapter.h"
#include "memosync/adapters/BearAdapter.h"
#include "platform/ScriptRunner.h"
#include "platform/UrlOpener.h"
#include "platform/UrlSchemeHandlers.h"
#include "platform/fake/FakeScriptRunner.h"
#include "platform/fake/FakeUrlSchemeHandlers.h"
#include "platform/fake/RecordingUrlOpener.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QDateTime kAt(QDate(2025, 3, 9), QTime(9, 5));

MemoSyncPayload memo(const QString& content)
{
    return {content, kAt, QUuid::createUuid()};
}

SyncAdapterConfig config(GroupingMode mode)
{
    SyncAdapterConfig c = SyncAdapterConfig::makeDefault();
    c.groupingMode = mode;
    return c;
}

ScriptRunner::Result answer(ScriptRunner::Result::Status status, const QString& value = {},
                            std::optional<QString> message = std::nullopt)
{
    ScriptRunner::Result r;
    r.status = status;
    r.value = value;
    r.errorMessage = message;
    return r;
}

void writeFile(const QString& path, const QByteArray& data)
{
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(data);
}

}  // namespace

class TestAppleNotesBear : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnv> env;
    std::unique_ptr<FakeScriptRunner> fake;

private Q_SLOTS:
    void init()
    {
        env = std::make_unique<TestEnv>();
        fake = std::make_unique<FakeScriptRunner>();
    }
    void cleanup()
    {
        fake.reset();
        env.reset();
    }

    void scriptTexts()
    {
        const QString t = QStringLiteral("a \"b\" \\c");
        QCOMPARE(AppleNotesAdapter::probeScript(), QStringLiteral("tell application \"Notes\"\n    name\nend tell"));
        QCOMPARE(AppleNotesAdapter::ensureFolderScript(t),
                 QStringLiteral(
                     "tell application \"Notes\"\n    if not (exists folder \"a \\\"b\\\" \\\\c\") then\n"
                     "        make new folder with properties {name:\"a \\\"b\\\" \\\\c\"}\n    end if\nend tell"));
        QCOMPARE(AppleNotesAdapter::findNoteScript(QStringLiteral("T"), QStringLiteral("F")),
                 QStringLiteral(
                     "tell application \"Notes\"\n    set matchingNotes to notes of folder \"F\" whose name is \"T\"\n"
                     "    return (count of matchingNotes) > 0\nend tell"));
        QCOMPARE(
            AppleNotesAdapter::appendToNoteScript(QStringLiteral("T"), QStringLiteral("<b>x</b>\n"),
                                                  QStringLiteral("F")),
            QStringLiteral(
                "tell application \"Notes\"\n    set targetNote to first note of folder \"F\" whose name is \"T\"\n"
                "    set currentBody to body of targetNote\n"
                "    set body of targetNote to currentBody & \"<br>\" & \"<b>x</b>\n\"\nend tell"));
        QCOMPARE(AppleNotesAdapter::createNoteScript(QStringLiteral("T\\"), QStringLiteral("E\""), QStringLiteral("F")),
                 QStringLiteral("tell application \"Notes\"\n    make new note at folder \"F\" with properties "
                                "{name:\"T\\\\\", body:\"E\\\"\"}\nend tell"));
    }

    void notesSyncSteps_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("findAnswer");
        QTest::addColumn<QString>("lastScript");  // "create" or "append"
        QTest::newRow("perNote: ensure, create") << int(GroupingMode::perNote) << QString() << QStringLiteral("create");
        QTest::newRow("perDay, note found")
            << int(GroupingMode::perDay) << QStringLiteral("TRUE") << QStringLiteral("append");
        QTest::newRow("perWeek, none found")
            << int(GroupingMode::perWeek) << QStringLiteral("false") << QStringLiteral("create");
    }
    void notesSyncSteps()
    {
        QFETCH(int, mode);
        QFETCH(QString, findAnswer);
        QFETCH(QString, lastScript);
        ScopedShared<ScriptRunner> runnerShared(*fake);
        FakeScriptRunner& runner = *fake;
        runner.answer = [&](const QString& s) {
            return answer(ScriptRunner::Result::Status::ok,
                          s.contains("count of matchingNotes") ? findAnswer : QString());
        };
        AppleNotesAdapter adapter;
        std::optional<SyncResult> result;
        adapter.sync(memo(QStringLiteral("x & y")), config(GroupingMode(mode)),
                     [&](const SyncResult& r) { result = r; });
        QTRY_VERIFY(result);
        QCOMPARE(*result, SyncResult::success());

        const QString title = QStringLiteral("ORLUNE Memo 2025-03-09");
        const QString entry = QStringLiteral("<b>09:05</b><br>x &amp; y<br><br>");
        QStringList expected{AppleNotesAdapter::ensureFolderScript(QStringLiteral("ORLUNE"))};
        if (GroupingMode(mode) != GroupingMode::perNote)
            expected.append(AppleNotesAdapter::findNoteScript(title, QStringLiteral("ORLUNE")));
        expected.append(lastScript == "append"
                            ? AppleNotesAdapter::appendToNoteScript(title, entry, QStringLiteral("ORLUNE"))
                            : AppleNotesAdapter::createNoteScript(title, entry, QStringLiteral("ORLUNE")));
        QCOMPARE(runner.scripts(), expected);
        for (int ms : runner.timeouts())
            QCOMPARE(ms, AppleNotesAdapter::kScriptTimeoutMs);
    }

    void notesFailures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");  // null = none given
        QTest::addColumn<QString>("expected");
        QTest::newRow("script not created is a failure") << int(ScriptRunner::Result::Status::notCreated) << QString()
                                                         << QStringLiteral("The script could not be created");
        QTest::newRow("run error with message") << int(ScriptRunner::Result::Status::failed)
                                                << QStringLiteral("Not authorised") << QStringLiteral("Not authorised");
        QTest::newRow("run error without message")
            << int(ScriptRunner::Result::Status::failed) << QString() << QStringLiteral("Unknown AppleScript error");
    }
    void notesFailures()
    {
        QFETCH(int, status);
        QFETCH(QString, message);
        QFETCH(QString, expected);
        ScopedShared<ScriptRunner> runnerShared(*fake);
        FakeScriptRunner& runner = *fake;
        runner.answer = [&](const QString&) {
            return answer(ScriptRunner::Result::Status(status), {},
                          message.isNull() ? std::nullopt : std::optional(message));
        };
        SyncAdapterConfig c = config(GroupingMode::perDay);
        c.appleNotesFolderName = QString();  // an empty name is used as it is
        QCOMPARE(AppleNotesAdapter::syncNow(memo("m"), c), SyncResult(SyncError::appleScriptError(expected)));
        QCOMPARE(runner.scripts(), QStringList{AppleNotesAdapter::ensureFolderScript(QString())});
        QCOMPARE(AppleNotesAdapter::validateNow(), SyncResult(SyncError::appleScriptError(expected)));
    }

    void platformRunnerHasNoNotes()
    {
        AppleNotesAdapter adapter;
        std::optional<SyncResult> result;
        adapter.validateConnection(SyncAdapterConfig::makeDefault(), [&](const SyncResult& r) { result = r; });
        QTRY_VERIFY(result);
        QVERIFY(!result->isSuccess());
        QCOMPARE(result->error().kind(), SyncError::Kind::appleScriptError);
        QVERIFY(result->error().message().contains(QLatin1String("not available")));
    }

    void bearUrls_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("tag");  // null = absent
        QTest::addColumn<QByteArray>("url");
        const QByteArray title = "title=ORLUNE%20Memo%202025-03-09";
        QTest::newRow("perNote create, no tag")
            << int(GroupingMode::perNote) << QStringLiteral("hi") << QString()
            << "bear://x-callback-url/create?" + title + "&text=%2A%2A09%3A05%2A%2A%0A%0Ahi%0A%0A";
        QTest::newRow("perDay add-text, empty tag")
            << int(GroupingMode::perDay) << QStringLiteral("hi") << QStringLiteral("")
            << "bear://x-callback-url/add-text?" + title + "&text=%0A%2A%2A09%3A05%2A%2A%0A%0Ahi%0A%0A&mode=append";
        QTest::newRow("perWeek, delimiters and tag kept whole")
            << int(GroupingMode::perWeek) << QStringLiteral("a&b=c#d+e 中") << QStringLiteral("work, memo")
            << "bear://x-callback-url/add-text?" + title +
                   "&text=%0A%2A%2A09%3A05%2A%2A%0A%0Aa%26b%3Dc%23d%2Be%20%E4%B8%AD%0A%0A&mode=append&tags=work%2C%20memo";
    }
    void bearUrls()
    {
        QFETCH(int, mode);
        QFETCH(QString, content);
        QFETCH(QString, tag);
        QFETCH(QByteArray, url);
        SyncAdapterConfig c = config(GroupingMode(mode));
        c.titleTemplate = QString();  // the default template
        if (!tag.isNull())
            c.bearDefaultTag = tag;
        const auto built = BearAdapter::buildURL(memo(content), c);
        QVERIFY(built);
        QCOMPARE(built->toEncoded(), url);
        const QUrlQuery q(*built);
        QCOMPARE(q.queryItemValue("text", QUrl::FullyDecoded).endsWith(content + "\n\n"), true);
    }

    void bearSync()
    {
        FakeUrlSchemeHandlers handlers;
        RecordingUrlOpener opener;
        ScopedShared<UrlSchemeHandlers> handlersShared(handlers);
        ScopedShared<UrlOpener> openerShared(opener);
        BearAdapter adapter;
        const auto run = [&](auto call) {
            std::optional<SyncResult> result;
            call([&](const SyncResult& r) { result = r; });
            [&] { QTRY_VERIFY(result); }();
            return result.value_or(SyncError::unknown("no answer"));
        };
        const auto sync = [&](MemoSyncService::Done d) { adapter.sync(memo("m"), config(GroupingMode::perNote), d); };
        const auto validate = [&](MemoSyncService::Done d) { adapter.validateConnection(SyncAdapterConfig(), d); };

        QCOMPARE(run(sync), SyncResult(SyncError::bearNotInstalled()));
        QCOMPARE(run(validate), SyncResult(SyncError::bearNotInstalled()));
        QVERIFY(opener.opened.isEmpty());

        handlers.schemes.insert("bear");
        QCOMPARE(run(validate), SyncResult::success());
        QVERIFY(opener.opened.isEmpty());
        QCOMPARE(run(sync), SyncResult::success());
        QCOMPARE(opener.opened.size(), 1);
        QCOMPARE(opener.opened[0].scheme(), QStringLiteral("bear"));
        opener.answer = false;
        QCOMPARE(run(sync), SyncResult(SyncError::unknown("Failed to open Bear URL")));
    }

    // The desktop's own opener on a PATH with and without xdg-open: with Bear registered but no
    // xdg-open, the check and the sync say what is missing instead of passing.
    void bearNeedsALinkOpener_data()
    {
        QTest::addColumn<bool>("openerPresent");
        QTest::newRow("xdg-open on the PATH") << true;
        QTest::newRow("no xdg-open") << false;
    }
    void bearNeedsALinkOpener()
    {
        QFETCH(bool, openerPresent);
        FakeUrlSchemeHandlers handlers;
        handlers.schemes.insert("bear");
        ScopedShared<UrlSchemeHandlers> handlersShared(handlers);
        ScopedShared<UrlOpener> realOpener(nullptr);
        QTemporaryDir bin;
        if (openerPresent) {
            QFile opener(bin.filePath("xdg-open"));
            QVERIFY(opener.open(QIODevice::WriteOnly));
            opener.write("#!/bin/sh\nexit 0\n");
            opener.close();
            QVERIFY(opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        }
        const QByteArray savedPath = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(bin.path()));
        auto restore = qScopeGuard([&] { qputenv("PATH", savedPath); });
        BearAdapter adapter;
        std::optional<SyncResult> checked;
        adapter.validateConnection(SyncAdapterConfig(), [&](const SyncResult& r) { checked = r; });
        QTRY_VERIFY(checked);
        if (openerPresent) {
            QCOMPARE(*checked, SyncResult::success());
            return;
        }
        const SyncResult missing(SyncError::linkOpenerMissing("xdg-open"));
        QCOMPARE(*checked, missing);
        std::optional<SyncResult> synced;
        adapter.sync(memo("m"), config(GroupingMode::perDay), [&](const SyncResult& r) { synced = r; });
        QTRY_VERIFY(synced);
        QCOMPARE(*synced, missing);
    }

    void desktopRegistrations_data()
    {
        QTest::addColumn<QString>("file");  // relative to the test's XDG root
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("installed");
        QTest::newRow("nothing registered") << QString() << QByteArray() << false;
        QTest::newRow("entry lists the scheme")
            << QStringLiteral("data/applications/net.shinyfrog.bear.desktop")
            << QByteArray(
                   "[Desktop Entry]\nType=Application\nExec=bear %u\nMimeType=text/plain;x-scheme-handler/bear;\n")
            << true;
        QTest::newRow("entry in a sub-folder")
            << QStringLiteral("dirs/applications/vendor/bear.desktop")
            << QByteArray("[Desktop Entry]\nMimeType=x-scheme-handler/bear\n") << true;
        QTest::newRow("hidden entry") << QStringLiteral("data/applications/bear.desktop")
                                      << QByteArray("[Desktop Entry]\nHidden=true\nMimeType=x-scheme-handler/bear;\n")
                                      << false;
        QTest::newRow("another scheme") << QStringLiteral("data/applications/bearish.desktop")
                                        << QByteArray("[Desktop Entry]\nMimeType=x-scheme-handler/bearish;\n") << false;
    }
    void desktopRegistrations()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, text);
        QFETCH(bool, installed);
        const QString root = env->root() + QStringLiteral("/xdg");
        qputenv("XDG_DATA_HOME", (root + "/data").toUtf8());
        qputenv("XDG_DATA_DIRS", (root + "/dirs").toUtf8());
        qputenv("XDG_CONFIG_HOME", (root + "/config").toUtf8());
        qputenv("XDG_CONFIG_DIRS", (root + "/etc").toUtf8());
        if (!file.isEmpty())
            writeFile(root + u'/' + file, text);
        QCOMPARE(BearAdapter::isBearInstalled(), installed);
        qunsetenv("XDG_DATA_DIRS");
        qunsetenv("XDG_CONFIG_DIRS");
    }

    void mimeappsLists()
    {
        const QString root = env->root() + QStringLiteral("/xdg");
        qputenv("XDG_DATA_HOME", (root + "/data").toUtf8());
        qputenv("XDG_DATA_DIRS", (root + "/dirs").toUtf8());
        qputenv("XDG_CONFIG_HOME", (root + "/config").toUtf8());
        qputenv("XDG_CONFIG_DIRS", (root + "/etc").toUtf8());
        auto& lookup = UrlSchemeHandlers::shared();

        // A default handler named in mimeapps.list needs an installed entry.
        writeFile(root + "/config/mimeapps.list", "[Default Applications]\nx-scheme-handler/bear=bear.desktop\n");
        QVERIFY(!lookup.hasHandler("bear"));
        writeFile(root + "/dirs/applications/bear.desktop", "[Desktop Entry]\nExec=bear %u\n");
        QVERIFY(lookup.hasHandler("bear"));

        // A removed association in the user's list hides an entry's own MIME type.
        writeFile(root + "/dirs/applications/bear.desktop", "[Desktop Entry]\nMimeType=x-scheme-handler/bear;\n");
        writeFile(root + "/config/mimeapps.list", "[Removed Associations]\nx-scheme-handler/bear=bear.desktop;\n");
        QVERIFY(!lookup.hasHandler("bear"));
        QVERIFY(!lookup.hasHandler("bad scheme/.."));
        qunsetenv("XDG_DATA_DIRS");
        qunsetenv("XDG_CONFIG_DIRS");
    }
};

QTEST_GUILESS_MAIN(TestAppleNotesBear)
#include "tst_applenotes_bear.moc"
