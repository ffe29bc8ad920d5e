#include "PersonaTestSupport.h"

#include "core/FileLogger.h"
#include "persona/PersonaFile.h"
#include "persona/PersonaPaths.h"
#include "ui/dashboard/pages/incubator/IncubatorViewModel.h"
#include "persona/KestrinProfiler.h"
#include "core/NotificationCenter.h"
#include "skills/SkillManager.h"
#include "strings/L.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {
constexpr int kWaitMs = 5000;
const QString kExecute = QString::fromLatin1(OrluneAPIClient::kSkillExecutePath);

QByteArray challengeReply()
{
    return "```json\n{\"scenario\": \"周末你会？\", \"options\": [\"宅家\", \"出游\", \"加班\"], \"target_field\": \"神\"}\n```";
}

QByteArray analysisReply(const QString& response = QStringLiteral("你很会享受生活"))
{
    QJsonObject o{{"profile_diff", QJsonObject{{"layer", "神"}, {"description", "偏好独处"}}},
                  {"kestrin_response", response},
                  {"analysis", "内向"}};
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QByteArray profilingReply(const QString& summary = QStringLiteral("安静的观察者"))
{
    return QStringLiteral("# 形神法报告\n[NEW] 喜欢独处\n{\"summary\": \"%1\"}").arg(summary).toUtf8();
}


FakeResponse silence()
{
    FakeResponse r;
    r.noAnswer = true;
    return r;
}
}  // namespace

class TestIncubatorViewModel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void loadLocalData_data();
    void loadLocalData();
    void calibrationRoundKeepsPointsDictatedMeanwhile();
    void noNewQuestionWhileAnAnswerIsAnalysed();
    void roundFailures_data();
    void roundFailures();
    void crashMidAnswerIsAnalysedOnTheNextVisit();
    void answerIsAnalysedOncePerProcess_data();
    void answerIsAnalysedOncePerProcess();
    void unansweredQuestionComesBack();
    void profilingSkillChoice_data();
    void profilingSkillChoice();
    void profilingStoresReportAndConsumesInputs();
    void profilingWithoutSummaryChangesNothing();
    void failingProfilingIsRetriedTwiceThenDropped();
    void crashMidProfilingResumesWithItsCount();
    void recoveryLeavesExhaustedFlows();
    void notifications();
    void ceremonyTimeline();
    void idleLines();

private:
    QStringList skillsAsked() const;
    void seedRecordsToday(int count);
    std::unique_ptr<IncubatorViewModel> makeViewModel();
    IncubatorViewModel* showPage();
    void waitDone(const std::function<void(IncubatorViewModel::Done)>& call);

    std::unique_ptr<PersonaFixture> m_fx;
    QHash<QString, QString> m_skillByPrompt;
};

void TestIncubatorViewModel::init()
{
    m_fx = std::make_unique<PersonaFixture>();
    QVERIFY(m_fx->start());
    m_fx->env->localization();
    m_skillByPrompt.clear();
    for (const SkillModel& s : m_fx->skills->skills())
        m_skillByPrompt.insert(s.systemPrompt, s.id);
    QVERIFY(m_fx->skills->skill(IncubatorViewModel::calibrationSkillId));
}

void TestIncubatorViewModel::cleanup()
{
    m_fx.reset();
}

QStringList TestIncubatorViewModel::skillsAsked() const
{
    QStringList ids;
    for (const RecordedRequest& r : m_fx->server->requestsTo(kExecute))
        ids << m_skillByPrompt.value(r.json().value("system_prompt").toString());
    return ids;
}

void TestIncubatorViewModel::seedRecordsToday(int count)
{
    CalibrationRecordStore store;
    for (int i = 0; i < count; ++i) {
        CalibrationRecord r;
        r.id = QUuid::createUuid();
        r.scenario = QStringLiteral("问题 %1").arg(i);
        r.options = {"A", "B"};
        r.xpEarned = 300;
        r.createdAt = PersonaFile::now();
        QVERIFY(store.append(r));
    }
}

std::unique_ptr<IncubatorViewModel> TestIncubatorViewModel::makeViewModel()
{
    auto vm = std::make_unique<IncubatorViewModel>(*m_fx->flows, FileLogger::shared(), m_fx->env->defaults());
    vm->loadLocalData();
    return vm;
}

// What the page does with its view model when it is shown; leavePage() is what it does when
// it goes (the dashboard destroys it on leaving and on a language switch).
IncubatorViewModel* TestIncubatorViewModel::showPage()
{
    auto* vm = new IncubatorViewModel(*m_fx->flows, FileLogger::shared(), m_fx->env->defaults());
    vm->loadLocalData();
    vm->checkAndRecover();
    vm->startIdleTextCycle();
    vm->startObservingLLMNotifications();
    return vm;
}

