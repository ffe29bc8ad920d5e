#include "ApiTestSupport.h"
#include "FakeHttpServer.h"
#include "FloodServer.h"
#include "TestEnv.h"

#include "account/AuthManager.h"
#include "core/SharedInstance.h"
#include "platform/fake/InMemorySecretStore.h"
#include "platform/fake/RecordingUrlOpener.h"
#include "strings/L.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSignalSpy>

Q_DECLARE_METATYPE(FakeResponse)

namespace {

const QJsonObject kChatReply{{"text", "polished"}, {"usage", QJsonObject{{"input_tokens", 3}, {"output_tokens", 4}}}};
const QJsonObject kProfileReply{
    {"subscription", QJsonObject{{"plan", "pro"}, {"status", "active"}, {"is_lifetime_vip", false}}},
    {"usage", QJsonObject{{"used", 10}, {"limit", 100}, {"reset_at", "2026-01-31T16:00:00Z"}}}};

QJsonObject errorBody(const QString& code, const QString& message)
{
    return {{"error", QJsonObject{{"code", code}, {"message", message}}}};
}

QStringList sortedKeys(const QJsonObject& o)
{
    QStringList k = o.keys();
    k.sort();
    return k;
}

}  // namespace

class TestApiClient : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnv> env;
    std::unique_ptr<FakeHttpServer> server;
    std::unique_ptr<FakeAuth> auth;
    std::unique_ptr<OrluneAPIClient> client;

    ApiResult<QString> polish()
    {
        auto r = awaitResult<QString>([&](auto done) {
            client->polish(PolishRequest{"hello world", "concise", std::nullopt, true, false, "hey"}, done);
        });
        if (!r)
            return OrluneError::networkError("no single result");
        return *r;
    }

    ApiResult<ProfileResponse> profile()
    {
        auto r = awaitResult<ProfileResponse>([&](auto done) { client->fetchProfile(done); });
        if (!r)
            return OrluneError::networkError("no single result");
        return *r;
    }

