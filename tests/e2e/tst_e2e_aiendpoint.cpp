// Prompts without the product server, through the real binary: signed out, with a
// chat-completions endpoint on 127.0.0.1 named in the settings file and its key in the keyring,
// the persona's calibration question comes from that endpoint, which receives the skill's own
// prompt, the message built for it and the key, while the key stays out of the settings file and
// the log; with no endpoint named, the page says that skills need one or an account; and, where
// voice input runs without an account, an on-device dictation is polished by the endpoint and
// the memo skill runs through it.

#include "AppProcess.h"
#include "E2eTestCase.h"
#include "GgmlTestModel.h"

#include "account/KeychainHelper.h"
#include "ai/ChatCompletionsClient.h"
#include "ai/PolishPrompts.h"
#include "api/OrluneAPIClient.h"
#include "persona/CalibrationRecordStore.h"
#include "persona/KestrinTwinProfileStore.h"
#include "persona/MessageBuilder.h"
#include "persona/PersonaFlows.h"
#include "skills/SkillManager.h"
#include "speech/ModelRepositoryClient.h"
#include "strings/L.h"
#include "ui/dashboard/NavItem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QtTest>

namespace {

const QString kKey = QStringLiteral("sk-e2e-endpoint-key");
const QString kModel = QStringLiteral("local-test-model");
const QString kPath = QStringLiteral("/v1/chat/completions");
const QString kPolished = QStringLiteral("Polished by the local model.");
const QString kChallenge = QStringLiteral(
    "{\"scenario\": \"A free Sunday?\", \"options\": [\"Stay in\", \"Go out\"], \"target_field\": \"x\"}");
// A load and a transcription by the engine host on a loaded two-core machine.
constexpr int kTranscribeTimeoutMs = 90000;
// The endpoint client's own deadline for one answer, plus a margin.
constexpr int kAnswerTimeoutMs = ChatCompletionsClient::kIdleTimeoutMs * ChatCompletionsClient::kDeadlineFactor + 10000;

FakeResponse completion(const QString& content)
{
    return FakeResponse::json(QJsonObject{
        {"choices", QJsonArray{QJsonObject{{"index", 0},
                                           {"message", QJsonObject{{"role", "assistant"}, {"content", content}}},
                                           {"finish_reason", "stop"}}}}});
}

QString messageOf(const RecordedRequest& r, int index)
{
    return r.json().value("messages").toArray().at(index).toObject().value("content").toString();
}

}  // namespace

class TestE2EAIEndpoint : public E2eTestCase {
    Q_OBJECT
public:
    TestE2EAIEndpoint() : E2eTestCase(AppLanguage::english) {}

private:
    std::unique_ptr<FakeHttpServer> m_endpoint;

    QByteArray appLog() const { return session->appLog(); }

