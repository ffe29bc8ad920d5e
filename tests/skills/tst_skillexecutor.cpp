#include "ai/PromptAnswerer.h"
#include "FakeAuth.h"
#include "FakeHttpServer.h"
#include "TestEnv.h"

#include "api/OrluneAPIClient.h"
#include "app/SkillWiring.h"
#include "core/SharedInstance.h"
#include "platform/fake/FakeFrontmostApplication.h"
#include "skills/SkillContextProviders.h"
#include "skills/SkillExecutor.h"
#include "skills/ToolRegistry.h"

#include <QJsonObject>
#include <QtTest>

#include <memory>
#include <optional>

namespace {

class RecordingOutput : public QObject, public ToolOutputHandler {
public:
    QList<ToolContext> texts;
    QStringList memos;
    void handleTextOutput(const ToolContext& c) override { texts << c; }
    void handleMemoSave(const ToolContext& c) override { memos << c.text; }
};

struct Outcome {
    QString kind;  // "direct", "rewrite", "card", "error"
    QString text;
    QString debugInfo;
    SkillRequestError error;
};

const QString kSkillPath = QStringLiteral("/api/v1/skill/execute");

FakeResponse reply(const QString& text)
{
    return FakeResponse::json(
        QJsonObject{{"text", text}, {"usage", QJsonObject{{"input_tokens", 1}, {"output_tokens", 1}}}});
}

}  // namespace

class TestSkillExecutor : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void requestBodyPerBehavior_data();
    void requestBodyPerBehavior();
    void repliesByBehavior_data();
    void repliesByBehavior();
    void failuresByBehavior_data();
    void failuresByBehavior();
    void ownEndpointAndRefusedHost();
    void promptOverTheBoundIsNotSent_data();
    void promptOverTheBoundIsNotSent();
    void parseToolCall_data();
    void parseToolCall();
    void toolRegistry();
    void contextCacheLifetimes();
    void contextTexts();

private:
    Outcome run(const SkillModel& skill, const QString& speech, const std::optional<ContextBehavior>& given);
    SkillModel skill(const QStringList& tools = {"provide_text"}) const;

    std::unique_ptr<TestEnv> m_env;
    std::unique_ptr<FakeHttpServer> m_server;
    FakeAuth m_auth;
    std::unique_ptr<OrluneAPIClient> m_client;
    std::optional<ScopedShared<OrluneAPIClient>> m_clientShared;
    std::unique_ptr<ServerPromptAnswerer> m_answerer;
    std::unique_ptr<PromptSkillRequestClient> m_skillClient;
    FakeFrontmostApplication m_frontmost;
    std::unique_ptr<ToolRegistry> m_registry;
    std::unique_ptr<RecordingOutput> m_output;
    std::unique_ptr<SkillExecutor> m_executor;
    SkillContextDetection m_detection{ContextBehavior::directOutput(), "detected now"};
};

void TestSkillExecutor::init()
{
    m_env = std::make_unique<TestEnv>();
    m_server = std::make_unique<FakeHttpServer>();
    QVERIFY(m_server->start());
    m_client = std::make_unique<OrluneAPIClient>(m_auth, m_server->origin());
    m_clientShared.emplace(*m_client);
    m_answerer = std::make_unique<ServerPromptAnswerer>(*m_client);
    m_skillClient = std::make_unique<PromptSkillRequestClient>(*m_answerer);
    m_registry = std::make_unique<ToolRegistry>();
    m_output = std::make_unique<RecordingOutput>();
    m_registry->setOutputHandler(m_output.get());
    m_registry->registerBuiltins();
    m_executor = std::make_unique<SkillExecutor>(
        *m_skillClient, [this] { return m_detection; }, *m_registry, SkillWiring::contextProviders(m_frontmost));
    m_executor->setContextProvider("current_app", [] { return QStringLiteral("Editor (org.example.Editor)"); });
}

void TestSkillExecutor::cleanup()
{
    m_executor.reset();
    m_clientShared.reset();
    m_client.reset();
    m_server.reset();
    m_env.reset();
}