static void leavePage(IncubatorViewModel* vm)
{
    vm->stopIdleTextCycle();
    vm->stopObservingLLMNotifications();
    vm->deleteWhenIdle();
}

void TestIncubatorViewModel::waitDone(const std::function<void(IncubatorViewModel::Done)>& call)
{
    bool done = false;
    call([&done] { done = true; });
    QTRY_VERIFY_WITH_TIMEOUT(done, kWaitMs);
}

void TestIncubatorViewModel::loadLocalData_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<qint64>("storedXP");
    QTest::addColumn<int>("recordsToday");
    QTest::addColumn<qint64>("totalXP");
    QTest::addColumn<qint64>("currentLevelXP");
    QTest::addColumn<int>("remaining");
    QTest::newRow("level 3 below 2000 is lifted") << 3 << qint64(500) << 0 << qint64(2000) << qint64(0) << 3;
    QTest::newRow("level 0 as stored") << 0 << qint64(1500) << 1 << qint64(1500) << qint64(1500) << 2;
    QTest::newRow("end of level 2") << 2 << qint64(21999) << 3 << qint64(21999) << qint64(9999) << 0;
    QTest::newRow("level 10 surplus, over the daily count")
        << 10 << qint64(100000) << 5 << qint64(100000) << qint64(8000) << 0;
}

void TestIncubatorViewModel::loadLocalData()
{
    QFETCH(int, level);
    QFETCH(qint64, storedXP);
    QFETCH(int, recordsToday);
    QFETCH(qint64, totalXP);
    QFETCH(qint64, currentLevelXP);
    QFETCH(int, remaining);
    seedProfile(level, storedXP, {}, QStringLiteral("画像"));
    seedRecordsToday(recordsToday);
    IncubatorViewModel vm(*m_fx->flows, FileLogger::shared(), m_fx->env->defaults());
    QCOMPARE(vm.level(), 1);  // before the first load
    QCOMPARE(vm.totalXP(), qint64(0));
    QTest::ignoreMessage(QtInfoMsg, QRegularExpression("Saved state to cache \\(Lv.\\d+, XP: \\d+\\)"));
    vm.loadLocalData();
    QCOMPARE(vm.level(), level);
    QCOMPARE(vm.totalXP(), totalXP);
    QCOMPARE(vm.currentLevelXP(), currentLevelXP);
    QCOMPARE(vm.challengesRemaining(), remaining);
    QCOMPARE(vm.summary(), QStringLiteral("画像"));
    QCOMPARE(KestrinTwinProfileStore().load().totalXP, totalXP);  // a repair is saved
    UserDefaults& d = m_fx->env->defaults();
    QCOMPARE(d.integerForKey(IncubatorViewModel::levelKey), level);
    QCOMPARE(d.integerForKey(IncubatorViewModel::totalXPKey), totalXP);
    QCOMPARE(d.integerForKey(IncubatorViewModel::currentLevelXPKey), currentLevelXP);
    QCOMPARE(d.integerForKey(IncubatorViewModel::challengesRemainingKey), remaining);
}