    void prepare(E2eSession& s) override
    {
        m_endpoint = std::make_unique<FakeHttpServer>();
        QVERIFY(m_endpoint->start() != 0);
        // Signed out: no sign-in token in the keyring.
        QVERIFY(KeychainHelper::remove(QStringLiteral("clerk_jwt")));
        s.appEnv.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("orlune.text.debug=true"));
    }

    // As a deployment presets it: URL and model in the settings file, the key in the keyring.
    void nameEndpoint()
    {
        session->env().defaults().set("aiEndpointUrl", m_endpoint->origin() + QStringLiteral("/v1"));
        session->env().defaults().set("aiEndpointModel", kModel);
        QVERIFY(KeychainHelper::save(QString::fromLatin1(ChatCompletionsClient::kKeyName), kKey));
    }

    void startSignedOut()
    {
        session->startApp(false);
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY2_WITH_TIMEOUT(appLog().contains("[Hotkey] Event tap started"), appLog().right(3000).constData(),
                                  E2eSession::kStartTimeoutMs);
    }

    void openIncubator()
    {
        session->openDashboard();
        if (QTest::currentTestFailed())
            return;
        const qsizetype mark = appLog().size();
        QVERIFY2(E2eSession::drive({"press", NavItems::title(NavItem::incubator), "push button"}),
                 qPrintable(E2eSession::namesShown()));
        QTRY_VERIFY_WITH_TIMEOUT(
            appLog().mid(mark).contains("[Dashboard] Page: " + NavItems::rawValue(NavItem::incubator).toUtf8()),
            E2eSession::kPageTimeoutMs);
    }

    void verifyKeyKeptOut()
    {
        QVERIFY2(!appLog().contains(kKey.toUtf8()), "the key is in the log");
        session->quitApp();
        QFile settings(session->env().defaults().filePath());
        QVERIFY(settings.open(QIODevice::ReadOnly));
        const QByteArray written = settings.readAll();
        QVERIFY(written.contains(kModel.toUtf8()));
        QVERIFY2(!written.contains(kKey.toUtf8()), "the key is in the settings file");
    }

    // A dictation on the device with the memo skill's key (Super) tapped while the hotkey is held.
    void holdWithMemoKey()
    {
        const QByteArray opened = "[Audio] ✅ capturing from";
        const int before = int(appLog().count(opened));
        QVERIFY(E2eSession::run("xdotool", {"keydown", "Alt_L"}));
        QTRY_VERIFY2_WITH_TIMEOUT(appLog().count(opened) > before, appLog().right(3000).constData(), 10000);
        QVERIFY(E2eSession::run("xdotool", {"key", "Super_L"}));
        const QString wav = E2eSession::speechFile();
        const QString fifo = qEnvironmentVariable("ORLUNE_MIC_FIFO");
        QVERIFY(E2eSession::run(
            "bash",
            {"-c", QStringLiteral("sox '%1' '%1' -r 48000 -c 1 -b 16 -e signed -t raw - > '%2'").arg(wav, fifo)},
            60000));
        QVERIFY(E2eSession::run("xdotool", {"keyup", "Alt_L"}));
    }

    // A persona already profiled, so the Incubator offers a calibration.
    static void seedProfile()
    {
        KestrinTwinProfile profile = KestrinTwinProfile::initial();
        profile.level = 2;
        profile.totalXP = 15000;
        profile.profileText = QStringLiteral("# report\n{\"summary\": \"quiet\"}");
        profile.summary = QStringLiteral("quiet");
        QVERIFY(KestrinTwinProfileStore().save(profile));
    }

    static QString systemPromptOf(const QString& skillId)
    {
        SkillManager skills;
        skills.ensureBuiltinSkills();
        skills.loadAllSkills();
        const std::optional<SkillModel> skill = skills.skill(skillId);
        return skill ? skill->systemPrompt : QString();
    }

