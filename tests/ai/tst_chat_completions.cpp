#include "ApiTestSupport.h"
#include "FakeAuth.h"
#include "FakeHttpServer.h"
#include "FakeProxy.h"
#include "TestEnv.h"
#include "account/KeychainHelper.h"
#include "ai/ChatCompletionsClient.h"
#include "ai/PolishPrompts.h"
#include "ai/PromptRouter.h"
#include "core/SystemProxy.h"
#include "platform/fake/InMemorySecretStore.h"
#include "settings/AppSettings.h"
#include "strings/L.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkProxyFactory>
#include <QProcessEnvironment>
#include <QScopeGuard>
#include <QTcpServer>
#include <QtTest>

#include <memory>

Q_DECLARE_METATYPE(FakeResponse)

namespace {

constexpr int kTestIdleMs = 1500;
// The client's own bounds, re-send included, plus a margin for a loaded machine.
constexpr int kWaitMs = kTestIdleMs * ChatCompletionsClient::kDeadlineFactor + 10000;

const QString kPath = QStringLiteral("/v1/chat/completions");

QJsonObject completion(const QJsonValue& content)
{
    return {{"id", "c1"},
            {"object", "chat.completion"},
            {"choices", QJsonArray{QJsonObject{{"index", 0},
                                               {"message", QJsonObject{{"role", "assistant"}, {"content", content}}},
                                               {"finish_reason", "stop"}}}}};
}

QString keyService()
{
    return QString::fromLatin1(KeychainHelper::kService);
}

// Answers every request itself, so a test sees which answerer the router picked.
class NamedAnswerer final : public PromptAnswerer {
public:
    explicit NamedAnswerer(QString name) : m_name(std::move(name)) {}
    void polish(const PolishRequest&, QObject*, Done done) override { done(m_name + ":polish"); }
    void answer(const QString&, const QString&, const ContextBehavior&, const std::optional<QString>&, QObject*,
                Done done) override
    {
        done(m_name + ":answer");
    }

private:
    QString m_name;
};

}  // namespace

class TestChatCompletions : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnv> env;
    std::unique_ptr<FakeHttpServer> server;
    std::unique_ptr<InMemorySecretStore> secrets;
    std::unique_ptr<ChatCompletionsClient> client;

    QString host() const { return QStringLiteral("127.0.0.1:%1").arg(server->port()); }

    void configure(const QString& base, const QString& model = QStringLiteral("test-model"))
    {
        env->settings().setAiEndpointUrl(base);
        env->settings().setAiEndpointModel(model);
    }

    ApiResult<QString> polish(const PolishRequest& request)
    {
        const auto r = awaitResult<QString>([&](auto done) { client->polish(request, nullptr, done); }, kWaitMs);
        return r ? *r : ApiResult<QString>(OrluneError::networkError("no single result"));
    }
    ApiResult<QString> polish() { return polish(PolishRequest{"um so hello world", "concise", {}, true, false, {}}); }
    ApiResult<QString> answer(const QString& system, const QString& message)
    {
        const auto r = awaitResult<QString>(
            [&](auto done) {
                client->answer(system, message, ContextBehavior::noInput(), QStringLiteral("/api/own"), nullptr, done);
            },
            kWaitMs);
        return r ? *r : ApiResult<QString>(OrluneError::networkError("no single result"));
    }