SkillModel TestSkillExecutor::skill(const QStringList& tools) const
{
    SkillModel s;
    s.id = "s1";
    s.name = "Test";
    s.systemPrompt = "Into {{config.lang}} for {{context.current_app}} {{context.unknown_key}}";
    s.config = {{"lang", "英文"}};
    s.contextRequires = {"current_app", "unknown_key"};
    s.allowedTools = tools;
    return s;
}

Outcome TestSkillExecutor::run(const SkillModel& s, const QString& speech, const std::optional<ContextBehavior>& given)
{
    std::optional<Outcome> out;
    SkillExecutionCallbacks cb;
    cb.onDirectOutput = [&](const QString& t) { out = Outcome{"direct", t, {}, {}}; };
    cb.onRewrite = [&](const QString& t) { out = Outcome{"rewrite", t, {}, {}}; };
    cb.onFloatingCard = [&](const QString& r, const QString&, const SkillModel&, const QString& d) {
        out = Outcome{"card", r, d, {}};
    };
    cb.onError = [&](const SkillRequestError& e, const ContextBehavior&) { out = Outcome{"error", {}, {}, e}; };
    cb.ticket = 41;
    const int toolsBefore = int(m_output->texts.size() + m_output->memos.size());
    m_executor->execute(s, speech, given, cb);
    // Either one callback, or one tool call.
    const bool done =
        QTest::qWaitFor([&] { return out || m_output->texts.size() + m_output->memos.size() > toolsBefore; }, 10000);
    if (!done)
        return Outcome{"timeout", {}, {}, {}};
    QTest::qWait(50);  // nothing else may follow
    return out.value_or(Outcome{"tool", {}, {}, {}});
}

void TestSkillExecutor::requestBodyPerBehavior_data()
{
    QTest::addColumn<std::optional<ContextBehavior>>("given");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("selected");
    QTest::newRow("rewrite") << std::optional(ContextBehavior::rewrite("sel")) << "rewrite"
                             << "用户语音指令：say\n\n当前选中的文本：sel"
                             << "sel";
    QTest::newRow("explain wins over detection") << std::optional(ContextBehavior::explain("old")) << "explain"
                                                 << "用户语音指令：say\n\n当前选中的文本：old"
                                                 << "old";
    QTest::newRow("detected when none given") << std::optional<ContextBehavior>() << "direct_output"
                                              << "say"
                                              << "";
    QTest::newRow("no input") << std::optional(ContextBehavior::noInput()) << "no_input"
                              << "say"
                              << "";
}

void TestSkillExecutor::requestBodyPerBehavior()
{
    QFETCH(std::optional<ContextBehavior>, given);
    QFETCH(QString, type);
    QFETCH(QString, message);
    QFETCH(QString, selected);
    m_server->on("POST", kSkillPath, reply("ok"));
    run(skill(), "say", given);
    QCOMPARE(m_server->countTo(kSkillPath), 1);
    const QJsonObject body = m_server->requestsTo(kSkillPath).first().json();
    QCOMPARE(body.value("system_prompt").toString(),
             QStringLiteral("Into 英文 for Editor (org.example.Editor) {{context.unknown_key}}"));
    QCOMPARE(body.value("message").toString(), message);
    const QJsonObject context = body.value("context").toObject();
    QCOMPARE(context.value("type").toString(), type);
    QCOMPARE(context.value("selected_text").toString(), selected);
}