private Q_SLOTS:
    void personaQuestionComesFromTheEndpoint()
    {
        nameEndpoint();
        seedProfile();
        m_endpoint->on("POST", kPath, completion(kChallenge));
        startSignedOut();
        openIncubator();
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(E2eSession::drive({"press", L::Incubator::tapToCalibrate(), "push button"}),
                 qPrintable(E2eSession::namesShown()));
        QVERIFY2(E2eSession::drive({"wait", QStringLiteral("Go out"), "push button"}),
                 qPrintable(E2eSession::namesShown() + "\n" + appLog().right(3000)));

        QCOMPARE(m_endpoint->countTo(kPath), 1);
        const RecordedRequest sent = m_endpoint->requestsTo(kPath).first();
        QCOMPARE(sent.header("Authorization"), ("Bearer " + kKey).toUtf8());
        QCOMPARE(sent.json().value("model").toString(), kModel);
        const QString prompt = systemPromptOf(QString::fromLatin1(PersonaFlows::calibrationSkillId));
        QVERIFY(!prompt.isEmpty());
        QCOMPARE(messageOf(sent, 0), prompt);
        QCOMPARE(messageOf(sent, 1), MessageBuilder::buildChallengeUserMessage(KestrinTwinProfileStore().load(),
                                                                               CalibrationRecordStore().loadAll()));
        QCOMPARE(session->product().countTo(QString::fromLatin1(OrluneAPIClient::kSkillExecutePath)), 0);
        verifyKeyKeptOut();
    }

    void withoutAnEndpointSkillsSayWhatIsMissing()
    {
        seedProfile();
        startSignedOut();
        openIncubator();
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(E2eSession::drive({"press", L::Incubator::tapToCalibrate(), "push button"}),
                 qPrintable(E2eSession::namesShown()));
        // The page's retry button carries the error's words.
        QVERIFY2(E2eSession::drive({"wait", QStringLiteral("⚠ ") + L::Endpoint::skillsNeedEndpoint(), "push button"}),
                 qPrintable(E2eSession::namesShown() + "\n" + appLog().right(3000)));
        QCOMPARE(m_endpoint->requests().size(), 0);
        QCOMPARE(session->product().countTo(QString::fromLatin1(OrluneAPIClient::kSkillExecutePath)), 0);
    }

    void onDeviceDictationIsPolishedAndASkillRuns()
    {
        if (!E2eSession::engineBuiltIn())
            QSKIP("built without the on-device engine (ORLUNE_WITH_WHISPER_CPP off)");
        nameEndpoint();
        const QString models = session->env().dataHome() + QStringLiteral("/ORLUNE/whisper-models");
        const QString file = ModelRepositoryClient::variantFolder(models, QStringLiteral("ggerganov/whisper.cpp"),
                                                                  QStringLiteral("openai_whisper-tiny")) +
                             QStringLiteral("/ggml-tiny.bin");
        QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
        QString error;
        QVERIFY2(GgmlTestModel::minimal().write(file, &error), qPrintable(error));
        session->env().defaults().set("asrEngine", QStringLiteral("whisper"));
        session->env().defaults().set("whisperModelId", QStringLiteral("openai_whisper-tiny"));
        session->env().defaults().set("enableAIPolish", true);
        session->env().defaults().set("polishThreshold", 1);
        session->prepareMemo();
        m_endpoint->on("POST", kPath, [](const RecordedRequest& r) {
            // Polish's prompt is ours; the memo skill's asks for a tool call.
            if (messageOf(r, 0).contains(QStringLiteral("Reply with the finished text only")))
                return completion(kPolished);
            const QJsonObject call{{"tool", "save_memo"}, {"content", E2eSession::kMemoText}};
            return completion(QString::fromUtf8(QJsonDocument(call).toJson(QJsonDocument::Compact)));
        });
        startSignedOut();
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY_WITH_TIMEOUT(appLog().contains("Voice input enabled"), E2eSession::kStartTimeoutMs);
        QTRY_VERIFY2_WITH_TIMEOUT(appLog().contains("[Whisper] ✅ Model loaded"), appLog().right(3000).constData(),
                                  kTranscribeTimeoutMs);
        if (!appLog().contains("Voice input enabled: true") && !appLog().contains("Voice input enabled:true"))
            QSKIP("voice input needs an account in this build");

        session->focusWindow();
        session->dictateOnDevice(2);
        QTRY_VERIFY2_WITH_TIMEOUT(session->window().toPlainText() == kPolished, qPrintable(appLog().right(3000)),
                                  kTranscribeTimeoutMs + kAnswerTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(session->recordCount(), 1, E2eSession::kResultTimeoutMs);
        QCOMPARE(session->lastRecord().value("content").toString(), kPolished);
        const RecordedRequest polish = m_endpoint->requestsTo(kPath).last();
        QCOMPARE(polish.header("Authorization"), ("Bearer " + kKey).toUtf8());
        const QString heard = messageOf(polish, 1);
        QVERIFY(!heard.isEmpty());
        QCOMPARE(messageOf(polish, 0),
                 PolishPrompts::systemPrompt(PolishRequest{heard, "standard", {}, true, true, "Kestrin"}));

        // The memo skill's key tapped during a hold: its prompt and the heard text go to the
        // endpoint, and its tool call saves the memo.
        const int before = m_endpoint->countTo(kPath);
        holdWithMemoKey();
        QTRY_VERIFY2_WITH_TIMEOUT(session->recordCount() == 2, qPrintable(appLog().right(3000)),
                                  kTranscribeTimeoutMs + kAnswerTimeoutMs);
        QCOMPARE(session->lastRecord().value("category").toString(), QStringLiteral("memo"));
        QCOMPARE(session->lastRecord().value("content").toString(), E2eSession::kMemoText);
        QCOMPARE(m_endpoint->countTo(kPath), before + 1);
        const RecordedRequest skill = m_endpoint->requestsTo(kPath).last();
        QCOMPARE(messageOf(skill, 0), systemPromptOf(QStringLiteral("builtin-memo")));
        QVERIFY(!messageOf(skill, 1).isEmpty());
        verifyKeyKeptOut();
    }
};

QTEST_MAIN(TestE2EAIEndpoint)
#include "tst_e2e_aiendpoint.moc"