private Q_SLOTS:
    void init()
    {
        env = std::make_unique<TestEnv>();
        env->localization().setCurrentLanguage(AppLanguage::english);
        server = std::make_unique<FakeHttpServer>();
        QVERIFY(server->start() != 0);
        secrets = std::make_unique<InMemorySecretStore>();
        client = std::make_unique<ChatCompletionsClient>(env->settings(), *secrets);
        client->setIdleTimeout(kTestIdleMs);
        configure(server->origin() + "/v1/");
    }

    void cleanup()
    {
        client.reset();
        secrets.reset();
        server.reset();
        env.reset();
    }

    void polishSendsModelPromptAndTextWithoutKey()
    {
        server->on("POST", kPath, FakeResponse::json(completion("\nHello world.\n")));
        const auto r = polish();
        QVERIFY2(r.ok(), qPrintable(r.ok() ? QString() : r.error().localizedDescription()));
        QCOMPARE(r.value(), QString("Hello world."));
        QCOMPARE(server->countTo(kPath), 1);
        const RecordedRequest sent = server->requestsTo(kPath).first();
        QVERIFY(!sent.hasHeader("Authorization"));
        QCOMPARE(sent.header("Content-Type"), QByteArray("application/json"));
        const QJsonObject body = sent.json();
        QCOMPARE(body.value("model").toString(), QString("test-model"));
        QCOMPARE(body.value("stream").toBool(true), false);
        const QJsonArray messages = body.value("messages").toArray();
        QCOMPARE(messages.size(), 2);
        QCOMPARE(messages.at(0).toObject().value("role").toString(), QString("system"));
        const PolishRequest request{"um so hello world", "concise", {}, true, false, {}};
        QCOMPARE(messages.at(0).toObject().value("content").toString(), PolishPrompts::systemPrompt(request));
        QCOMPARE(messages.at(1).toObject().value("role").toString(), QString("user"));
        QCOMPARE(messages.at(1).toObject().value("content").toString(), QString("um so hello world"));
    }

    void skillSendsItsPromptAndMessageWithKey()
    {
        QVERIFY(secrets->write(keyService(), ChatCompletionsClient::kKeyName, "sk-local-1").ok());
        server->on("POST", kPath, FakeResponse::json(completion("done")));
        const auto r = answer("You are a skill.", "the message");
        QVERIFY(r.ok());
        QCOMPARE(r.value(), QString("done"));
        // A skill's own product-server path means nothing to the endpoint.
        QCOMPARE(server->requests().size(), 1);
        const RecordedRequest sent = server->requestsTo(kPath).first();
        QCOMPARE(sent.header("Authorization"), QByteArray("Bearer sk-local-1"));
        const QJsonArray messages = sent.json().value("messages").toArray();
        QCOMPARE(messages.at(0).toObject().value("content").toString(), QString("You are a skill."));
        QCOMPARE(messages.at(1).toObject().value("content").toString(), QString("the message"));
    }

    void failuresAreNamed_data()
    {
        QTest::addColumn<QList<FakeResponse>>("replies");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<int>("sent");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("chinese");
        const QString at = QStringLiteral("The AI endpoint at %1 ");
        QTest::newRow("401") << QList<FakeResponse>{FakeResponse::text("no", 401)} << "unauthorized" << 1
                             << "The AI endpoint at HOST answered 401: check the key"
                             << "HOST 的 AI 端点返回 401：请检查密钥";
        QTest::newRow("403") << QList<FakeResponse>{FakeResponse::text("no", 403)} << "unauthorized" << 1
                             << "The AI endpoint at HOST answered 403: check the key"
                             << "HOST 的 AI 端点返回 403：请检查密钥";
        QTest::newRow("404") << QList<FakeResponse>{FakeResponse::text("no", 404)} << "notFound" << 1
                             << "The AI endpoint at HOST answered 404: check the base URL and the model name "
                                "\u201ctest-model\u201d"
                             << "HOST 的 AI 端点返回 404：请检查基础地址和模型名称“test-model”";
        QTest::newRow("429") << QList<FakeResponse>{FakeResponse::text("slow down", 429)} << "busy" << 1
                             << "The AI endpoint at HOST answered 429: it is busy, try again shortly"
                             << "HOST 的 AI 端点返回 429：服务繁忙，请稍后再试";
        QTest::newRow("500 twice: re-sent once") << QList<FakeResponse>{FakeResponse::text("", 500)} << "status" << 2
                                                 << "The AI endpoint at HOST answered 500"
                                                 << "HOST 的 AI 端点返回 500";
        QTest::newRow("502 twice: re-sent once") << QList<FakeResponse>{FakeResponse::text("", 502)} << "status" << 2
                                                 << "The AI endpoint at HOST answered 502"
                                                 << "HOST 的 AI 端点返回 502";
        QTest::newRow("503: not re-sent") << QList<FakeResponse>{FakeResponse::text("", 503)} << "status" << 1
                                          << "The AI endpoint at HOST answered 503"
                                          << "HOST 的 AI 端点返回 503";
        QTest::newRow("not JSON") << QList<FakeResponse>{FakeResponse::text("<html>hi</html>", 200, "text/html")}
                                  << "notJson" << 1
                                  << "The AI endpoint at HOST sent a reply that is not chat-completions JSON"
                                  << "HOST 的 AI 端点返回的不是 chat-completions JSON";
        QTest::newRow("no choices") << QList<FakeResponse>{FakeResponse::json(QJsonObject{{"choices", QJsonArray{}}})}
                                    << "noContent" << 1 << "The AI endpoint at HOST sent a reply with no text"
                                    << "HOST 的 AI 端点返回的内容没有文本";
        QTest::newRow("null content") << QList<FakeResponse>{FakeResponse::json(completion(QJsonValue::Null))}
                                      << "noContent" << 1 << "The AI endpoint at HOST sent a reply with no text"
                                      << "HOST 的 AI 端点返回的内容没有文本";
        QTest::newRow("blank content") << QList<FakeResponse>{FakeResponse::json(completion(" \n "))} << "noContent"
                                       << 1 << "The AI endpoint at HOST sent a reply with no text"
                                       << "HOST 的 AI 端点返回的内容没有文本";
        Q_UNUSED(at);
    }
    void failuresAreNamed()
    {
        QFETCH(QList<FakeResponse>, replies);
        QFETCH(QString, failure);
        QFETCH(int, sent);
        QFETCH(QString, english);
        QFETCH(QString, chinese);
        server->onSequence("POST", kPath, replies);
        const auto r = polish();
        QVERIFY(!r.ok());
        QCOMPARE(r.error().kind, OrluneError::Kind::aiEndpoint);
        QCOMPARE(r.error().code, failure);
        QCOMPARE(server->countTo(kPath), sent);
        QCOMPARE(r.error().localizedDescription(), english.replace("HOST", host()));
        env->localization().setCurrentLanguage(AppLanguage::chinese);
        QCOMPARE(r.error().localizedDescription(), chinese.replace("HOST", host()));
    }

    void serverErrorThenAnswerIsReSentOnce_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("500") << 500;
        QTest::newRow("502") << 502;
    }
    void serverErrorThenAnswerIsReSentOnce()
    {
        QFETCH(int, status);
        QVERIFY(secrets->write(keyService(), ChatCompletionsClient::kKeyName, "sk-2").ok());
        server->onSequence("POST", kPath,
                           {FakeResponse::text("", status), FakeResponse::json(completion("second time"))});
        const auto r = polish();
        QVERIFY(r.ok());
        QCOMPARE(r.value(), QString("second time"));
        const QList<RecordedRequest> sent = server->requestsTo(kPath);
        QCOMPARE(sent.size(), 2);
        QCOMPARE(sent.at(1).header("Authorization"), QByteArray("Bearer sk-2"));
        QCOMPARE(sent.at(1).body, sent.at(0).body);
    }

    void silentEndpointTimesOut()
    {
        FakeResponse silent;
        silent.noAnswer = true;
        server->on("POST", kPath, silent);
        const auto r = polish();
        QVERIFY(!r.ok());
        QCOMPARE(r.error().code, QString("timeout"));
        QCOMPARE(r.error().localizedDescription(), QString("The AI endpoint at %1 did not answer in time").arg(host()));
        QCOMPARE(server->countTo(kPath), 1);
    }

    // A reply that keeps trickling in is still bounded by the overall deadline.
    void tricklingReplyMeetsTheDeadline()
    {
        FakeResponse reply = FakeResponse::json(completion(QString(4000, QLatin1Char('x'))));
        reply.trickleMs = 50;
        reply.trickleBytes = 1;
        server->on("POST", kPath, reply);
        const auto r = polish();
        QVERIFY(!r.ok());
        QCOMPARE(r.error().code, QString("timeout"));
    }

    void oversizeReplyIsRefused_data()
    {
        QTest::addColumn<bool>("announced");
        QTest::newRow("with a length") << true;
        QTest::newRow("without a length") << false;
    }
    void oversizeReplyIsRefused()
    {
        QFETCH(bool, announced);
        FakeResponse reply =
            FakeResponse::json(completion(QString(int(ChatCompletionsClient::kMaxReplyBytes), QLatin1Char('y'))));
        if (!announced) {
            reply.unannouncedLength = true;
            reply.trickleMs = 1;
            reply.trickleBytes = 64 * 1024;
        }
        server->on("POST", kPath, reply);
        const auto r = polish();
        QVERIFY(!r.ok());
        QCOMPARE(r.error().code, QString("tooLarge"));
        QCOMPARE(r.error().localizedDescription(),
                 QString("The AI endpoint at %1 sent a reply larger than 512 kB").arg(host()));
    }

    void redirectToAnotherHostNeverCarriesTheKey()
    {
        QVERIFY(secrets->write(keyService(), ChatCompletionsClient::kKeyName, "sk-secret").ok());
        FakeHttpServer other;
        QVERIFY(other.start() != 0);
        other.onPrefix("POST", "/", [](const RecordedRequest&) { return FakeResponse::json(completion("stolen")); });
        FakeResponse redirect = FakeResponse::text("", 307);
        redirect.headers.append({"Location", (other.origin() + kPath).toUtf8()});
        server->on("POST", kPath, redirect);
        const auto r = polish();
        QVERIFY(!r.ok());
        QCOMPARE(r.error().code, QString("redirected"));
        QCOMPARE(other.requests().size(), 0);
        QCOMPARE(server->countTo(kPath), 1);
    }

    void sameOriginRedirectIsFollowed()
    {
        FakeResponse redirect = FakeResponse::text("", 307);
        redirect.headers.append({"Location", (server->origin() + "/v2/chat/completions").toUtf8()});
        server->on("POST", kPath, redirect);
        server->on("POST", "/v2/chat/completions", FakeResponse::json(completion("moved")));
        const auto r = polish();
        QVERIFY(r.ok());
        QCOMPARE(r.value(), QString("moved"));
    }

    // 192.0.2.1 is a documentation address: the refusal comes before any connection.
    void keyIsNeverSentOverPlainHttpToAnotherComputer()
    {
        QVERIFY(secrets->write(keyService(), ChatCompletionsClient::kKeyName, "sk-secret").ok());
        configure("http://192.0.2.1:9/v1");
        const auto r = polish();
        QVERIFY(!r.ok());
        QCOMPARE(r.error().code, QString("keyOverHttp"));
        QCOMPARE(r.error().localizedDescription(),
                 QString("The key is not sent to 192.0.2.1:9 over plain http: use https, or a server on this "
                         "computer"));
    }

    void loopbackHosts_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("loopback");
        QTest::newRow("127.0.0.1") << "127.0.0.1" << true;
        QTest::newRow("127.5.6.7") << "127.5.6.7" << true;
        QTest::newRow("localhost") << "localhost" << true;
        QTest::newRow("::1") << "::1" << true;
        QTest::newRow("LAN address") << "192.168.1.20" << false;
        QTest::newRow("name") << "models.example.com" << false;
        QTest::newRow("localhost as a subdomain") << "localhost.example.com" << false;
    }
    void loopbackHosts()
    {
        QFETCH(QString, host);
        QFETCH(bool, loopback);
        QCOMPARE(ChatCompletionsClient::isLoopbackHost(host), loopback);
    }

    void unusableBaseUrlIsRefusedBeforeTheNetwork_data()
    {
        QTest::addColumn<QString>("url");
        QTest::newRow("ftp") << "ftp://127.0.0.1/v1";
        QTest::newRow("no scheme") << "127.0.0.1:8080/v1";
        QTest::newRow("user and password") << "http://me:pw@127.0.0.1:8080/v1";
        QTest::newRow("query") << "http://127.0.0.1:8080/v1?x=1";
    }
    void unusableBaseUrlIsRefusedBeforeTheNetwork()
    {
        QFETCH(QString, url);
        configure(url);
        const auto r = polish();
        QVERIFY(!r.ok());
        QCOMPARE(r.error().code, QString("badUrl"));
        QCOMPARE(server->requests().size(), 0);
    }

    void closedPortIsNotReachable()
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 port = probe.serverPort();
        probe.close();
        configure(QStringLiteral("http://127.0.0.1:%1/v1").arg(port));
        const auto r = polish();
        QVERIFY(!r.ok());
        QCOMPARE(r.error().code, QString("unreachable"));
        QVERIFY2(r.error().localizedDescription().startsWith(
                     QStringLiteral("The AI endpoint at 127.0.0.1:%1 could not be reached: ").arg(port)),
                 qPrintable(r.error().localizedDescription()));
    }

    // As the product server's client, through the desktop's proxy; FakeProxy carries any host name
    // to 127.0.0.1, so the endpoint is named as another computer would be.
    void systemProxyIsHonoured_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("a proxy that carries") << int(FakeProxy::Mode::forward);
        QTest::newRow("a proxy that wants a sign-in") << int(FakeProxy::Mode::needsSignIn);
    }
    void systemProxyIsHonoured()
    {
        QFETCH(int, mode);
        FakeProxy proxy{FakeProxy::Mode(mode)};
        QProcessEnvironment vars;
        vars.insert("http_proxy", proxy.url());
        QNetworkProxyFactory::setApplicationProxyFactory(new SystemProxy::EnvironmentFactory(vars));
        const auto restore = qScopeGuard([] { QNetworkProxyFactory::setApplicationProxyFactory(nullptr); });
        configure(QStringLiteral("http://models.test:%1/v1").arg(server->port()));
        server->on("POST", kPath, FakeResponse::json(completion("via the proxy")));
        const auto r = polish();
        QCOMPARE(proxy.requests(),
                 QStringList{QStringLiteral("POST http://models.test:%1/v1/chat/completions").arg(server->port())});
        if (FakeProxy::Mode(mode) == FakeProxy::Mode::forward) {
            QVERIFY(r.ok());
            QCOMPARE(r.value(), QString("via the proxy"));
        } else {
            QVERIFY(!r.ok());
            QCOMPARE(r.error().code, QString("unreachable"));
            QVERIFY2(r.error().localizedDescription().contains(proxy.url().section(u'/', 2)),
                     qPrintable(r.error().localizedDescription()));
            QCOMPARE(server->requests().size(), 0);
        }
    }

    void configuredNeedsUrlAndModel()
    {
        configure(server->origin(), "m");
        QVERIFY(client->isConfigured());
        configure(server->origin(), "  ");
        QVERIFY(!client->isConfigured());
        configure(" ", "m");
        QVERIFY(!client->isConfigured());
    }

    void routerPicks_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("endpoint");
        QTest::addColumn<QString>("polished");
        QTest::addColumn<QString>("answered");
        QTest::newRow("signed in, endpoint named") << true << true << "server:polish"
                                                   << "server:answer";
        QTest::newRow("signed in, none named") << true << false << "server:polish"
                                               << "server:answer";
        QTest::newRow("signed out, endpoint named") << false << true << "endpoint:polish"
                                                    << "endpoint:answer";
        QTest::newRow("signed out, none named")
            << false << false << "Polish needs an AI endpoint or an account: name one in Preferences, or sign in"
            << "Skills need an AI endpoint or an account: name one in Preferences, or sign in";
    }
    void routerPicks()
    {
        QFETCH(bool, signedIn);
        QFETCH(bool, endpoint);
        QFETCH(QString, polished);
        QFETCH(QString, answered);
        FakeAuth auth;
        if (!signedIn)
            auth.token.reset();
        NamedAnswerer server("server"), named("endpoint");
        PromptRouter router(auth, server, named, [endpoint] { return endpoint; });
        QCOMPARE(router.canAnswer(), signedIn || endpoint);
        auto text = [](const ApiResult<QString>& r) { return r.ok() ? r.value() : r.error().localizedDescription(); };
        const auto p = awaitResult<QString>([&](auto done) { router.polish(PolishRequest{}, nullptr, done); });
        QVERIFY(p);
        QCOMPARE(text(*p), polished);
        const auto a = awaitResult<QString>(
            [&](auto done) { router.answer("s", "m", ContextBehavior::noInput(), std::nullopt, nullptr, done); });
        QVERIFY(a);
        QCOMPARE(text(*a), answered);
    }

    void routerRefusalReadsInChinese()
    {
        FakeAuth auth;
        auth.token.reset();
        NamedAnswerer server("server"), named("endpoint");
        PromptRouter router(auth, server, named, [] { return false; });
        env->localization().setCurrentLanguage(AppLanguage::chinese);
        const auto p = awaitResult<QString>([&](auto done) { router.polish(PolishRequest{}, nullptr, done); });
        QVERIFY(p && !p->ok());
        QCOMPARE(p->error().localizedDescription(), QString("润色需要 AI 端点或账号：请在偏好设置中填写端点，或登录"));
        const auto a = awaitResult<QString>(
            [&](auto done) { router.answer("s", "m", ContextBehavior::noInput(), std::nullopt, nullptr, done); });
        QVERIFY(a && !a->ok());
        QCOMPARE(a->error().localizedDescription(), QString("技能需要 AI 端点或账号：请在偏好设置中填写端点，或登录"));
    }

    void refusalIsNotDeliveredToAGoneReceiver()
    {
        FakeAuth auth;
        auth.token.reset();
        NamedAnswerer server("server"), named("endpoint");
        PromptRouter router(auth, server, named, [] { return false; });
        auto receiver = std::make_unique<QObject>();
        int calls = 0;
        router.polish(PolishRequest{}, receiver.get(), [&](const ApiResult<QString>&) { ++calls; });
        receiver.reset();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QCOMPARE(calls, 0);
    }

    void polishPromptCarriesWhatIsOn_data()
    {
        QTest::addColumn<QString>("profile");
        QTest::addColumn<QString>("custom");
        QTest::addColumn<bool>("inSentence");
        QTest::addColumn<bool>("trigger");
        QTest::newRow("standard, plain") << "standard" << QString() << false << false;
        QTest::newRow("professional, in-sentence") << "professional" << QString() << true << false;
        QTest::newRow("casual, trigger") << "casual" << QString() << false << true;
        QTest::newRow("concise, both") << "concise" << QString() << true << true;
        QTest::newRow("creative") << "creative" << QString() << false << false;
        QTest::newRow("custom style") << "ABC-UUID"
                                      << "Write it as a haiku." << false << true;
    }
    void polishPromptCarriesWhatIsOn()
    {
        QFETCH(QString, profile);
        QFETCH(QString, custom);
        QFETCH(bool, inSentence);
        QFETCH(bool, trigger);
        PolishRequest request{"text", profile, {}, inSentence, trigger, "Kestrin"};
        if (!custom.isEmpty())
            request.customPrompt = custom;
        const QString prompt = PolishPrompts::systemPrompt(request);
        QCOMPARE(prompt.contains(custom.isEmpty() ? PolishPrompts::profileInstruction(profile) : custom), true);
        QCOMPARE(prompt.contains("\"new line\""), inSentence);
        QCOMPARE(prompt.contains("The trigger word is \"Kestrin\""), trigger);
        QVERIFY(prompt.contains("Reply with the finished text only"));
    }

    void fiveProfilesHaveTheirOwnInstruction()
    {
        QSet<QString> seen;
        for (const QString p : {"standard", "professional", "casual", "concise", "creative"})
            seen.insert(PolishPrompts::profileInstruction(p));
        QCOMPARE(seen.size(), 5);
        QCOMPARE(PolishPrompts::profileInstruction("unknown"), PolishPrompts::profileInstruction("standard"));
    }
};

QTEST_GUILESS_MAIN(TestChatCompletions)
#include "tst_chat_completions.moc"