void TestIncubatorViewModel::calibrationRoundKeepsPointsDictatedMeanwhile()
{
    seedProfile(0, 1700, QStringLiteral("已有报告"));
    m_fx->server->onSequence(
        "POST", kExecute,
        {skillAnswer(challengeReply()), skillAnswer(analysisReply(), 300), skillAnswer(profilingReply())});
    auto vm = makeViewModel();
    QVERIFY(vm->hasCompletedProfiling());
    waitDone([&](auto done) { vm->startCalibration(done); });
    QVERIFY(!vm->isError());
    QVERIFY(vm->showReceiptSlip());
    QCOMPARE(vm->currentChallenge()->options, (QStringList{"宅家", "出游", "加班"}));
    QCOMPARE(RecoveryManager().loadCalibrationFlowState()->phase, CalibrationPhase::challenging);
    const RecordedRequest ask = m_fx->server->requestsTo(kExecute).at(0);
    QCOMPARE(ask.header("Authorization"), QByteArray("Bearer tok-123"));
    QCOMPARE(ask.json().value("context").toObject().value("type").toString(), QStringLiteral("no_input"));
    QVERIFY(ask.json().value("message").toString().startsWith(QStringLiteral("## 当前用户档案\n- 等级: Lv.0")));

    bool answered = false;
    vm->submitAnswer(1, std::nullopt, [&] { answered = true; });
    QCOMPARE(RecoveryManager().loadCalibrationFlowState()->phase, CalibrationPhase::analyzing);
    // A dictation credits 100 points while the answer waits for the server.
    QVERIFY(KestrinTwinProfileStore().awardExperience(100).saved);
    QTRY_VERIFY_WITH_TIMEOUT(answered, kWaitMs);
    const QString analysisMessage = m_fx->server->requestsTo(kExecute).at(1).json().value("message").toString();
    QVERIFY(analysisMessage.contains(QStringLiteral("- 选项索引: 1\n- 选项内容: 出游")));

    const KestrinTwinProfile stored = KestrinTwinProfileStore().load();
    QCOMPARE(stored.totalXP, qint64(1700 + 100 + 300));
    QCOMPARE(stored.level, 1);
    QCOMPARE(stored.version, 1);
    QCOMPARE(vm->totalXP(), stored.totalXP);
    QCOMPARE(vm->currentLevelXP(), qint64(100));
    QCOMPARE(vm->kestrinResponse(), std::optional<QString>(QStringLiteral("你很会享受生活")));
    QCOMPARE(vm->challengesRemaining(), 2);
    QVERIFY(!vm->showReceiptSlip() && !vm->currentChallenge());
    QVERIFY(!RecoveryManager().loadCalibrationFlowState());
    const QList<CalibrationRecord> records = CalibrationRecordStore().loadAll();
    QCOMPARE(records.size(), 1);
    QCOMPARE(records[0].selectedOption, 1);
    QCOMPARE(records[0].profileDiff,
             std::optional<QString>(QStringLiteral("{\"layer\":\"神\",\"description\":\"偏好独处\"}")));
    // The level-up plays the ceremony and builds the report at level 1 (a report exists).
    QVERIFY(vm->isLevelingUp());
    QTRY_COMPARE_WITH_TIMEOUT(m_fx->server->countTo(kExecute), 3, kWaitMs);
    QCOMPARE(skillsAsked().last(), QString::fromLatin1(KestrinProfiler::skillId));
    QTRY_COMPARE_WITH_TIMEOUT(vm->summary(), QStringLiteral("安静的观察者"), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!vm->isLevelingUp(), kWaitMs);
    QCOMPARE(KestrinTwinProfileStore().load().totalXP, qint64(2100));  // the report kept the points
}

void TestIncubatorViewModel::noNewQuestionWhileAnAnswerIsAnalysed()
{
    seedProfile(2, 15000, QStringLiteral("报告"));
    m_fx->server->onSequence("POST", kExecute, {skillAnswer(challengeReply()), skillAnswer(analysisReply(), 400)});
    auto vm = makeViewModel();
    waitDone([&](auto done) { vm->startCalibration(done); });
    bool answered = false;
    vm->submitAnswer(std::nullopt, QStringLiteral("看心情"), [&] { answered = true; });
    QVERIFY(vm->isSubmittingAnswer());
    bool refused = false;
    vm->startCalibration([&] { refused = true; });
    QVERIFY(refused);  // returned at once
    QVERIFY(!vm->isLoadingChallenge());
    vm->submitAnswer(0, std::nullopt);  // and a second answer is dropped too
    QTRY_VERIFY_WITH_TIMEOUT(answered, kWaitMs);
    QCOMPARE(m_fx->server->countTo(kExecute), 2);
    const QList<CalibrationRecord> records = CalibrationRecordStore().loadAll();
    QCOMPARE(records.size(), 1);
    QCOMPARE(records[0].selectedOption, -1);
    QCOMPARE(records[0].customAnswer, std::optional<QString>(QStringLiteral("看心情")));
}

void TestIncubatorViewModel::roundFailures_data()
{
    QTest::addColumn<bool>("skillPresent");
    QTest::addColumn<bool>("failAnswer");  // else the question fails
    QTest::addColumn<FakeResponse>("reply");
    QTest::addColumn<QString>("error");
    const FakeResponse prose = skillAnswer("好的！{\"scenario\": \"x\"}");
    QTest::newRow("question: no skill") << false << false << FakeResponse() << QStringLiteral("校准技能未找到");
    QTest::newRow("question: server error")
        << true << false << FakeResponse::json(QJsonObject{{"error", "boom"}}, 500) << QStringLiteral("Server error");
    QTest::newRow("question: prose around the JSON") << true << false << prose << QStringLiteral("JSON 解析失败: ");
    QTest::newRow("answer: server error")
        << true << true << FakeResponse::json(QJsonObject{{"error", "boom"}}, 502) << QStringLiteral("Server error");
    QTest::newRow("answer: not the analysis")
        << true << true << skillAnswer(challengeReply()) << QStringLiteral("JSON 解析失败: ");
}