void TestSkillExecutor::repliesByBehavior_data()
{
    QTest::addColumn<ContextBehavior>("behavior");
    QTest::addColumn<QStringList>("tools");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("memos");
    QTest::addColumn<int>("texts");

    const QString memoCall = "\n  {\"tool\": \"save_memo\", \"content\": \"buy milk\"}  \n";
    QTest::newRow("plain rewrite") << ContextBehavior::rewrite("s") << QStringList{"provide_text"} << " new text \n"
                                   << "rewrite"
                                   << " new text \n"
                                   << 0 << 0;
    QTest::newRow("plain direct") << ContextBehavior::directOutput() << QStringList{"provide_text"} << "hi"
                                  << "direct"
                                  << "hi" << 0 << 0;
    QTest::newRow("plain explain card") << ContextBehavior::explain("s") << QStringList{"provide_text"} << "because"
                                        << "card"
                                        << "because" << 0 << 0;
    QTest::newRow("plain no input card") << ContextBehavior::noInput() << QStringList{} << ""
                                         << "card"
                                         << "" << 0 << 0;
    QTest::newRow("memo tool runs") << ContextBehavior::directOutput() << QStringList{"save_memo"} << memoCall << "tool"
                                    << "" << 1 << 0;
    QTest::newRow("tool in prose and fence")
        << ContextBehavior::directOutput() << QStringList{"provide_text"}
        << "Sure:\n```json\n{\"tool\":\"provide_text\",\"content\":\"a}\\\"b\"}\n```"
        << "tool"
        << "" << 0 << 1;
    QTest::newRow("not allowed falls back")
        << ContextBehavior::rewrite("s") << QStringList{"save_memo"} << "{\"tool\":\"provide_text\",\"content\":\"C\"}"
        << "rewrite"
        << "C" << 0 << 0;
    QTest::newRow("default tools refuse memo")
        << ContextBehavior::noInput() << QStringList{"provide_text"} << memoCall << "card"
        << "buy milk" << 0 << 0;
    QTest::newRow("unregistered tool falls back")
        << ContextBehavior::directOutput() << QStringList{} << "{\"tool\":\"launch\",\"content\":\"X\"}"
        << "direct"
        << "X" << 0 << 0;
    QTest::newRow("content not a string")
        << ContextBehavior::directOutput() << QStringList{} << "{\"tool\":\"save_memo\",\"content\":5}"
        << "direct"
        << "{\"tool\":\"save_memo\",\"content\":5}" << 0 << 0;
}

void TestSkillExecutor::repliesByBehavior()
{
    QFETCH(ContextBehavior, behavior);
    QFETCH(QStringList, tools);
    QFETCH(QString, reply);
    QFETCH(QString, kind);
    QFETCH(QString, text);
    QFETCH(int, memos);
    QFETCH(int, texts);
    m_server->on("POST", kSkillPath, ::reply(reply));
    const Outcome o = run(skill(tools), "speech", behavior);
    QCOMPARE(o.kind, kind);
    QCOMPARE(o.text, text);
    if (kind == "card")
        QCOMPARE(o.debugInfo, QStringLiteral("detected now"));
    QCOMPARE(int(m_output->memos.size()), memos);
    QCOMPARE(int(m_output->texts.size()), texts);
    if (memos)
        QCOMPARE(m_output->memos.first(), QStringLiteral("buy milk"));
    if (texts) {
        QCOMPARE(m_output->texts.first().text, QStringLiteral("a}\"b"));
        QCOMPARE(m_output->texts.first().speechText, QStringLiteral("speech"));
        // The caller's ticket comes back with the call: it tells which run made it.
        QCOMPARE(m_output->texts.first().ticket, quint64(41));
    }
}

void TestSkillExecutor::failuresByBehavior_data()
{
    QTest::addColumn<ContextBehavior>("behavior");
    QTest::addColumn<QString>("kind");
    QTest::newRow("rewrite inserts speech") << ContextBehavior::rewrite("s") << "direct";
    QTest::newRow("direct inserts speech") << ContextBehavior::directOutput() << "direct";
    QTest::newRow("explain reports") << ContextBehavior::explain("s") << "error";
    QTest::newRow("no input reports") << ContextBehavior::noInput() << "error";
}

void TestSkillExecutor::failuresByBehavior()
{
    QFETCH(ContextBehavior, behavior);
    QFETCH(QString, kind);
    m_server->on("POST", kSkillPath, FakeResponse::json(QJsonObject{{"error", "boom"}}, 503));
    const Outcome o = run(skill(), "raw words", behavior);
    QCOMPARE(o.kind, kind);
    if (kind == "direct")
        QCOMPARE(o.text, QStringLiteral("raw words"));
    else
        QVERIFY(!o.error.description.isEmpty());
}