private Q_SLOTS:
    void init()
    {
        env = std::make_unique<TestEnv>();
        server = std::make_unique<FakeHttpServer>();
        QVERIFY(server->start() != 0);
        auth = std::make_unique<FakeAuth>();
        client = std::make_unique<OrluneAPIClient>(*auth, server->origin() + "/");
        client->setDeviceIdProvider([] { return QStringLiteral("DEVICE-1"); });
        client->setTimeouts(1500, 1000);
    }

    void cleanup()
    {
        client.reset();
        server.reset();
        auth.reset();
        env.reset();
    }

    // Every header value is checked before anything is sent: one that would add a header of its
    // own, or have the request refused for its size, is refused here with a clear error.
    void headerValuesThatCannotBeSentAreRefused_data()
    {
        QTest::addColumn<QString>("deviceId");
        QTest::addColumn<QString>("token");
        QTest::addColumn<int>("language");
        const int en = int(AppLanguage::english);
        const int zh = int(AppLanguage::chinese);
        QTest::newRow("device id with a header of its own") << "DEV-1\r\nX-Injected: yes"
                                                            << "tok-123" << zh;
        QTest::newRow("device id with a line feed") << "DEV-1\nX-Injected: yes"
                                                    << "tok-123" << zh;
        QTest::newRow("device id of a megabyte") << QString(1024 * 1024, u'D') << "tok-123" << zh;
        QTest::newRow("token with a header of its own, English") << "DEVICE-1"
                                                                 << "tok\r\nX-Injected: yes" << en;
        QTest::newRow("token of 64 kB, Chinese") << "DEVICE-1" << QString(64 * 1024, u't') << zh;
        QTest::newRow("token of 64 kB, English") << "DEVICE-1" << QString(64 * 1024, u't') << en;
    }
    void headerValuesThatCannotBeSentAreRefused()
    {
        QFETCH(QString, deviceId);
        QFETCH(QString, token);
        QFETCH(int, language);
        env->localization().setCurrentLanguage(AppLanguage(language));
        client->setDeviceIdProvider([deviceId] { return deviceId; });
        auth->token = token;
        server->on("GET", "/api/v1/user/profile", FakeResponse::json(QJsonObject{}));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Refused to send the header"));
        const ApiResult<ProfileResponse> r = profile();
        QVERIFY(!r.ok());
        QCOMPARE(r.error().kind, OrluneError::Kind::invalidRequest);
        if (token == "tok-123") {
            QVERIFY(r.error().message.contains("cannot be sent"));
        } else {
            // The stored token stays unusable: the card says to sign in again, in the interface's
            // language from end to end.
            QCOMPARE(r.error().message, L::Auth::tokenUnusable());
            QVERIFY(r.error().localizedDescription().contains(L::Auth::tokenUnusable()));
            QVERIFY(L::Auth::tokenUnusable().contains(language == int(AppLanguage::english) ? "sign in again"
                                                                                            : "重新登录"));
            if (language == int(AppLanguage::english))
                QVERIFY2(!r.error().localizedDescription().contains(QRegularExpression("\\p{Han}")),
                         qPrintable(r.error().localizedDescription()));
        }
        QCOMPARE(server->requests().size(), 0);
        QCOMPARE(auth->unauthorizedCalls, 0);
    }

    // A locked keyring is told as such, not as a missing sign-in; nothing is sent.
    void lockedKeyringIsNotASignOut()
    {
        auth->keyringLocked = true;
        const ApiResult<ProfileResponse> r = profile();
        QVERIFY(!r.ok());
        QVERIFY(r.error().isKeyringLocked());
        QCOMPARE(r.error().localizedDescription(), L::Auth::keyringLocked());
        QCOMPARE(server->requests().size(), 0);
        QCOMPARE(auth->unauthorizedCalls, 0);
    }

    void everyEndpointSendsMethodPathHeadersAndBody_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("expectedBody");  // compact JSON, empty for GET

        QTest::newRow("polish, built-in style, triggers off")
            << "polish" << QByteArray("POST") << "/api/v1/llm/chat"
            << QByteArray(
                   R"({"enable_in_sentence":true,"enable_trigger":false,"message":"hello world","mode":"polish","profile":"concise"})");
        QTest::newRow("polish, trigger on sends the trigger word")
            << "polishTrigger" << QByteArray("POST") << "/api/v1/llm/chat"
            << QByteArray(
                   R"({"enable_in_sentence":true,"enable_trigger":true,"message":"hello world","mode":"polish","profile":"concise","trigger_word":"hey"})");
        QTest::newRow("polish, custom style sends profile custom with its prompt")
            << "polishCustom" << QByteArray("POST") << "/api/v1/llm/chat"
            << QByteArray(
                   R"({"custom_prompt":"be brief","enable_in_sentence":true,"enable_trigger":false,"message":"hello world","mode":"polish","profile":"custom"})");
        QTest::newRow("skill, rewrite carries the selection")
            << "skillRewrite" << QByteArray("POST") << "/api/v1/skill/execute"
            << QByteArray(
                   R"({"context":{"selected_text":"sel","type":"rewrite"},"message":"msg","system_prompt":"sys"})");
        QTest::newRow("skill, explain carries the selection")
            << "skillExplain" << QByteArray("POST") << "/api/v1/skill/execute"
            << QByteArray(
                   R"({"context":{"selected_text":"sel","type":"explain"},"message":"msg","system_prompt":"sys"})");
        QTest::newRow("skill, direct output has no selection key")
            << "skillDirect" << QByteArray("POST") << "/api/v1/skill/execute"
            << QByteArray(R"({"context":{"type":"direct_output"},"message":"msg","system_prompt":"sys"})");
        QTest::newRow("skill, own endpoint path on the API origin")
            << "skillEndpoint" << QByteArray("POST") << "/api/v1/skill/custom"
            << QByteArray(R"({"context":{"type":"no_input"},"message":"msg","system_prompt":"sys"})");
        QTest::newRow("usage report") << "report" << QByteArray("POST") << "/api/v1/usage/report"
                                      << QByteArray(R"({"characters":42})");
        QTest::newRow("profile") << "profile" << QByteArray("GET") << "/api/v1/user/profile" << QByteArray();
        QTest::newRow("credentials") << "credentials" << QByteArray("GET") << "/api/v1/asr/credentials" << QByteArray();
    }

    void everyEndpointSendsMethodPathHeadersAndBody()
    {
        QFETCH(QString, call);
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, expectedBody);

        server->on("POST", "/api/v1/llm/chat", FakeResponse::json(kChatReply));
        server->on("POST", "/api/v1/skill/execute", FakeResponse::json(kChatReply));
        server->on("POST", "/api/v1/skill/custom", FakeResponse::json(kChatReply));
        server->on("POST", "/api/v1/usage/report", FakeResponse::json(QJsonObject{{"used", 52}, {"limit", 100}}));
        server->on("GET", "/api/v1/user/profile", FakeResponse::json(kProfileReply));
        server->on("GET", "/api/v1/asr/credentials",
                   FakeResponse::json(QJsonObject{{"app_id", "app"}, {"access_token", "at"}}));

        bool ok = false;
        if (call.startsWith("polish")) {
            auto r = awaitResult<QString>([&](auto done) {
                client->polish(PolishRequest{"hello world", "concise",
                                             call == "polishCustom" ? std::optional<QString>("be brief") : std::nullopt,
                                             true, call == "polishTrigger", "hey"},
                               done);
            });
            ok = r && r->ok() && r->value() == "polished";
        } else if (call.startsWith("skill")) {
            ContextBehavior ctx = call == "skillRewrite"   ? ContextBehavior::rewrite("sel")
                                  : call == "skillExplain" ? ContextBehavior::explain("sel")
                                  : call == "skillDirect"  ? ContextBehavior::directOutput()
                                                           : ContextBehavior::noInput();
            auto r = awaitResult<QString>([&](auto done) {
                client->executeSkill(
                    "sys", "msg", ctx,
                    call == "skillEndpoint" ? std::optional<QString>("/api/v1/skill/custom") : std::nullopt, done);
            });
            ok = r && r->ok() && r->value() == "polished";
        } else if (call == "report") {
            auto r = awaitResult<UsageReportResponse>([&](auto done) { client->reportUsage(42, done); });
            ok = r && r->ok() && r->value().used == 52 && r->value().limit == 100;
        } else if (call == "profile") {
            auto r = awaitResult<ProfileResponse>([&](auto done) { client->fetchProfile(done); });
            ok = r && r->ok() && r->value().subscription.plan == "pro" && r->value().usage.limit == 100;
        } else {
            auto r = awaitResult<ASRCredentialsResponse>([&](auto done) { client->fetchASRCredentials(done); });
            ok = r && r->ok() && r->value().app_id == "app" && r->value().access_token == "at";
        }
        QVERIFY(ok);

        QCOMPARE(server->requests().size(), 1);
        const RecordedRequest& req = server->requests().first();
        QCOMPARE(req.method, method);
        QCOMPARE(req.path, path);
        QCOMPARE(req.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(req.header("X-Device-Id"), QByteArray("DEVICE-1"));
        QCOMPARE(req.header("Authorization"), QByteArray("Bearer tok-123"));
        if (expectedBody.isEmpty()) {
            QVERIFY(req.body.isEmpty());
        } else {
            // Compact, no nulls; key order carries no meaning.
            QVERIFY(!req.body.contains('\n'));
            QVERIFY(!req.body.contains("null"));
            const QJsonObject expected = QJsonDocument::fromJson(expectedBody).object();
            QCOMPARE(sortedKeys(req.json()), sortedKeys(expected));
            QCOMPARE(req.json(), expected);
        }
    }

    void statusMapsToError_data()
    {
        QTest::addColumn<QList<FakeResponse>>("replies");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("requests");

        using K = OrluneError::Kind;
        const auto json = [](const QJsonObject& o, int s) { return FakeResponse::json(o, s); };
        const auto text = [](const QByteArray& b, int s) { return FakeResponse::text(b, s); };

        QTest::newRow("400 with error object")
            << QList<FakeResponse>{json(errorBody("BAD", "bad input"), 400)} << int(K::invalidRequest) << ""
            << "bad input" << 1;
        QTest::newRow("400 without one") << QList<FakeResponse>{text("", 400)} << int(K::invalidRequest) << ""
                                         << "Invalid request" << 1;
        QTest::newRow("401 with error object")
            << QList<FakeResponse>{json(errorBody("AUTH", "token expired"), 401)} << int(K::unauthorized) << ""
            << "token expired" << 1;
        QTest::newRow("401 empty body") << QList<FakeResponse>{text("", 401)} << int(K::unauthorized) << ""
                                        << "Unauthorized" << 1;
        QTest::newRow("429 not JSON") << QList<FakeResponse>{text("slow down", 429)} << int(K::quotaExceeded) << ""
                                      << "Quota exceeded" << 1;
        QTest::newRow("429 with error object")
            << QList<FakeResponse>{json(errorBody("QUOTA", "limit reached"), 429)} << int(K::quotaExceeded) << ""
            << "limit reached" << 1;
        QTest::newRow("500 twice, no body")
            << QList<FakeResponse>{text("", 500), text("", 500)} << int(K::serverError) << "INTERNAL_ERROR"
            << "Server error" << 2;
        QTest::newRow("502 twice, no body")
            << QList<FakeResponse>{text("", 502), text("", 502)} << int(K::serverError) << "UPSTREAM_ERROR"
            << "Server error" << 2;
        QTest::newRow("500 twice, error object on the second")
            << QList<FakeResponse>{text("", 500), json(errorBody("DB", "db down"), 500)} << int(K::serverError) << "DB"
            << "db down" << 2;
        QTest::newRow("502 then 503 with error object")
            << QList<FakeResponse>{text("", 502), json(errorBody("MAINT", "maintenance"), 503)} << int(K::serverError)
            << "MAINT"
            << "maintenance" << 2;
        QTest::newRow("503 is not re-sent")
            << QList<FakeResponse>{text("", 503), json(kChatReply, 200)} << int(K::serverError) << "UNKNOWN_ERROR"
            << "Unknown error (HTTP 503)" << 1;
        QTest::newRow("504 is a time-out, not re-sent")
            << QList<FakeResponse>{text("", 504), json(kChatReply, 200)} << int(K::timeout) << ""
            << "" << 1;
        QTest::newRow("201 is not a success")
            << QList<FakeResponse>{json(kChatReply, 201)} << int(K::serverError) << "UNKNOWN_ERROR"
            << "Unknown error (HTTP 201)" << 1;
        QTest::newRow("403 with error object")
            << QList<FakeResponse>{json(errorBody("FORBIDDEN", "no"), 403)} << int(K::serverError) << "FORBIDDEN"
            << "no" << 1;
        QTest::newRow("404 error body without code uses the fallback")
            << QList<FakeResponse>{json(QJsonObject{{"error", QJsonObject{{"message", "x"}}}}, 404)}
            << int(K::serverError) << "UNKNOWN_ERROR"
            << "Unknown error (HTTP 404)" << 1;
        QTest::newRow("200 without usage does not decode")
            << QList<FakeResponse>{json(QJsonObject{{"text", "t"}}, 200)} << int(K::networkError) << ""
            << "" << 1;
        QTest::newRow("200 not JSON") << QList<FakeResponse>{text("<html>", 200)} << int(K::networkError) << ""
                                      << "" << 1;
    }

    void statusMapsToError()
    {
        QFETCH(QList<FakeResponse>, replies);
        QFETCH(int, kind);
        QFETCH(QString, code);
        QFETCH(QString, message);
        QFETCH(int, requests);

        server->onSequence("POST", "/api/v1/llm/chat", replies);
        const ApiResult<QString> r = polish();
        QVERIFY(!r.ok());
        QCOMPARE(int(r.error().kind), kind);
        if (kind != int(OrluneError::Kind::networkError)) {
            QCOMPARE(r.error().code, code);
            QCOMPARE(r.error().message, message);
        }
        QCOMPARE(server->countTo("/api/v1/llm/chat"), requests);
        const bool was401 = replies.first().status == 401;
        QCOMPARE(auth->unauthorizedCalls, was401 ? 1 : 0);
    }

    void resendOn500Or502GivesSecondReply_data()
    {
        QTest::addColumn<int>("firstStatus");
        QTest::newRow("500") << 500;
        QTest::newRow("502") << 502;
    }

    void resendOn500Or502GivesSecondReply()
    {
        QFETCH(int, firstStatus);
        server->onSequence("POST", "/api/v1/llm/chat",
                           {FakeResponse::text("oops", firstStatus), FakeResponse::json(kChatReply)});
        const ApiResult<QString> r = polish();
        QVERIFY(r.ok());
        QCOMPARE(r.value(), QString("polished"));
        const auto reqs = server->requestsTo("/api/v1/llm/chat");
        QCOMPARE(reqs.size(), 2);
        QCOMPARE(reqs[1].body, reqs[0].body);
        QCOMPARE(reqs[1].header("Authorization"), reqs[0].header("Authorization"));
    }

    void unauthorizedOnResendCallsHandler()
    {
        server->onSequence("GET", "/api/v1/user/profile", {FakeResponse::text("", 500), FakeResponse::text("", 401)});
        const auto r = profile();
        QVERIFY(!r.ok());
        QCOMPARE(r.error().kind, OrluneError::Kind::unauthorized);
        QCOMPARE(auth->unauthorizedCalls, 1);
        QCOMPARE(server->countTo("/api/v1/user/profile"), 2);
    }

    // A server's message is kept as sent; what is shown and logged of it has its control
    // characters escaped, so it cannot forge a log line or drive the terminal.
    void serverWordsEscapedWhereShown_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("description");
        QTest::newRow("400 forging a log line") << 400 << "BAD"
                                                << "bad\n[Auth] ✅ Login successful"
                                                << "Invalid request: bad\\n[Auth] ✅ Login successful";
        QTest::newRow("401 with CR LF") << 401 << "AUTH"
                                        << "expired\r\nretry"
                                        << "Authentication failed: expired\\r\\nretry";
        QTest::newRow("500 code and message with escapes") << 500 << "E\x1b[2J"
                                                           << "down\x1b[31m"
                                                           << "Server error [E\\x1b[2J]: down\\x1b[31m";
    }

    void serverWordsEscapedWhereShown()
    {
        QFETCH(int, status);
        QFETCH(QString, code);
        QFETCH(QString, message);
        QFETCH(QString, description);
        server->onSequence("POST", "/api/v1/llm/chat",
                           {FakeResponse::json(errorBody(code, message), status),
                            FakeResponse::json(errorBody(code, message), status)});
        const ApiResult<QString> r = polish();
        QVERIFY(!r.ok());
        QCOMPARE(r.error().message, message);
        QCOMPARE(r.error().localizedDescription(), description);
    }

    void noTokenSendsNothing_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("description");
        QTest::newRow("Chinese") << int(AppLanguage::chinese) << QString("认证失败: 请先登录");
        QTest::newRow("English") << int(AppLanguage::english) << QString("Authentication failed: Please Sign In");
    }

    void noTokenSendsNothing()
    {
        QFETCH(int, language);
        QFETCH(QString, description);
        env->localization().setCurrentLanguage(AppLanguage(language));
        auth->token.reset();
        server->on("POST", "/api/v1/llm/chat", FakeResponse::json(kChatReply));

        const ApiResult<QString> p = polish();
        QVERIFY(!p.ok());
        QCOMPARE(p.error().kind, OrluneError::Kind::unauthorized);
        QCOMPARE(p.error().localizedDescription(), description);
        const auto r = awaitResult<UsageReportResponse>([&](auto done) { client->reportUsage(3, done); });
        QVERIFY(r && !r->ok() && r->error().kind == OrluneError::Kind::unauthorized);
        const auto c = awaitResult<ASRCredentialsResponse>([&](auto done) { client->fetchASRCredentials(done); });
        QVERIFY(c && !c->ok() && c->error().kind == OrluneError::Kind::unauthorized);
        QCOMPARE(server->requests().size(), 0);
        QCOMPARE(auth->unauthorizedCalls, 0);
    }

    void refusedEndpointOverrideSendsNothing_data()
    {
        QTest::addColumn<QString>("endpoint");
        QTest::newRow("user info turns the origin into another host") << "@127.0.0.2/api/v1/skill/execute";
        QTest::newRow("another port") << ":1/api/v1/skill/execute";
        QTest::newRow("host suffix") << ".evil.example/api";
        QTest::newRow("whole other URL") << "http://127.0.0.2/x";
    }

    void refusedEndpointOverrideSendsNothing()
    {
        QFETCH(QString, endpoint);
        server->onPrefix("POST", "/", [](const RecordedRequest&) { return FakeResponse::json(kChatReply); });
        const auto r = awaitResult<QString>(
            [&](auto done) { client->executeSkill("sys", "msg", ContextBehavior::noInput(), endpoint, done); });
        QVERIFY(r);
        QVERIFY(!r->ok());
        QCOMPARE(r->error().kind, OrluneError::Kind::invalidRequest);
        QCOMPARE(server->requests().size(), 0);
    }

    void redirectToAnotherHostDoesNotCarryToken()
    {
        FakeHttpServer other;
        QVERIFY(other.start() != 0);
        other.on("GET", "/steal", FakeResponse::json(kProfileReply));
        FakeResponse redirect = FakeResponse::text("", 302);
        redirect.headers.append({"Location", (other.origin() + "/steal").toUtf8()});
        server->on("GET", "/api/v1/user/profile", redirect);

        const auto r = profile();
        QVERIFY(!r.ok());
        QCOMPARE(other.requests().size(), 0);
        QCOMPARE(server->countTo("/api/v1/user/profile"), 1);
    }

    void redirectOnSameOriginIsFollowedWithToken()
    {
        FakeResponse redirect = FakeResponse::text("", 307);
        redirect.headers.append({"Location", (server->origin() + "/moved").toUtf8()});
        server->on("GET", "/api/v1/user/profile", redirect);
        server->on("GET", "/moved", FakeResponse::json(kProfileReply));
        const auto r = profile();
        QVERIFY(r.ok());
        QCOMPARE(server->requestsTo("/moved").first().header("Authorization"), QByteArray("Bearer tok-123"));
    }

    void requestThatGetsNoAnswerTimesOutWithoutResend()
    {
        FakeResponse silent;
        silent.noAnswer = true;
        server->on("GET", "/api/v1/user/profile", silent);
        const auto r = profile();
        QVERIFY(!r.ok());
        QCOMPARE(r.error().kind, OrluneError::Kind::timeout);
        QCOMPARE(r.error().localizedDescription(), QString("Request timed out"));
        QCOMPARE(server->countTo("/api/v1/user/profile"), 1);
    }

    // The time-out is how long a reply may go silent, not a deadline for all of it.
    void timeOutIsInactivity_data()
    {
        QTest::addColumn<bool>("stall");
        QTest::addColumn<bool>("ok");
        QTest::newRow("slow but live reply, longer than the time-out") << false << true;
        QTest::newRow("head, then nothing") << true << false;
    }
    void timeOutIsInactivity()
    {
        QFETCH(bool, stall);
        QFETCH(bool, ok);
        FakeResponse reply = FakeResponse::json(kProfileReply);
        if (stall) {
            reply.stallAfterHead = true;
        } else {
            // A piece every 50 ms, the whole reply in about one and a half time-outs.
            reply.trickleMs = 50;
            const int ticks = 3 * client->profileTimeoutMs() / 2 / reply.trickleMs;
            reply.trickleBytes = int(reply.body.size()) / ticks + 1;
        }
        server->on("GET", "/api/v1/user/profile", reply);
        QElapsedTimer clock;
        clock.start();
        const auto r = profile();
        QCOMPARE(r.ok(), ok);
        if (ok) {
            QVERIFY(clock.elapsed() > client->profileTimeoutMs());
        } else {
            QCOMPARE(r.error().kind, OrluneError::Kind::timeout);
        }
        QCOMPARE(server->countTo("/api/v1/user/profile"), 1);
    }

    // A reply that keeps trickling in is never silent for a whole time-out; the exchange as a
    // whole still ends at its deadline (twice the time-out), with a time-out error.
    void tricklingReplyEndsAtTheDeadline()
    {
        QJsonObject long_ = kChatReply;
        long_["text"] = QString(150, QLatin1Char('x'));
        FakeResponse reply = FakeResponse::json(long_);
        reply.trickleMs = 40;  // about six seconds for the whole body, never 1.5 s silent
        reply.trickleBytes = 1;
        server->on("POST", "/api/v1/llm/chat", reply);
        const auto r = polish();
        QVERIFY(!r.ok());
        QCOMPARE(r.error().kind, OrluneError::Kind::timeout);
        QCOMPARE(server->countTo("/api/v1/llm/chat"), 1);
    }

    // A reply body larger than any answer a dictation can produce is an error, whether its length
    // is announced or not; one just under the cap is read.
    void replySizeIsCapped_data()
    {
        QTest::addColumn<qint64>("textBytes");
        QTest::addColumn<bool>("announced");
        QTest::addColumn<bool>("ok");
        QTest::newRow("announced, over the cap") << OrluneAPIClient::kMaxReplyBytes + 1 << true << false;
        QTest::newRow("not announced, over the cap") << 4 * OrluneAPIClient::kMaxReplyBytes << false << false;
        QTest::newRow("just under the cap") << OrluneAPIClient::kMaxReplyBytes - 1024 << false << true;
    }
    void replySizeIsCapped()
    {
        QFETCH(qint64, textBytes);
        QFETCH(bool, announced);
        QFETCH(bool, ok);
        QJsonObject big = kChatReply;
        big["text"] = QString(textBytes, QLatin1Char('y'));
        FakeResponse reply = FakeResponse::json(big);
        if (!announced) {
            reply.unannouncedLength = true;
            reply.trickleMs = 1;
            reply.trickleBytes = 64 * 1024;
        }
        server->on("POST", "/api/v1/llm/chat", reply);
        const auto r = polish();
        QCOMPARE(r.ok(), ok);
        if (ok) {
            QCOMPARE(r.value().size(), textBytes);
        } else {
            QCOMPARE(r.error().kind, OrluneError::Kind::networkError);
            QVERIFY2(r.error().message.contains("larger"), qPrintable(r.error().message));
        }
        QCOMPARE(server->countTo("/api/v1/llm/chat"), 1);
    }

    // A reply without a length is cut off at the cap while it arrives: the server gets to send
    // little more than the cap, and the process never holds the body.
    void endlessReplyStopsAtTheCap_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("chunked") << int(FloodServer::Mode::chunked);
        QTest::newRow("ended by closing") << int(FloodServer::Mode::closeDelimited);
    }
    void endlessReplyStopsAtTheCap()
    {
        QFETCH(int, mode);
        constexpr qint64 kFlood = 256LL * 1024 * 1024;
        FloodServer flood(FloodServer::Mode(mode), kFlood);
        flood.setBodyPrefix("{\"text\":\"");
        QVERIFY(flood.start() != 0);
        OrluneAPIClient c(*auth, flood.origin());
        c.setTimeouts(20000, 20000);
        PrivateDirtyPeak memory;
        const auto r = awaitResult<QString>(
            [&](auto done) {
                c.polish(PolishRequest{"hello", "concise", std::nullopt, true, false, "hey"}, done);
            },
            30000);
        memory.sample();
        QVERIFY(r.has_value());
        QVERIFY(!r->ok());
        QCOMPARE(r->error().kind, OrluneError::Kind::networkError);
        QVERIFY2(r->error().message.contains("larger"), qPrintable(r->error().message));
        QCOMPARE(flood.requests(), 1);
        QTRY_VERIFY(flood.clientHungUp());
        // The cap, the read buffer and the loopback socket buffers: a few MB, not the flood.
        QVERIFY2(flood.bodyBytesSent() < 16 * 1024 * 1024, qPrintable(QString::number(flood.bodyBytesSent())));
        if (PrivateDirtyPeak::isMeaningful())
            QVERIFY2(memory.peakGrowthKiB() < 16 * 1024, qPrintable(QString::number(memory.peakGrowthKiB())));
    }

    void unreachableServerIsNetworkError_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("Chinese") << int(AppLanguage::chinese) << QString("网络错误: ");
        QTest::newRow("English") << int(AppLanguage::english) << QString("Network error: ");
    }
    void unreachableServerIsNetworkError()
    {
        QFETCH(int, language);
        QFETCH(QString, prefix);
        env->localization().setCurrentLanguage(AppLanguage(language));
        const QString origin = server->origin();
        server.reset();  // nothing listens there any more
        OrluneAPIClient c(*auth, origin);
        const auto r = awaitResult<ProfileResponse>([&](auto done) { c.fetchProfile(done); });
        QVERIFY(r && !r->ok());
        QCOMPARE(r->error().kind, OrluneError::Kind::networkError);
        QVERIFY2(r->error().localizedDescription().startsWith(prefix), qPrintable(r->error().localizedDescription()));
    }

    void unconfiguredOriginSendsNothing()
    {
        OrluneAPIClient c(*auth, QString());
        const auto r = awaitResult<ProfileResponse>([&](auto done) { c.fetchProfile(done); });
        QVERIFY(r && !r->ok());
        QCOMPARE(r->error().kind, OrluneError::Kind::networkError);
        QCOMPARE(server->requests().size(), 0);
    }

    void droppedReceiverGetsNoCallback()
    {
        FakeResponse slow = FakeResponse::json(kProfileReply);
        slow.delayMs = 200;
        server->on("GET", "/api/v1/user/profile", slow);
        auto receiver = std::make_unique<QObject>();
        bool called = false;
        client->fetchProfile([&](const ApiResult<ProfileResponse>&) { called = true; }, receiver.get());
        receiver.reset();
        QTRY_COMPARE(server->countTo("/api/v1/user/profile"), 1);
        // Let the delayed reply arrive; the callback must stay silent.
        bool replied = false;
        FakeHttpServer* s = server.get();
        QTimer::singleShot(300, s, [&] { replied = true; });
        QTRY_VERIFY(replied);
        QVERIFY(!called);
    }

    void storedTokenThatIsNoHeaderValueIsNeverSent()
    {
        InMemorySecretStore store;
        RecordingUrlOpener opener;
        store.write("com.brevane.orlune", "clerk_jwt", "abc\r\nX-Evil: 1");
        {
            AuthManager manager(store, opener);
            QVERIFY(!manager.isLoggedIn());
            OrluneAPIClient c(manager, server->origin());
            server->on("GET", "/api/v1/user/profile", FakeResponse::json(kProfileReply));
            const auto r = awaitResult<ProfileResponse>([&](auto done) { c.fetchProfile(done); });
            QVERIFY(r && !r->ok());
            QCOMPARE(r->error().kind, OrluneError::Kind::unauthorized);
            QCOMPARE(server->requests().size(), 0);
        }
    }

    // The token is read anew for the request without waiting on the keychain: the call returns
    // with the read still unanswered (a slow Secret Service), and the request leaves with the
    // token once the answer is there.
    void requestWaitsForTheKeychainWithoutBlocking()
    {
        InMemorySecretStore store;
        RecordingUrlOpener opener;
        store.write("com.brevane.orlune", "clerk_jwt", "slow-token");
        {
            // Not read yet: a token once read is not read again.
            AuthManager manager(store, opener, AuthManager::Restore::whenAsked);
            OrluneAPIClient c(manager, server->origin());
            server->on("GET", "/api/v1/user/profile", FakeResponse::json(kProfileReply));
            store.holdReadsLater(true);
            std::optional<ApiResult<ProfileResponse>> result;
            c.fetchProfile([&](const ApiResult<ProfileResponse>& r) { result = r; });
            QCOMPARE(store.heldReads(), 1);
            QCoreApplication::processEvents();
            QVERIFY(!result);
            QCOMPARE(server->requests().size(), 0);
            store.answerHeldReads();
            QTRY_VERIFY(result);
            QVERIFY(result->ok());
            QCOMPARE(server->requests().size(), 1);
            QCOMPARE(server->requests().first().header("Authorization"), QByteArray("Bearer slow-token"));
            QVERIFY(manager.isLoggedIn());
        }
    }

    // A keyring that has not answered in time and answers later (its unlock dialog up at login):
    // the request waiting on it ends once, as with a locked keyring, the late answer touches
    // nothing of it, and the next request goes with the token that answer brought.
    void keyringThatAnswersLateEndsTheRequestOnce()
    {
        InMemorySecretStore store;
        RecordingUrlOpener opener;
        store.write("com.brevane.orlune", "clerk_jwt", "late-token");
        {
            AuthManager manager(store, opener, AuthManager::Restore::whenAsked);
            OrluneAPIClient c(manager, server->origin());
            server->on("GET", "/api/v1/user/profile", FakeResponse::json(kProfileReply));
            store.holdReadsLater(true);
            int calls = 0;
            std::optional<ApiResult<ProfileResponse>> result;
            c.fetchProfile([&](const ApiResult<ProfileResponse>& r) {
                ++calls;
                result = r;
            });
            QCOMPARE(store.heldReads(), 1);
            store.sayHeldReadsAnswerLater();
            QTRY_VERIFY(result);
            QVERIFY(!result->ok());
            QVERIFY(result->error().isKeyringLocked());
            store.answerHeldReads();
            QCoreApplication::processEvents();
            QCOMPARE(calls, 1);
            QCOMPARE(server->requests().size(), 0);

            store.holdReadsLater(false);
            const auto next = awaitResult<ProfileResponse>([&](auto done) { c.fetchProfile(done); });
            QVERIFY(next && next->ok());
            // Only the next request left: the late answer sent nothing of its own.
            QCOMPARE(server->requests().size(), 1);
            QCOMPARE(server->requests().first().header("Authorization"), QByteArray("Bearer late-token"));
            QCOMPARE(calls, 1);
            // Read once: the late answer was kept.
            QCOMPARE(store.readCount(), 1);
        }
    }

    void unauthorizedSignsOutRealAuthManager()
    {
        InMemorySecretStore store;
        RecordingUrlOpener opener;
        store.write("com.brevane.orlune", "clerk_jwt", "old-token");
        {
            AuthManager manager(store, opener);
            manager.setSessionExpiredPrompt([] { return false; });
            QVERIFY(manager.isLoggedIn());
            OrluneAPIClient c(manager, server->origin());
            QSignalSpy logout(&manager, &AuthManager::userDidLogout);
            server->on("POST", "/api/v1/usage/report", FakeResponse::json(errorBody("AUTH", "expired"), 401));
            const auto r = awaitResult<UsageReportResponse>([&](auto done) { c.reportUsage(5, done); });
            QVERIFY(r && !r->ok());
            QCOMPARE(r->error().kind, OrluneError::Kind::unauthorized);
            QCOMPARE(r->error().message, QString("expired"));
            QVERIFY(!manager.isLoggedIn());
            QCOMPARE(logout.count(), 1);
            QVERIFY(!store.contains("com.brevane.orlune", "clerk_jwt"));
            QCOMPARE(server->requests().first().header("Authorization"), QByteArray("Bearer old-token"));
            // The next call finds no token and sends nothing.
            const auto again = awaitResult<UsageReportResponse>([&](auto done) { c.reportUsage(5, done); });
            QVERIFY(again && !again->ok());
            QCOMPARE(server->requests().size(), 1);
        }
    }
};

QTEST_GUILESS_MAIN(TestApiClient)
#include "tst_api_client.moc"