void TestIncubatorViewModel::roundFailures()
{
    QFETCH(bool, skillPresent);
    QFETCH(bool, failAnswer);
    QFETCH(FakeResponse, reply);
    QFETCH(QString, error);
    seedProfile(1, 3000, QStringLiteral("报告"));
    if (!skillPresent) {
        QVERIFY(QDir(m_fx->skills->storageDirectory() + "/internal-kestrin-calibration").removeRecursively());
        m_fx->skills->loadAllSkills();
    }
    m_fx->server->onSequence(
        "POST", kExecute,
        failAnswer ? QList<FakeResponse>{skillAnswer(challengeReply()), reply} : QList<FakeResponse>{reply});
    auto vm = makeViewModel();
    waitDone([&](auto done) { vm->startCalibration(done); });
    if (failAnswer) {
        QVERIFY(!vm->isError());
        waitDone([&](auto done) { vm->submitAnswer(2, std::nullopt, done); });
    }
    QVERIFY(vm->isError());
    QVERIFY2(vm->errorMessage().value_or(QString()).contains(error), qPrintable(vm->errorMessage().value_or("-")));
    QVERIFY(!vm->isLoadingChallenge() && !vm->isSubmittingAnswer());
    QVERIFY(!vm->showReceiptSlip());
    // A failed question leaves nothing; a failed answer stays "analyzing" for the next visit.
    const auto flow = RecoveryManager().loadCalibrationFlowState();
    QCOMPARE(flow.has_value(), failAnswer);
    if (flow) {
        QCOMPARE(flow->phase, CalibrationPhase::analyzing);
        QCOMPARE(flow->selectedOption, std::optional<int>(2));
    }
    QCOMPARE(KestrinTwinProfileStore().load().totalXP, qint64(3000));
    vm->loadLocalData();  // the next reload clears the message
    QVERIFY(!vm->isError() && !vm->errorMessage());
}

void TestIncubatorViewModel::crashMidAnswerIsAnalysedOnTheNextVisit()
{
    seedProfile(1, 5000, QStringLiteral("报告"));
    m_fx->server->onSequence("POST", kExecute, {skillAnswer(challengeReply()), silence()});
    {
        auto vm = makeViewModel();
        waitDone([&](auto done) { vm->startCalibration(done); });
        vm->submitAnswer(std::nullopt, QStringLiteral("自己的话"));
        QTRY_COMPARE_WITH_TIMEOUT(m_fx->server->countTo(kExecute), 2, kWaitMs);
    }
    m_fx->restartProcess();  // the application goes away while the answer is analysed
    const auto left = RecoveryManager().loadCalibrationFlowState();
    QVERIFY(left && left->phase == CalibrationPhase::analyzing);
    QCOMPARE(left->customAnswer, std::optional<QString>(QStringLiteral("自己的话")));

    m_fx->server->clearRequests();
    m_fx->server->on("POST", kExecute, skillAnswer(analysisReply()));
    auto vm = makeViewModel();
    waitDone([&](auto done) { vm->checkAndRecover(done); });
    QCOMPARE(skillsAsked(), QStringList{IncubatorViewModel::calibrationSkillId});
    QVERIFY(m_fx->server->requestsTo(kExecute).at(0).json().value("message").toString().contains(
        QStringLiteral("- 自定义答案: 自己的话")));
    QVERIFY(!RecoveryManager().loadCalibrationFlowState());
    QCOMPARE(CalibrationRecordStore().loadAll().size(), 1);
    QCOMPARE(KestrinTwinProfileStore().load().totalXP, qint64(5300));
    QCOMPARE(vm->kestrinResponse(), std::optional<QString>(QStringLiteral("你很会享受生活")));
}

void TestIncubatorViewModel::answerIsAnalysedOncePerProcess_data()
{
    QTest::addColumn<qint64>("startXP");
    QTest::addColumn<bool>("switchLanguage");
    QTest::addColumn<int>("rebuilds");
    QTest::newRow("page left and opened again") << qint64(15000) << false << 1;
    QTest::newRow("language switched, twice") << qint64(15000) << true << 2;
    // The answer's level-up starts a profiling run that is still waiting when the page is rebuilt.
    QTest::newRow("rebuilt during the level-up's profiling") << qint64(21800) << false << 2;
}

