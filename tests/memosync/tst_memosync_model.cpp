// The memo sync model: settings keys and the stored configuration form, note titles with their
// US week numbers, and the entries in each service's markup.
#include "MemoSyncTestSupport.h"
#include "TestEnv.h"

#include "memosync/MemoContentFormatter.h"
#include "memosync/SyncConfigStore.h"
#include "memosync/SyncModel.h"
#include "memosync/TitleTemplateEngine.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

class TestMemoSyncModel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void freshInstallHasNothing()
    {
        TestEnv env;
        SyncConfigStore store;
        for (SyncServiceType t : kAllSyncServiceTypes) {
            QVERIFY(!store.isEnabled(t));
            QVERIFY(!store.enabledSince(t));
            QVERIFY(!store.config(t));
        }
    }

    void enabledSinceKeepsTheFirstSwitchOn()
    {
        TestEnv env;
        SyncConfigStore store;
        const QDateTime before = QDateTime::currentDateTime().addMSecs(-1);
        store.setEnabled(true, SyncServiceType::notion);
        const auto first = store.enabledSince(SyncServiceType::notion);
        QVERIFY(first && *first >= before);
        QCOMPARE(env.defaults().boolForKey(QStringLiteral("memoSync.enabled.notion")), true);

        store.setEnabled(false, SyncServiceType::notion);
        QVERIFY(!store.isEnabled(SyncServiceType::notion));
        QCOMPARE(store.enabledSince(SyncServiceType::notion), first);
        store.setEnabled(true, SyncServiceType::notion);
        QCOMPARE(store.enabledSince(SyncServiceType::notion), first);

        // A moment of 0 or below is none, and the next switch-on writes a new one.
        env.defaults().set(QStringLiteral("memoSync.enabledSince.bear"), -5.0);
        QVERIFY(!store.enabledSince(SyncServiceType::bear));
        store.setEnabled(true, SyncServiceType::bear);
        QVERIFY(store.enabledSince(SyncServiceType::bear) >= before);
    }

    void configRoundTrip()
    {
        TestEnv env;
        SyncConfigStore store;
        SyncAdapterConfig c;
        c.groupingMode = GroupingMode::perWeek;
        c.titleTemplate = QStringLiteral("{year}-W{weekNumber}");
        c.obsidianVaultBookmark = QByteArray("\x00\xff bookmark", 11);
        c.appleNotesFolderName = QStringLiteral("Notes \"x\"");
        c.notionDatabaseId = QStringLiteral("abc-123");
        c.bearDefaultTag = QString();
        store.save(c, SyncServiceType::obsidian);
        QCOMPARE(store.config(SyncServiceType::obsidian), c);
        QVERIFY(!store.config(SyncServiceType::bear));

        // Only the two required keys: read with every optional absent, written back as just those.
        const QByteArray minimal = R"({"groupingMode":"perNote","titleTemplate":"T"})";
        const auto read = SyncAdapterConfig::fromJson(minimal);
        QVERIFY(read);
        QVERIFY(!read->obsidianVaultBookmark && !read->appleNotesFolderName && !read->notionDatabaseId &&
                !read->bearDefaultTag);
        QCOMPARE(QJsonDocument::fromJson(read->toJson()).object().keys(),
                 QStringList({"groupingMode", "titleTemplate"}));
    }

    void unreadableConfigs_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("readable");
        QTest::newRow("no titleTemplate") << QByteArray(R"({"groupingMode":"perDay"})") << false;
        QTest::newRow("unknown groupingMode") << QByteArray(R"({"groupingMode":"daily","titleTemplate":""})") << false;
        QTest::newRow("bookmark not Base64")
            << QByteArray(R"({"groupingMode":"perDay","titleTemplate":"","obsidianVaultBookmark":"%%%"})") << false;
        QTest::newRow("optional of the wrong kind")
            << QByteArray(R"({"groupingMode":"perDay","titleTemplate":"","notionDatabaseId":5})") << false;
        QTest::newRow("not JSON") << QByteArray("groupingMode=perDay") << false;
        QTest::newRow("null optional, other keys")
            << QByteArray(R"({"groupingMode":"perDay","titleTemplate":"","bearDefaultTag":null,"x":1})") << true;
    }
    void unreadableConfigs()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, readable);
        TestEnv env;
        env.defaults().set(SyncConfigStore::configKey(SyncServiceType::bear), json);
        SyncConfigStore store;
        QCOMPARE(bool(store.config(SyncServiceType::bear)), readable);
        QVERIFY(store.hasStoredConfig(SyncServiceType::bear));
    }

    void titles_data()
    {
        QTest::addColumn<QString>("tmpl");
        QTest::addColumn<QDateTime>("date");
        QTest::addColumn<QString>("title");
        const QDateTime mar9(QDate(2025, 3, 9), QTime(14, 5));
        QTest::newRow("empty = default") << QString() << mar9 << QStringLiteral("ORLUNE Memo 2025-03-09");
        QTest::newRow("no placeholders") << QStringLiteral("Inbox") << mar9 << QStringLiteral("Inbox");
        QTest::newRow("spaces only kept") << QStringLiteral("  ") << mar9 << QStringLiteral("  ");
        QTest::newRow("twice, all four") << QStringLiteral("{date}/{date} {time} {year} {weekNumber}") << mar9
                                         << QStringLiteral("2025-03-09/2025-03-09 14:05 2025 11");
        QTest::newRow("others verbatim") << QStringLiteral("{DATE} { date } {week}") << mar9
                                         << QStringLiteral("{DATE} { date } {week}");
        QTest::newRow("after midnight, 24 h")
            << QStringLiteral("{time}") << QDateTime(QDate(2025, 3, 9), QTime(0, 7)) << QStringLiteral("00:07");
        QTest::newRow("Wed 31 Dec 2025 is week 01 of 2025")
            << QStringLiteral("{year}-W{weekNumber}") << QDateTime(QDate(2025, 12, 31), QTime(12, 0))
            << QStringLiteral("2025-W01");
        QTest::newRow("Sat 27 Dec 2025") << QStringLiteral("{year}-W{weekNumber}")
                                         << QDateTime(QDate(2025, 12, 27), QTime(12, 0)) << QStringLiteral("2025-W52");
        QTest::newRow("Sun 9 Mar 2025") << QStringLiteral("{year}-W{weekNumber}") << mar9 << QStringLiteral("2025-W11");
        QTest::newRow("Sat 4 Jan 2025 still week 01")
            << QStringLiteral("{weekNumber}") << QDateTime(QDate(2025, 1, 4), QTime(9, 0)) << QStringLiteral("01");
        QTest::newRow("Sun 5 Jan 2025 week 02")
            << QStringLiteral("{weekNumber}") << QDateTime(QDate(2025, 1, 5), QTime(9, 0)) << QStringLiteral("02");
        QTest::newRow("year of 53 weeks")
            << QStringLiteral("{weekNumber}") << QDateTime(QDate(2022, 12, 31), QTime(9, 0)) << QStringLiteral("53");
    }
    void titles()
    {
        QFETCH(QString, tmpl);
        QFETCH(QDateTime, date);
        QFETCH(QString, title);
        QCOMPARE(TitleTemplateEngine::renderTitle(tmpl, date), title);
    }

    void entries()
    {
        QCOMPARE(MemoContentFormatter::formatTime(QDateTime(QDate(2025, 1, 1), QTime(0, 7, 59))),
                 QStringLiteral("00:07"));
        QCOMPARE(
            MemoContentFormatter::formatAppleNotes(QStringLiteral("a & &lt; <b> \"q\"\nz"), QStringLiteral("09:05")),
            QStringLiteral("<b>09:05</b><br>a &amp; &amp;lt; &lt;b&gt; \"q\"<br>z<br><br>"));
        QCOMPARE(MemoContentFormatter::formatMarkdown(QString(), QStringLiteral("09:05")),
                 QStringLiteral("**09:05**\n\n\n\n"));
        QCOMPARE(MemoContentFormatter::formatMarkdown(QStringLiteral("# *x*\ny"), QStringLiteral("09:05")),
                 QStringLiteral("**09:05**\n\n# *x*\ny\n\n"));
        QCOMPARE(
            MemoContentFormatter::formatNotion(QStringLiteral("abc"), QStringLiteral("09:05")),
            QStringLiteral(
                R"({"object":"block","paragraph":{"rich_text":[{"annotations":{"bold":true},"text":{"content":"09:05"},"type":"text"},{"text":{"content":"\n\n"},"type":"text"},{"text":{"content":"abc"},"type":"text"}]},"type":"paragraph"})"));

        // Quotes, backslashes, slashes and line feeds still give JSON that reads back to the text.
        const QString hostile = QStringLiteral("say \"hi\" \\ a/b\n中文");
        const QString block = MemoContentFormatter::formatNotion(hostile, QStringLiteral("09:05"));
        QVERIFY(block.contains(QStringLiteral("a\\/b")));
        const QJsonObject o = QJsonDocument::fromJson(block.toUtf8()).object();
        QCOMPARE(o.value("paragraph")
                     .toObject()
                     .value("rich_text")
                     .toArray()
                     .at(2)
                     .toObject()
                     .value("text")
                     .toObject()
                     .value("content")
                     .toString(),
                 hostile);
    }

    void errorText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("string payload") << SyncError::pathNotFound(QStringLiteral("/v \"x\"")).describe()
                                        << QStringLiteral("pathNotFound(\"/v \\\"x\\\"\")");
        QTest::newRow("retryAfter") << SyncError::notionRateLimited(2).describe()
                                    << QStringLiteral("notionRateLimited(retryAfter: 2.0)");
        QTest::newRow("fraction") << SyncError::notionRateLimited(2.5).describe()
                                  << QStringLiteral("notionRateLimited(retryAfter: 2.5)");
        QTest::newRow("no payload") << SyncError::bearNotInstalled().describe() << QStringLiteral("bearNotInstalled");
        // A server's reply (Notion's error body) written to the log stays on its one line.
        QTest::newRow("server words with line breaks and escapes")
            << SyncError::notionApiError(QStringLiteral("{\"message\":\"bad\"}\r\n[MemoSync] ✅ forged\x1b[2J"))
                   .describe()
            << QStringLiteral("notionApiError(\"{\\\"message\\\":\\\"bad\\\"}\\r\\n[MemoSync] ✅ forged\\x1b[2J\")");
        QTest::newRow("preview counts characters, not bytes")
            << memoPreview(QStringLiteral("👍🏽").repeated(31)) << QStringLiteral("👍🏽").repeated(30);
    }
    void errorText()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(text, expected);
    }
};

QTEST_GUILESS_MAIN(TestMemoSyncModel)
#include "tst_memosync_model.moc"
