// The Notion adapter against a fake Notion API on 127.0.0.1: the four requests as really sent,
// page lookup rules, status mapping, rate limiting with "Retry-After", a hostile page id, a reply
// that is not HTTP, overlapping syncs of one title, and addresses that may not carry the token.
#include "FakeHttpServer.h"
#include "FloodServer.h"
#include "LogRecorder.h"
#include "MemoSyncTestSupport.h"
#include "TestEnv.h"

#include "core/SharedInstance.h"
#include "memosync/adapters/NotionAdapter.h"
#include "memosync/adapters/NotionRateLimiter.h"
#include "platform/SecretStore.h"
#include "platform/fake/InMemorySecretStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QTcpServer>
#include <QTcpSocket>
#include <QElapsedTimer>
#include <QtTest>

#include <optional>

namespace {

const QString kToken = QStringLiteral("secret_tok_123");
const QString kDb = QStringLiteral("0123abcd-0000-1111-2222-333344445555");
const QDateTime kAt(QDate(2025, 3, 9), QTime(9, 5));

QJsonObject page(const QString& id, const QString& databaseId, const QStringList& titleParts)
{
    QJsonArray parts;
    for (const QString& p : titleParts)
        parts.append(QJsonObject{{"plain_text", p}});
    return QJsonObject{{"id", id},
                       {"parent", QJsonObject{{"database_id", databaseId}}},
                       {"properties", QJsonObject{{"Name", QJsonObject{{"type", "title"}, {"title", parts}}}}}};
}

QByteArray searchReply(const QJsonArray& results)
{
    return QJsonDocument(QJsonObject{{"results", results}}).toJson(QJsonDocument::Compact);
}

FakeResponse jsonBody(const QByteArray& body)
{
    return FakeResponse::text(body, 200, "application/json");
}

}  // namespace

class TestNotion : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnv> env;
    std::unique_ptr<InMemorySecretStore> secrets;
    std::optional<ScopedShared<SecretStore>> secretsShared;
    std::unique_ptr<FakeHttpServer> server;
    std::unique_ptr<QNetworkAccessManager> session;
    std::unique_ptr<NotionRateLimiter> limiter;

    NotionAdapter adapter(const QString& base = QString())
    {
        return NotionAdapter(*session, *limiter, base.isNull() ? server->origin() + QStringLiteral("/v1") : base);
    }
    SyncAdapterConfig config(GroupingMode mode = GroupingMode::perDay)
    {
        SyncAdapterConfig c = SyncAdapterConfig::makeDefault();
        c.groupingMode = mode;
        c.notionDatabaseId = kDb;
        return c;
    }
    SyncResult runSync(NotionAdapter a, const SyncAdapterConfig& c, const QString& content = QStringLiteral("memo"))
    {
        std::optional<SyncResult> result;
        a.sync({content, kAt, QUuid::createUuid()}, c, [&](const SyncResult& r) { result = r; });
        [&] { QTRY_VERIFY_WITH_TIMEOUT(result, 20000); }();
        return result.value_or(SyncError::unknown("no answer"));
    }
    SyncResult runValidate(NotionAdapter a, const SyncAdapterConfig& c)
    {
        std::optional<SyncResult> result;
        a.validateConnection(c, [&](const SyncResult& r) { result = r; });
        [&] { QTRY_VERIFY_WITH_TIMEOUT(result, 20000); }();
        return result.value_or(SyncError::unknown("no answer"));
    }
    void checkHeaders(const RecordedRequest& r)
    {
        QCOMPARE(r.header("Authorization"), ("Bearer " + kToken).toUtf8());
        QCOMPARE(r.header("Notion-Version"), QByteArray("2022-06-28"));
        QCOMPARE(r.header("Content-Type"), QByteArray("application/json"));
    }