void TestIncubatorViewModel::answerIsAnalysedOncePerProcess()
{
    QFETCH(qint64, startXP);
    QFETCH(bool, switchLanguage);
    QFETCH(int, rebuilds);
    const bool levelsUp = KestrinTwinXP::calculateLevel(startXP + 300) > KestrinTwinXP::calculateLevel(startXP);
    seedProfile(KestrinTwinXP::calculateLevel(startXP), startXP, QStringLiteral("报告"));
    constexpr int held = 800;  // the server thinks while the page is destroyed and rebuilt
    m_fx->server->onSequence("POST", kExecute,
                             {skillAnswer(challengeReply()), skillAnswer(analysisReply(), held),
                              skillAnswer(profilingReply(QStringLiteral("新画像")), held)});
    IncubatorViewModel* vm = showPage();
    QTRY_VERIFY_WITH_TIMEOUT(vm->hasCompletedProfiling(), kWaitMs);
    waitDone([&](auto done) { vm->startCalibration(done); });
    vm->submitAnswer(1, std::nullopt);
    QTRY_COMPARE_WITH_TIMEOUT(m_fx->server->countTo(kExecute), 2, kWaitMs);
    for (int i = 0; i < rebuilds; ++i) {
        leavePage(vm);
        if (switchLanguage)
            m_fx->env->localization().setCurrentLanguage(i % 2 ? AppLanguage::chinese : AppLanguage::english);
        vm = showPage();
        if (i == 0) {
            // The new page shows the answer being analysed instead of sending it again.
            QVERIFY(vm->isSubmittingAnswer());
            QVERIFY(!vm->showReceiptSlip());
        }
        if (levelsUp && i == 0)
            QTRY_COMPARE_WITH_TIMEOUT(m_fx->server->countTo(kExecute), 3, kWaitMs);  // the profiling waits
    }
    QTRY_VERIFY_WITH_TIMEOUT(!vm->isSubmittingAnswer(), kWaitMs);
    if (levelsUp)
        QTRY_COMPARE_WITH_TIMEOUT(vm->summary(), QStringLiteral("新画像"), kWaitMs);
    // One answer: one record, 300 points, one of the day's three calibrations, no flow left.
    QCOMPARE(CalibrationRecordStore().loadAll().size(), 1);
    const KestrinTwinProfile stored = KestrinTwinProfileStore().load();
    QCOMPARE(stored.totalXP, startXP + 300);
    QCOMPARE(stored.version, 1);
    QCOMPARE(vm->totalXP(), startXP + 300);
    QCOMPARE(vm->challengesRemaining(), 2);
    QVERIFY(!RecoveryManager().loadCalibrationFlowState());
    QVERIFY(!RecoveryManager().loadProfilingFlowState());
    // Another visit afterwards sends nothing either.
    leavePage(vm);
    vm = showPage();
    QTest::qWait(50);  // nothing is due: give a wrongly started run a chance to show
    QStringList expected{IncubatorViewModel::calibrationSkillId, IncubatorViewModel::calibrationSkillId};
    if (levelsUp)
        expected << QString::fromLatin1(KestrinProfiler::skillId);
    QCOMPARE(skillsAsked(), expected);
    leavePage(vm);
}

void TestIncubatorViewModel::unansweredQuestionComesBack()
{
    seedProfile(1, 5000, QStringLiteral("报告"));
    m_fx->server->on("POST", kExecute, skillAnswer(challengeReply()));
    {
        auto vm = makeViewModel();
        waitDone([&](auto done) { vm->startCalibration(done); });
        vm->dismissReceiptSlip();
    }
    m_fx->server->clearRequests();
    auto vm = makeViewModel();
    waitDone([&](auto done) { vm->checkAndRecover(done); });
    QVERIFY(vm->showReceiptSlip());
    QCOMPARE(vm->currentChallenge()->scenario, QStringLiteral("周末你会？"));
    QCOMPARE(m_fx->server->countTo(kExecute), 0);
}

void TestIncubatorViewModel::profilingSkillChoice_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("profileText");
    QTest::addColumn<QString>("skill");
    QTest::newRow("first report") << 1 << QString() << QString::fromLatin1(KestrinProfiler::initialSkillId);
    QTest::newRow("level 1, blank report (not trimmed)")
        << 1 << QStringLiteral("  \n") << QString::fromLatin1(KestrinProfiler::skillId);
    QTest::newRow("level 2 without report") << 2 << QString() << QString::fromLatin1(KestrinProfiler::skillId);
}