void TestSkillExecutor::ownEndpointAndRefusedHost()
{
    m_server->on("POST", "/api/v1/custom", reply("mine"));
    SkillModel s = skill();
    s.config["api_endpoint"] = "/api/v1/custom";
    QCOMPARE(run(s, "x", ContextBehavior::directOutput()).text, QStringLiteral("mine"));
    QCOMPARE(m_server->countTo("/api/v1/custom"), 1);
    QCOMPARE(m_server->countTo(kSkillPath), 0);

    // Another host is refused by the client; the behaviour's failure path follows.
    FakeHttpServer other;
    QVERIFY(other.start());
    s.config["api_endpoint"] = other.origin() + "/steal";
    const Outcome direct = run(s, "spoken", ContextBehavior::rewrite("sel"));
    QCOMPARE(direct.kind, QStringLiteral("direct"));
    QCOMPARE(direct.text, QStringLiteral("spoken"));
    QCOMPARE(run(s, "spoken", ContextBehavior::explain("sel")).kind, QStringLiteral("error"));
    QCOMPARE(other.requests().size(), 0);
}

// A prompt that would expand past the template engine's bound is never built or sent; the run
// takes its failure path with an error that says why.
void TestSkillExecutor::promptOverTheBoundIsNotSent_data()
{
    QTest::addColumn<QString>("pass");
    QTest::addColumn<ContextBehavior>("behavior");
    QTest::addColumn<QString>("kind");
    QTest::newRow("config pass, explain reports") << "config" << ContextBehavior::explain("s") << "error";
    QTest::newRow("config pass, no input reports") << "config" << ContextBehavior::noInput() << "error";
    QTest::newRow("config pass, direct inserts speech") << "config" << ContextBehavior::directOutput() << "direct";
    QTest::newRow("context pass, rewrite inserts speech") << "context" << ContextBehavior::rewrite("s") << "direct";
    QTest::newRow("context pass, explain reports") << "context" << ContextBehavior::explain("s") << "error";
}

void TestSkillExecutor::promptOverTheBoundIsNotSent()
{
    QFETCH(QString, pass);
    QFETCH(ContextBehavior, behavior);
    QFETCH(QString, kind);
    m_server->on("POST", kSkillPath, reply("answered"));
    SkillModel s = skill();
    // 1,000 times a 5,000-unit value: 5 M units, over the 4 Mi bound.
    const QString value(5000, u'v');
    if (pass == "config") {
        s.systemPrompt = QStringLiteral("{{config.v}}").repeated(1000);
        s.config = {{"v", value}};
    } else {
        s.systemPrompt = QStringLiteral("{{context.big}}").repeated(1000);
        s.contextRequires = {"big"};
        m_executor->setContextProvider("big", [value] { return value; });
    }
    const Outcome o = run(s, "raw words", behavior);
    QCOMPARE(o.kind, kind);
    if (kind == "direct") {
        QCOMPARE(o.text, QStringLiteral("raw words"));
    } else {
        QCOMPARE(o.error.kind, SkillRequestError::Kind::promptTooLarge);
        QVERIFY(o.error.description.contains(QStringLiteral("4,194,304")));
    }
    QCOMPARE(m_server->countTo(kSkillPath), 0);
}

void TestSkillExecutor::parseToolCall_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("tool");  // empty: no tool call
    QTest::addColumn<QString>("content");
    QTest::newRow("whole") << " {\"tool\":\"save_memo\",\"content\":\"m\"}\n"
                           << "save_memo"
                           << "m";
    QTest::newRow("extra members") << "{\"tool\":\"t\",\"content\":\"c\",\"x\":1}"
                                   << "t"
                                   << "c";
    QTest::newRow("escaped quote and brace") << "x {\"content\":\"a\\\"}\",\"tool\":\"t\"} y"
                                             << "t"
                                             << "a\"}";
    QTest::newRow("missing content") << "{\"tool\":\"t\"}"
                                     << ""
                                     << "";
    QTest::newRow("outer without tool") << "{\"a\":{\"tool\":\"t\",\"content\":\"c\"}}"
                                        << ""
                                        << "";
    QTest::newRow("first brace never closes") << "{ oops {\"tool\":\"t\",\"content\":\"c\"}"
                                              << ""
                                              << "";
    QTest::newRow("array") << "[{\"tool\":\"t\",\"content\":\"c\"}]"
                           << "t"
                           << "c";
    QTest::newRow("no json") << "just text"
                             << ""
                             << "";
    QTest::newRow("unbalanced quotes") << "{\"tool\":\"t}"
                                       << ""
                                       << "";
}