private Q_SLOTS:
    void init()
    {
        env = std::make_unique<TestEnv>();
        secrets = std::make_unique<InMemorySecretStore>();
        secretsShared.emplace(*secrets);
        secrets->write("com.brevane.orlune", "memoSync.notion.token", kToken);
        server = std::make_unique<FakeHttpServer>();
        QVERIFY(server->start());
        session = std::make_unique<QNetworkAccessManager>();
        limiter = std::make_unique<NotionRateLimiter>(0.05);  // waits cut to 50 ms
    }
    void cleanup()
    {
        limiter.reset();
        session.reset();
        server.reset();
        secretsShared.reset();
        secrets.reset();
        env.reset();
    }

    void missingTokenOrDatabaseSendsNothing()
    {
        SyncAdapterConfig noDb = config();
        noDb.notionDatabaseId = QString();
        QCOMPARE(runSync(adapter(), noDb), SyncResult(SyncError::notionDatabaseNotFound()));
        QCOMPARE(runValidate(adapter(), noDb), SyncResult(SyncError::notionDatabaseNotFound()));
        secrets->remove("com.brevane.orlune", "memoSync.notion.token");
        QCOMPARE(runSync(adapter(), config()), SyncResult(SyncError::notionUnauthorized()));
        QCOMPARE(runValidate(adapter(), config()), SyncResult(SyncError::notionUnauthorized()));
        QVERIFY(server->requests().isEmpty());
    }

    // A stored token that would end the header and start another is never sent.
    void tokenThatCannotBeSentSendsNothing()
    {
        secrets->write("com.brevane.orlune", "memoSync.notion.token", QStringLiteral("secret_abc\r\nX-Injected: yes"));
        server->on("POST", "/v1/search", FakeResponse::json(QJsonObject{{"results", QJsonArray()}}));
        const SyncResult r = runValidate(adapter(), config());
        QVERIFY(!r.isSuccess());
        QCOMPARE(r.error().kind(), SyncError::Kind::notionApiError);
        QVERIFY(server->requests().isEmpty());
    }

    void connectionCheckAsSent()
    {
        server->on("POST", "/v1/search", FakeResponse::json(QJsonObject{{"results", QJsonArray()}}));
        QCOMPARE(runValidate(adapter(), config()), SyncResult::success());
        QCOMPARE(server->requests().size(), 1);
        const RecordedRequest r = server->requests().first();
        checkHeaders(r);
        QCOMPARE(r.json(), (QJsonObject{{"filter", QJsonObject{{"property", "object"}, {"value", "database"}}},
                                        {"page_size", 1}}));
    }

    void perNoteCreatesAPage()
    {
        server->on("POST", "/v1/pages", FakeResponse::json(QJsonObject{{"id", "p"}}));
        QCOMPARE(runSync(adapter(), config(GroupingMode::perNote), QStringLiteral("a/b \"c\"")), SyncResult::success());
        QCOMPARE(server->requests().size(), 1);
        const RecordedRequest r = server->requests().first();
        checkHeaders(r);
        const QJsonObject body = r.json();
        QCOMPARE(body.value("parent").toObject(), (QJsonObject{{"database_id", kDb}}));
        QCOMPARE(body.value("properties").toObject(),
                 (QJsonObject{
                     {"title",
                      QJsonObject{{"title", QJsonArray{QJsonObject{
                                                {"type", "text"},
                                                {"text", QJsonObject{{"content", "ORLUNE Memo 2025-03-09"}}}}}}}}}));
        const QJsonArray children = body.value("children").toArray();
        QCOMPARE(children.size(), 1);
        const QJsonArray rich = children[0].toObject().value("paragraph").toObject().value("rich_text").toArray();
        QCOMPARE(rich[0].toObject().value("text").toObject().value("content").toString(), QStringLiteral("09:05"));
        QCOMPARE(rich[2].toObject().value("text").toObject().value("content").toString(), QStringLiteral("a/b \"c\""));
    }

    void perDayAppendsToTheDatabasesPage()
    {
        // A page of the same title elsewhere is passed over; ids compare without dashes; the
        // title may come in parts.
        const QString dashless = QString(kDb).remove(u'-');
        server->on("POST", "/v1/search",
                   jsonBody(searchReply({page("aaaa-1111", "ffff", {"ORLUNE Memo 2025-03-09"}),
                                         page("bbbb-2222", dashless, {"ORLUNE Memo ", "2025-03-09"})})));
        server->onPrefix("PATCH", "/v1/blocks/",
                         [](const RecordedRequest&) { return FakeResponse::json(QJsonObject()); });
        QCOMPARE(runSync(adapter(), config()), SyncResult::success());

        const auto searches = server->requestsTo("/v1/search");
        QCOMPARE(searches.size(), 1);
        QCOMPARE(searches[0].json(), (QJsonObject{{"query", "ORLUNE Memo 2025-03-09"},
                                                  {"filter", QJsonObject{{"property", "object"}, {"value", "page"}}},
                                                  {"page_size", 10}}));
        const auto appends = server->requestsTo("/v1/blocks/bbbb-2222/children");
        QCOMPARE(appends.size(), 1);
        QCOMPARE(appends[0].method, QByteArray("PATCH"));
        checkHeaders(appends[0]);
        const QJsonArray children = appends[0].json().value("children").toArray();
        QCOMPARE(children.size(), 2);
        QCOMPARE(children[0].toObject(), (QJsonObject{{"object", "block"},
                                                      {"type", "paragraph"},
                                                      {"paragraph", QJsonObject{{"rich_text", QJsonArray()}}}}));
        QCOMPARE(children[1].toObject().value("type").toString(), QStringLiteral("paragraph"));
        QCOMPARE(server->countTo("/v1/pages"), 0);
    }

    void perDayCreatesWhenNoPageMatches_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("no results") << searchReply({});
        QTest::newRow("not JSON") << QByteArray("<html>");
        QTest::newRow("other title") << searchReply({page("cccc", kDb, {"Other"})});
    }
    void perDayCreatesWhenNoPageMatches()
    {
        QFETCH(QByteArray, reply);
        server->on("POST", "/v1/search", jsonBody(reply));
        server->on("POST", "/v1/pages", FakeResponse::json(QJsonObject()));
        QCOMPARE(runSync(adapter(), config()), SyncResult::success());
        QCOMPARE(server->countTo("/v1/pages"), 1);
    }

    void hostilePageIdIsNeverSent()
    {
        server->on("POST", "/v1/search",
                   jsonBody(searchReply({page("../../pages?x=1", kDb, {"ORLUNE Memo 2025-03-09"})})));
        const SyncResult r = runSync(adapter(), config());
        QVERIFY(!r.isSuccess());
        QCOMPARE(r.error().kind(), SyncError::Kind::notionApiError);
        QCOMPARE(server->requests().size(), 1);
    }

    void statusMapping_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<SyncResult>("expected");
        QTest::newRow("200") << 200 << QByteArray("{}") << SyncResult::success();
        QTest::newRow("401") << 401 << QByteArray("{}") << SyncResult(SyncError::notionUnauthorized());
        QTest::newRow("404") << 404 << QByteArray("{}") << SyncResult(SyncError::notionDatabaseNotFound());
        QTest::newRow("400 body") << 400 << QByteArray(R"({"message":"bad"})")
                                  << SyncResult(SyncError::notionApiError(R"({"message":"bad"})"));
        QTest::newRow("500 empty body") << 500 << QByteArray() << SyncResult(SyncError::notionApiError(""));
        QTest::newRow("502 not UTF-8") << 502 << QByteArray("\xff\xfe")
                                       << SyncResult(SyncError::notionApiError("HTTP 502"));
    }
    void statusMapping()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(SyncResult, expected);
        server->on("POST", "/v1/pages", FakeResponse::text(body, status, "application/json"));
        QCOMPARE(runSync(adapter(), config(GroupingMode::perNote)), expected);
    }

    void retryAfterReading_data()
    {
        QTest::addColumn<QByteArray>("header");  // "-" = absent
        QTest::addColumn<double>("seconds");
        QTest::addColumn<double>("wait");  // with the production bound
        QTest::newRow("absent") << QByteArray("-") << 1.0 << 1.0;
        QTest::newRow("whole") << QByteArray("2") << 2.0 << 2.0;
        QTest::newRow("fraction") << QByteArray("2.5") << 2.5 << 2.5;
        QTest::newRow("leading blank") << QByteArray(" 2") << 1.0 << 1.0;
        QTest::newRow("HTTP date") << QByteArray("Wed, 21 Oct 2015 07:28:00 GMT") << 1.0 << 1.0;
        QTest::newRow("infinite") << QByteArray("inf") << 1.0 << 1.0;
        QTest::newRow("not a number") << QByteArray("nan") << 1.0 << 1.0;
        QTest::newRow("zero") << QByteArray("0") << 0.0 << 1.0;
        QTest::newRow("negative") << QByteArray("-3") << -3.0 << 1.0;
        QTest::newRow("huge, cut") << QByteArray("1e300") << 1e300 << 60.0;
    }
    void retryAfterReading()
    {
        QFETCH(QByteArray, header);
        QFETCH(double, seconds);
        QFETCH(double, wait);
        const std::optional<QByteArray> h = header == "-" ? std::nullopt : std::optional(header);
        QCOMPARE(NotionAdapter::retryAfterSeconds(h), seconds);
        QCOMPARE(NotionRateLimiter().waitFor(NotionAdapter::retryAfterSeconds(h)), wait);
        QCOMPARE(NotionAdapter::mapHTTPStatusToError(429, {}, h), SyncError::notionRateLimited(seconds));
    }

    void rateLimitedThenServed()
    {
        FakeResponse limited = FakeResponse::text("slow down", 429);
        limited.headers = {{"Retry-After", "0.02"}};
        server->onSequence("POST", "/v1/search", {limited, limited, FakeResponse::json(QJsonObject())});
        QCOMPARE(runValidate(adapter(), config()), SyncResult::success());
        QCOMPARE(server->countTo("/v1/search"), 3);
    }

    void rateLimitedFourTimes()
    {
        FakeResponse limited = FakeResponse::text("slow down", 429);
        limited.headers = {{"Retry-After", "2"}};
        server->on("POST", "/v1/search", limited);
        QCOMPARE(runValidate(adapter(), config()), SyncResult(SyncError::notionRateLimited(2.0)));
        QCOMPARE(server->countTo("/v1/search"), 4);
    }

    // The wait asked for is a lower bound: the next request never comes earlier, not even by
    // the few per cent a coarse timer may take off a 2 s wait.
    void retryComesNoEarlierThanAsked()
    {
        NotionRateLimiter uncut;
        FakeResponse limited = FakeResponse::text("slow down", 429);
        limited.headers = {{"Retry-After", "2"}};
        server->onSequence("POST", "/v1/search", {limited, FakeResponse::json(QJsonObject())});
        QElapsedTimer clock;
        clock.start();
        QList<qint64> arrivals;
        connect(server.get(), &FakeHttpServer::requestReceived, this, [&] { arrivals << clock.nsecsElapsed(); });
        QCOMPARE(runValidate(NotionAdapter(*session, uncut, server->origin() + QStringLiteral("/v1")), config()),
                 SyncResult::success());
        QCOMPARE(arrivals.size(), 2);
        const qint64 gap = arrivals[1] - arrivals[0];
        QVERIFY2(gap >= 2'000'000'000LL, qPrintable(QStringLiteral("retried after %1 ms").arg(gap / 1e6)));
    }

    void overlappingSyncsOfOneTitleMakeOnePage()
    {
        // The fake database: a search finds the page once it has been created.
        bool created = false;
        server->on("POST", "/v1/search", [&](const RecordedRequest&) {
            FakeResponse r = jsonBody(
                searchReply(created ? QJsonArray{page("dddd-4444", kDb, {"ORLUNE Memo 2025-03-09"})} : QJsonArray{}));
            r.delayMs = 30;  // the searches of overlapping calls would cross
            return r;
        });
        server->on("POST", "/v1/pages", [&](const RecordedRequest&) {
            created = true;
            return FakeResponse::json(QJsonObject());
        });
        server->onPrefix("PATCH", "/v1/blocks/",
                         [](const RecordedRequest&) { return FakeResponse::json(QJsonObject()); });
        NotionAdapter a = adapter();
        int answered = 0;
        for (int i = 0; i < 3; ++i)
            a.sync({QStringLiteral("memo %1").arg(i), kAt, QUuid::createUuid()}, config(), [&](const SyncResult& r) {
                QCOMPARE(r, SyncResult::success());
                ++answered;
            });
        QTRY_COMPARE_WITH_TIMEOUT(answered, 3, 20000);
        QCOMPARE(server->countTo("/v1/pages"), 1);
        QCOMPARE(server->countTo("/v1/blocks/dddd-4444/children"), 2);
    }

    void replyThatIsNotHttp()
    {
        QTcpServer raw;
        QVERIFY(raw.listen(QHostAddress::LocalHost));
        connect(&raw, &QTcpServer::newConnection, &raw, [&] {
            QTcpSocket* s = raw.nextPendingConnection();
            connect(s, &QTcpSocket::readyRead, s, [s] {
                s->readAll();
                s->write("SSH-2.0-OpenSSH_9.2\r\n\r\n");
                s->disconnectFromHost();
            });
        });
        const QString base = QStringLiteral("http://127.0.0.1:%1/v1").arg(raw.serverPort());
        const SyncResult create = runSync(adapter(base), config(GroupingMode::perNote));
        QVERIFY(!create.isSuccess());
        QCOMPARE(create.error().kind(), SyncError::Kind::networkError);
        const SyncResult lookup = runSync(adapter(base), config(GroupingMode::perDay));
        QCOMPARE(lookup.error().kind(), SyncError::Kind::networkError);
    }

    // A reply without a length is cut off at the cap while it arrives, for the read lookup and
    // the unread page creation alike: the service gets to send little more than the cap, and
    // the process never holds the body.
    void endlessReplyStopsAtTheCap_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("grouping");
        QTest::newRow("lookup, chunked") << int(FloodServer::Mode::chunked) << int(GroupingMode::perDay);
        QTest::newRow("lookup, ended by closing")
            << int(FloodServer::Mode::closeDelimited) << int(GroupingMode::perDay);
        QTest::newRow("page creation, chunked") << int(FloodServer::Mode::chunked) << int(GroupingMode::perNote);
    }
    void endlessReplyStopsAtTheCap()
    {
        QFETCH(int, mode);
        QFETCH(int, grouping);
        constexpr qint64 kFlood = 256LL * 1024 * 1024;
        FloodServer flood(FloodServer::Mode(mode), kFlood);
        flood.setBodyPrefix("{\"results\":[{\"id\":\"");
        QVERIFY(flood.start() != 0);
        PrivateDirtyPeak memory;
        const SyncResult r = runSync(adapter(flood.origin() + "/v1"), config(GroupingMode(grouping)));
        memory.sample();
        QVERIFY(!r.isSuccess());
        QCOMPARE(r.error().kind(), SyncError::Kind::networkError);
        QVERIFY2(r.error().message().contains("larger"), qPrintable(r.error().message()));
        QCOMPARE(flood.requests(), 1);
        QTRY_VERIFY(flood.clientHungUp());
        // The cap, the read buffer and the loopback socket buffers: a few MB, not the flood.
        QVERIFY2(flood.bodyBytesSent() < 16 * 1024 * 1024, qPrintable(QString::number(flood.bodyBytesSent())));
        if (PrivateDirtyPeak::isMeaningful())
            QVERIFY2(memory.peakGrowthKiB() < 16 * 1024, qPrintable(QString::number(memory.peakGrowthKiB())));
    }

    void addressMustProtectTheToken_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("https") << QStringLiteral("https://api.notion.com/v1") << true;
        QTest::newRow("http loopback v4") << QStringLiteral("http://127.0.0.1:9/v1") << true;
        QTest::newRow("http loopback v6") << QStringLiteral("http://[::1]:9/v1") << true;
        QTest::newRow("http localhost") << QStringLiteral("http://localhost:9/v1") << true;
        QTest::newRow("http remote") << QStringLiteral("http://10.255.255.1/v1") << false;
        QTest::newRow("other scheme") << QStringLiteral("ftp://api.notion.com/v1") << false;
        QTest::newRow("not a URL") << QStringLiteral("::") << false;
    }
    void addressMustProtectTheToken()
    {
        QFETCH(QString, base);
        QFETCH(bool, allowed);
        QCOMPARE(!NotionAdapter::baseUrlProblem(base), allowed);
        if (!allowed)
            QCOMPARE(runValidate(adapter(base), config()).error().kind(), SyncError::Kind::networkError);
    }

    void tokenNeverInTheLog()
    {
        std::optional<LogRecorder> recorder(std::in_place);
        server->on("POST", "/v1/pages", FakeResponse::text("nope", 500));
        runSync(adapter(), config(GroupingMode::perNote));
        runValidate(adapter(QStringLiteral("http://10.255.255.1/v1")), config());
        const QStringList messages = recorder->lines();
        recorder.reset();
        for (const QString& m : messages)
            QVERIFY2(!m.contains(kToken), qPrintable(m));
    }
};

QTEST_GUILESS_MAIN(TestNotion)
#include "tst_notion.moc"