void TestIncubatorViewModel::profilingSkillChoice()
{
    QFETCH(int, level);
    QFETCH(QString, profileText);
    QFETCH(QString, skill);
    QCOMPARE(KestrinProfiler::skillIdFor(level, profileText), skill);
    // The empty-report fallback of recovery runs the same choice through the server.
    seedProfile(level, level == 1 ? 2000 : 12000, profileText);
    m_fx->server->on("POST", kExecute, skillAnswer(profilingReply()));
    auto vm = makeViewModel();
    waitDone([&](auto done) { vm->checkAndRecover(done); });
    if (profileText.isEmpty()) {
        QTRY_COMPARE_WITH_TIMEOUT(skillsAsked(), QStringList{skill}, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(vm->summary(), QStringLiteral("安静的观察者"), kWaitMs);
    } else {
        QTest::qWait(50);  // nothing is due: give a wrongly started run a chance to show
        QCOMPARE(m_fx->server->countTo(kExecute), 0);
    }
}

void TestIncubatorViewModel::profilingStoresReportAndConsumesInputs()
{
    seedProfile(2, 12500, QStringLiteral("旧报告"));
    ASRCorpusStore corpus({}, nullptr);
    const auto first = corpus.append("第一句", QString("org.example.Editor"), QString("Editor"));
    seedRecordsToday(1);
    FakeResponse slow = skillAnswer(profilingReply(), 300);
    m_fx->server->on("POST", kExecute, slow);
    KestrinTwinProfileStore profiles;
    CalibrationRecordStore records;
    RecoveryManager recovery;
    KestrinProfiler profiler(profiles, corpus, records, recovery);  // the shape the debug page uses too
    ProfilingRunResult result;
    bool done = false;
    profiler.run(2, 0, [&](const ProfilingRunResult& r) {
        result = r;
        done = true;
    });
    const auto running = RecoveryManager().loadProfilingFlowState();
    QVERIFY(running && running->phase == ProfilingPhase::running);
    QCOMPARE(running->corpusIds, std::optional<QList<QUuid>>(QList<QUuid>{first->id}));
    QCOMPARE(running->maxRetries, 3);
    const auto later = corpus.append("等待时说的话");  // dictated while the run waits
    QVERIFY(KestrinTwinProfileStore().awardExperience(40).saved);
    QTRY_VERIFY_WITH_TIMEOUT(done, kWaitMs);
    QCOMPARE(result.outcome, ProfilingRunResult::Outcome::updated);
    const QString message = m_fx->server->requestsTo(kExecute).at(0).json().value("message").toString();
    QVERIFY(message.startsWith(QStringLiteral("## 上一轮构筑报告（记忆）\n旧报告\n")));
    QVERIFY(message.contains(QStringLiteral("- 【Editor】第一句")));
    QVERIFY(!message.contains(QStringLiteral("等待时说的话")));

    const KestrinTwinProfile stored = KestrinTwinProfileStore().load();
    QCOMPARE(stored.summary, QStringLiteral("安静的观察者"));
    QCOMPARE(stored.profileText, QString::fromUtf8(profilingReply()));
    QCOMPARE(stored.totalXP, qint64(12540));
    QCOMPARE(stored.level, 2);
    QCOMPARE(stored.version, 0);
    const QList<ASRCorpusEntry> entries = corpus.loadAll();
    QCOMPARE(entries[0].consumedAtLevel, std::optional<int>(2));
    QCOMPARE(entries[1].id, later->id);
    QCOMPARE(entries[1].consumedAtLevel, std::nullopt);
    QVERIFY(CalibrationRecordStore().unconsumed().isEmpty());
    QVERIFY(!RecoveryManager().loadProfilingFlowState());
}

void TestIncubatorViewModel::profilingWithoutSummaryChangesNothing()
{
    seedProfile(3, 25000, QStringLiteral("旧报告"), QStringLiteral("旧画像"));
    ASRCorpusStore({}, nullptr).append("一句", QString("a"), QString("A"));
    const QList<QByteArray> replies{"报告\n{ \"summary\": \"有空格\"}", "报告 {\"summary\": \"x\"} 结束}"};
    for (const QByteArray& reply : replies) {
        m_fx->server->on("POST", kExecute, skillAnswer(reply));
        auto vm = makeViewModel();
        ProfilingRunResult result;
        bool done = false;
        vm->profiler().run(3, 0, [&](const ProfilingRunResult& r) { result = r, done = true; });
        QTRY_VERIFY_WITH_TIMEOUT(done, kWaitMs);
        QCOMPARE(result.outcome, ProfilingRunResult::Outcome::noSummary);
        QCOMPARE(KestrinTwinProfileStore().load().summary, QStringLiteral("旧画像"));
        QCOMPARE(ASRCorpusStore({}, nullptr).unconsumed().size(), 1);
        QVERIFY(!RecoveryManager().loadProfilingFlowState());
    }
}

void TestIncubatorViewModel::failingProfilingIsRetriedTwiceThenDropped()
{
    seedProfile(2, 13000, QStringLiteral("报告"));
    m_fx->server->on("POST", kExecute, FakeResponse::json(QJsonObject{{"error", "down"}}, 503));
    {
        auto vm = makeViewModel();
        vm->startObservingLLMNotifications();
        NotificationCenter::defaultCenter().post(NotificationName::kestrinTwinManualProfiling);
        QTRY_VERIFY_WITH_TIMEOUT(RecoveryManager().loadProfilingFlowState() &&
                                     RecoveryManager().loadProfilingFlowState()->phase == ProfilingPhase::pending,
                                 kWaitMs);
        QCOMPARE(RecoveryManager().loadProfilingFlowState()->retryCount, 1);
        QVERIFY(!vm->isError());  // profiling failures never reach the page
    }
    for (int visit = 2; visit <= 3; ++visit) {
        auto vm = makeViewModel();
        const int before = m_fx->server->countTo(kExecute);
        waitDone([&](auto done) { vm->checkAndRecover(done); });
        QTRY_COMPARE_WITH_TIMEOUT(m_fx->server->countTo(kExecute), before + 1, kWaitMs);
        if (visit == 2)
            QTRY_COMPARE_WITH_TIMEOUT(RecoveryManager().loadProfilingFlowState()->retryCount, 2, kWaitMs);
        else
            QTRY_VERIFY_WITH_TIMEOUT(!RecoveryManager().loadProfilingFlowState(), kWaitMs);
    }
    auto vm = makeViewModel();  // a report exists, so no fallback run either
    waitDone([&](auto done) { vm->checkAndRecover(done); });
    QTest::qWait(50);
    QCOMPARE(m_fx->server->countTo(kExecute), 3);
}

void TestIncubatorViewModel::crashMidProfilingResumesWithItsCount()
{
    seedProfile(4, 35000, QStringLiteral("报告"));
    ProfilingFlowState pending;
    pending.phase = ProfilingPhase::pending;
    pending.triggerLevel = 4;
    pending.retryCount = 1;
    pending.maxRetries = 3;
    pending.updatedAt = PersonaFile::now();
    RecoveryManager().saveProfilingFlowState(pending);
    m_fx->server->on("POST", kExecute, silence());
    {
        auto vm = makeViewModel();
        waitDone([&](auto done) { vm->checkAndRecover(done); });
        QTRY_COMPARE_WITH_TIMEOUT(m_fx->server->countTo(kExecute), 1, kWaitMs);
        const auto running = RecoveryManager().loadProfilingFlowState();
        QCOMPARE(running->phase, ProfilingPhase::running);
        QCOMPARE(running->retryCount, 1);
    }
    m_fx->restartProcess();  // gone while the server thinks
    m_fx->server->on("POST", kExecute, skillAnswer(profilingReply(QStringLiteral("新画像"))));
    auto vm = makeViewModel();
    waitDone([&](auto done) { vm->checkAndRecover(done); });
    QTRY_COMPARE_WITH_TIMEOUT(vm->summary(), QStringLiteral("新画像"), kWaitMs);
    QVERIFY(!RecoveryManager().loadProfilingFlowState());
    QCOMPARE(skillsAsked().last(), QString::fromLatin1(KestrinProfiler::skillId));
}

void TestIncubatorViewModel::recoveryLeavesExhaustedFlows()
{
    seedProfile(2, 13000, QStringLiteral("报告"));
    for (const auto& [retry, level] : {std::pair<int, std::optional<int>>{3, 2}, {0, std::nullopt}}) {
        ProfilingFlowState flow;
        flow.phase = ProfilingPhase::pending;
        flow.triggerLevel = level;
        flow.retryCount = retry;
        flow.maxRetries = 3;
        flow.updatedAt = PersonaFile::now();
        RecoveryManager().saveProfilingFlowState(flow);
        auto vm = makeViewModel();
        waitDone([&](auto done) { vm->checkAndRecover(done); });
        QTest::qWait(50);
        QCOMPARE(m_fx->server->countTo(kExecute), 0);
        QCOMPARE(RecoveryManager().loadProfilingFlowState(), std::optional<ProfilingFlowState>(flow));
    }
}

void TestIncubatorViewModel::notifications()
{
    seedProfile(4, 35000, QStringLiteral("报告"));
    m_fx->server->on("POST", kExecute, skillAnswer(profilingReply(), 100));
    auto vm = makeViewModel();
    vm->startObservingLLMNotifications();
    vm->startObservingLLMNotifications();  // the page appears again: still one of each
    NotificationCenter& center = NotificationCenter::defaultCenter();

    QVERIFY(KestrinTwinProfileStore().awardExperience(250).saved);
    center.post(NotificationName::kestrinTwinStatusShouldRefresh);
    QCOMPARE(vm->totalXP(), qint64(35000));  // delivered on the queue, after the poster's work
    QTRY_COMPARE(vm->totalXP(), qint64(35250));

    center.post(NotificationName::kestrinTwinDidLevelUp);  // no "newLevel": the current level
    QTRY_VERIFY(vm->isLevelingUp());
    QTRY_COMPARE_WITH_TIMEOUT(m_fx->server->countTo(kExecute), 1, kWaitMs);
    QVERIFY(m_fx->server->requestsTo(kExecute).at(0).json().value("message").toString().contains(
        QStringLiteral("\nLv.4\n")));

    center.post(NotificationName::kestrinTwinDidLevelUp, {{NotificationName::newLevelKey, 5}});
    QTRY_COMPARE_WITH_TIMEOUT(m_fx->server->countTo(kExecute), 2, kWaitMs);

    center.post(NotificationName::kestrinTwinManualProfiling);
    QTRY_COMPARE_WITH_TIMEOUT(m_fx->server->countTo(kExecute), 3, kWaitMs);
    QTest::qWait(150);
    QCOMPARE(m_fx->server->countTo(kExecute), 3);  // one manual subscription, one run

    vm->stopObservingLLMNotifications();
    QVERIFY(KestrinTwinProfileStore().awardExperience(50).saved);
    center.post(NotificationName::kestrinTwinStatusShouldRefresh);
    center.post(NotificationName::kestrinTwinDidLevelUp, {{NotificationName::newLevelKey, 6}});
    QTest::qWait(100);
    QCOMPARE(vm->totalXP(), qint64(35250));
    QTRY_VERIFY_WITH_TIMEOUT(!vm->isLevelingUp(), kWaitMs);
    QCOMPARE(m_fx->server->countTo(kExecute), 3);
}

void TestIncubatorViewModel::ceremonyTimeline()
{
    auto vm = makeViewModel();
    const QList<qint64> before = vm->matrixModel().activationOrder();
    QList<QPair<int, qint64>> phases{{0, 0}};
    QElapsedTimer clock;
    connect(vm.get(), &IncubatorViewModel::stateChanged, this, [&] {
        if (phases.last().first != vm->levelUpPhase())
            phases.append({vm->levelUpPhase(), clock.elapsed()});
    });
    clock.start();
    bool firstPhaseAtOnce = false;
    waitDone([&](auto done) {
        vm->performLevelUpCeremony(done);
        firstPhaseAtOnce = vm->levelUpPhase() == 1;
    });
    QList<int> seen;
    for (const auto& p : phases)
        seen << p.first;
    QCOMPARE(seen, (QList<int>{0, 1, 2, 3, 0}));
    QVERIFY(firstPhaseAtOnce);  // the first phase starts with the call, not on a timer
    QVERIFY(phases[2].second >= 500 && phases[3].second >= 800 && phases[4].second >= 1300);
    QVERIFY(!vm->isLevelingUp());
    const QList<qint64> after = vm->matrixModel().activationOrder();
    QVERIFY(after != before);
    QVERIFY(KestrinMatrixModel::isValidPermutation(after));
    const IncubatorViewModel fresh(*m_fx->flows, FileLogger::shared(), m_fx->env->defaults());
    QCOMPARE(fresh.matrixModel().activationOrder(), after);  // stored
}

void TestIncubatorViewModel::idleLines()
{
    m_fx->env->localization().setCurrentLanguage(AppLanguage::english);
    seedProfile(5, 45000);
    auto vm = makeViewModel();
    QStringList typed;
    connect(vm.get(), &IncubatorViewModel::stateChanged, this, [&] {
        if (typed.isEmpty() || typed.last() != vm->idleText())
            typed << vm->idleText();
    });
    vm->startIdleTextCycle();
    QVERIFY(vm->isTypingIdle());
    QCOMPARE(vm->idleText(), QString());
    QTRY_VERIFY_WITH_TIMEOUT(!vm->isTypingIdle(), kWaitMs);
    const QString line = vm->idleText();
    QVERIFY2(L::Incubator::idleTextsLevel4to6().contains(line), qPrintable(line));
    QCOMPARE(typed.size(), line.size() + 1);  // "", then one character a tick
    QCOMPARE(typed.value(1), line.left(1));

    vm->startIdleTextCycle();
    QTRY_VERIFY(vm->idleText().size() >= 2);
    vm->stopIdleTextCycle();
    const QString partial = vm->idleText();
    QVERIFY(!vm->isTypingIdle());
    QTest::qWait(120);
    QCOMPARE(vm->idleText(), partial);  // stopped where it was
}

QTEST_GUILESS_MAIN(TestIncubatorViewModel)
#include "tst_incubator_viewmodel.moc"