void TestSkillExecutor::parseToolCall()
{
    QFETCH(QString, reply);
    QFETCH(QString, tool);
    QFETCH(QString, content);
    const auto r = SkillExecutor::parseToolCall(reply);
    if (tool.isEmpty()) {
        QVERIFY(!r);
    } else {
        QVERIFY(r);
        QCOMPARE(r->tool, tool);
        QCOMPARE(r->content, content);
    }
}

void TestSkillExecutor::toolRegistry()
{
    ToolRegistry registry;
    registry.registerBuiltins();
    registry.registerBuiltins();
    QCOMPARE(registry.toolCount(), 2);
    const ToolContext ctx{"c", SkillModel{}, "speech", ContextBehavior::noInput()};
    QCOMPARE(registry.execute("Provide_Text", ctx)->description(),
             QStringLiteral("Unknown tool: 'Provide_Text' is not registered in ToolRegistry"));
    QVERIFY(!registry.execute("provide_text", ctx));  // no handler: consumed silently
    {
        RecordingOutput out;
        registry.setOutputHandler(&out);
        QVERIFY(!registry.execute("save_memo", ctx));
        QCOMPARE(out.memos, QStringList{"c"});
    }
    QVERIFY(!registry.outputHandler());  // forgotten with its object
    QVERIFY(!registry.execute("save_memo", ctx));
}

void TestSkillExecutor::contextCacheLifetimes()
{
    QDateTime now = QDateTime::fromSecsSinceEpoch(1000000, Qt::UTC);
    m_executor->setClock([&] { return now; });
    int calls = 0;
    m_executor->setContextProvider("calibration_records", [&] { return QString::number(++calls); });
    QCOMPARE(m_executor->cachedContext("calibration_records"), QStringLiteral("1"));
    now = now.addSecs(3);
    QCOMPARE(m_executor->cachedContext("calibration_records"), QStringLiteral("1"));
    now = now.addSecs(2);  // exactly t + 5
    QCOMPARE(m_executor->cachedContext("calibration_records"), QStringLiteral("2"));
    QCOMPARE(SkillExecutor::contextTTL("kestrin_profile"), 60);
    QCOMPARE(SkillExecutor::contextTTL("asr_corpus"), 10);
    QCOMPARE(SkillExecutor::contextTTL("current_app"), 2);
    QCOMPARE(SkillExecutor::contextTTL("user_language"), 30);
    for (const char* key : {"kestrin_profile", "user_language", "calibration_records", "asr_corpus", "current_app"})
        QVERIFY(m_executor->hasContextProvider(key));
}

void TestSkillExecutor::contextTexts()
{
    using namespace SkillContextText;
    m_env->localization().setCurrentLanguage(AppLanguage::chinese);
    QCOMPARE(profileBlock({3, ""}), QString());
    QCOMPARE(profileBlock({3, "line\nline2"}),
             QStringLiteral("## 用户人格档案\n- 等级: Lv.3\n- 档案全文:\nline\nline2"));
    QCOMPARE(calibrationRecords({}), QStringLiteral("无校准记录"));
    QCOMPARE(calibrationRecords({{"S", QString(""), -1, QString("A")}, {"T", QString("mine"), -1, std::nullopt}}),
             QStringLiteral("- S → 选项-1\n  分析: A\n- T → 自定义: mine"));
    QCOMPARE(asrCorpus({{"a", QString("Ed"), std::nullopt}, {"b", QString("Ed"), QString("x")}}),
             QStringLiteral("- a\n- b"));
    QCOMPARE(asrCorpus({{"a", QString("Ed"), std::nullopt}, {"b", std::nullopt, std::nullopt}}),
             QStringLiteral("【Ed】\n  - a\n【未知应用】\n  - b"));
    QCOMPARE(currentApp(std::nullopt), QStringLiteral("未知"));
    QCOMPARE(currentApp(RunningApplication{"", "Term", "", 0, 0}), QStringLiteral("Term ()"));
    m_env->localization().setCurrentLanguage(AppLanguage::english);
    QCOMPARE(userLanguage(AppLanguage::english), QStringLiteral("English"));
    QCOMPARE(asrCorpus({}), QStringLiteral("No new corpus"));
}

QTEST_GUILESS_MAIN(TestSkillExecutor)
#include "tst_skillexecutor.moc"
