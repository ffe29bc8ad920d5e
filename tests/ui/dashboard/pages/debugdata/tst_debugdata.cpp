#include "FakeHttpServer.h"
#include "TestEnv.h"
#include "ApiTestSupport.h"

#include "ai/PromptAnswerer.h"
#include "persona/ASRCorpusStore.h"
#include "skills/SkillManager.h"
#include "ui/dashboard/components/Motion.h"
#include "ui/dashboard/components/DS.h"
#include "ui/dashboard/components/SharedViews.h"
#include "ui/dashboard/pages/debugdata/DebugDataPage.h"

#include <QScopeGuard>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {

const QString kExecute = QString::fromLatin1(OrluneAPIClient::kSkillExecutePath);

FakeResponse skillAnswer(const QString& text, int delayMs = 0)
{
    FakeResponse r = FakeResponse::json(
        QJsonObject{{"text", text}, {"usage", QJsonObject{{"input_tokens", 1}, {"output_tokens", 1}}}});
    r.delayMs = delayMs;
    return r;
}

}  // namespace

class TestDebugData : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void skillChoice_data();
    void skillChoice();
    void runKeepsExperienceDictatedMeanwhile();
    void failures_data();
    void failures();
    void runOutlivesThePage_data();
    void runOutlivesThePage();
    void missingProfileReadsAsInitial();
    void reProfileButtonSpinsWhileRunning();
    void failedReadsWhileItHolds_data();
    void failedReadsWhileItHolds();
    void screenshots();

private:
    std::unique_ptr<DebugDataViewModel> make();
    void seedProfile(int level, qint64 xp, const QString& text);

    std::unique_ptr<TestEnv> m_env;
    std::unique_ptr<FakeHttpServer> m_server;
    FakeAuth m_auth;
    std::unique_ptr<OrluneAPIClient> m_client;
    std::unique_ptr<ServerPromptAnswerer> m_answerer;
    std::unique_ptr<SkillManager> m_skills;
    std::unique_ptr<Reprofiler> m_runs;  // the application's, outliving every page
};

void TestDebugData::init()
{
    m_env = std::make_unique<TestEnv>();
    m_server = std::make_unique<FakeHttpServer>();
    QVERIFY(m_server->start());
    m_client = std::make_unique<OrluneAPIClient>(m_auth, m_server->origin());
    m_answerer = std::make_unique<ServerPromptAnswerer>(*m_client);
    m_skills = std::make_unique<SkillManager>();
    m_skills->ensureBuiltinSkills();
    m_skills->loadAllSkills();
    m_runs = std::make_unique<Reprofiler>();
    m_runs->setHoldTimes(50, 50);
}

void TestDebugData::cleanup()
{
    m_runs.reset();
    m_skills.reset();
    m_answerer.reset();
    m_client.reset();
    m_server.reset();
    m_env.reset();
}

std::unique_ptr<DebugDataViewModel> TestDebugData::make()
{
    auto vm = std::make_unique<DebugDataViewModel>(*m_runs, *m_skills, *m_answerer);
    vm->setHoldTimes(50, 50);
    vm->loadData();
    return vm;
}

void TestDebugData::seedProfile(int level, qint64 xp, const QString& text)
{
    KestrinTwinProfile p = KestrinTwinProfile::initial();
    p.level = level;
    p.totalXP = xp;
    p.profileText = text;
    QVERIFY(KestrinTwinProfileStore().save(p));
}

void TestDebugData::skillChoice_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("skill");
    QTest::newRow("first profile") << 1 << ""
                                   << "internal-kestrin-initial-profiling";
    QTest::newRow("level 1 with a text") << 1 << "old"
                                         << "internal-kestrin-profiling";
    QTest::newRow("level 0 without a text") << 0 << ""
                                            << "internal-kestrin-profiling";
    QTest::newRow("level 3") << 3 << ""
                             << "internal-kestrin-profiling";
}

void TestDebugData::skillChoice()
{
    QFETCH(int, level);
    QFETCH(QString, text);
    QFETCH(QString, skill);
    QCOMPARE(DebugDataViewModel::profilingSkillFor(level, text), skill);
}

void TestDebugData::runKeepsExperienceDictatedMeanwhile()
{
    seedProfile(2, 500, "old report");
    ASRCorpusStore corpus({}, nullptr);
    QVERIFY(corpus.append("我喜欢在周末看书"));
    const QString reply = "开头的说明\n{\"summary\": \"安静的读者\", \"traits\": [1]}\n结尾";
    m_server->on("POST", kExecute, skillAnswer(reply, 300));
    auto vm = make();
    vm->runProfiling();
    QVERIFY(vm->isProfilingRunning());
    vm->runProfiling();  // ignored while running
    // A dictation earns points while the server is thinking.
    QVERIFY(KestrinTwinProfileStore().awardExperience(40).saved);
    QTRY_COMPARE(vm->profilingStatus().kind, DebugDataViewModel::ProfilingStatus::Kind::success);
    QCOMPARE(m_server->requests().size(), 1);
    const auto body = QJsonDocument::fromJson(m_server->requests()[0].body).object();
    QCOMPARE(body.value("context").toObject().value("type").toString(), QString("no_input"));
    const KestrinTwinProfile stored = KestrinTwinProfileStore().load();
    QCOMPARE(stored.summary, QString("安静的读者"));
    QCOMPARE(stored.profileText, reply);
    QCOMPARE(stored.totalXP, 540);
    QCOMPARE(vm->profile().totalXP, 540);
    QVERIFY(corpus.unconsumed().isEmpty());
    QCOMPARE(corpus.loadAll()[0].consumedAtLevel, std::optional<int>(2));
    QTRY_VERIFY(!vm->isProfilingRunning());
    QCOMPARE(vm->profilingStatus().kind, DebugDataViewModel::ProfilingStatus::Kind::idle);
}

void TestDebugData::failures_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<int>("status");
    QTest::newRow("no summary object") << "just prose" << 200;
    QTest::newRow("two objects after the summary") << "{\"summary\": \"a\"} {\"x\": 1}" << 200;
    QTest::newRow("summary not first") << "{\"a\": 1, \"summary\": \"b\"}" << 200;
    QTest::newRow("server error") << "" << 400;
}

void TestDebugData::failures()
{
    QFETCH(QString, reply);
    QFETCH(int, status);
    seedProfile(2, 500, "old report");
    ASRCorpusStore corpus({}, nullptr);
    QVERIFY(corpus.append("一段话"));
    if (status == 200) {
        m_server->on("POST", kExecute, skillAnswer(reply));
    } else {
        FakeResponse r = FakeResponse::json(QJsonObject{{"error", "bad"}});
        r.status = status;
        m_server->on("POST", kExecute, r);
    }
    auto vm = make();
    vm->runProfiling();
    QTRY_COMPARE(vm->profilingStatus().kind, DebugDataViewModel::ProfilingStatus::Kind::error);
    QVERIFY(vm->isProfilingRunning());  // "Failed" holds the button
    QCOMPARE(KestrinTwinProfileStore().load().profileText, QString("old report"));
    QCOMPARE(corpus.unconsumed().size(), 1);
    QTRY_VERIFY(!vm->isProfilingRunning());
}

void TestDebugData::runOutlivesThePage_data()
{
    QTest::addColumn<bool>("pageBackBeforeReply");
    QTest::newRow("page rebuilt while the server thinks") << true;
    QTest::newRow("no page when the reply arrives") << false;
}

void TestDebugData::runOutlivesThePage()
{
    QFETCH(bool, pageBackBeforeReply);
    seedProfile(2, 500, "old report");
    ASRCorpusStore corpus({}, nullptr);
    QVERIFY(corpus.append("我喜欢在周末看书"));
    CalibrationRecord record;
    record.id = QUuid::createUuid();
    record.scenario = "周末你会？";
    record.options = {"宅家", "出游"};
    record.xpEarned = 300;
    record.createdAt = QDateTime::currentDateTimeUtc();
    QVERIFY(CalibrationRecordStore().append(record));
    const QString reply = "报告\n{\"summary\": \"安静的读者\"}";
    m_server->on("POST", kExecute, skillAnswer(reply, 600));

    auto vm = make();
    vm->runProfiling();
    QTRY_COMPARE(m_server->requests().size(), 1);
    vm.reset();  // the user opens another page
    if (pageBackBeforeReply) {
        vm = make();
        QVERIFY(vm->isProfilingRunning());
        QCOMPARE(vm->profilingStatus().kind, DebugDataViewModel::ProfilingStatus::Kind::running);
        vm->runProfiling();  // the button is held: nothing new starts
        QTRY_COMPARE(vm->profilingStatus().kind, DebugDataViewModel::ProfilingStatus::Kind::success);
        QCOMPARE(vm->profile().summary, QString("安静的读者"));  // the page shows what the run saved
    } else {
        QTRY_VERIFY(!m_runs->isRunning());
        vm = make();
        QCOMPARE(vm->profile().summary, QString("安静的读者"));
    }
    QCOMPARE(m_server->requests().size(), 1);
    const KestrinTwinProfile stored = KestrinTwinProfileStore().load();
    QCOMPARE(stored.summary, QString("安静的读者"));
    QCOMPARE(stored.profileText, reply);
    QCOMPARE(corpus.loadAll()[0].consumedAtLevel, std::optional<int>(2));
    QCOMPARE(CalibrationRecordStore().loadAll()[0].consumedAtLevel, std::optional<int>(2));
    QTRY_VERIFY(!vm->isProfilingRunning());
}

void TestDebugData::missingProfileReadsAsInitial()
{
    auto vm = make();
    QCOMPARE(vm->profile().level, 0);
    QVERIFY(vm->profile().summary.isEmpty());
    QVERIFY(vm->records().isEmpty());
    DebugDataPage page(*m_runs, *m_skills, *m_answerer);
    page.show();
    QCOMPARE(DebugDataPage::statusText({DebugDataViewModel::ProfilingStatus::Kind::error, "x"}), QString("Failed"));
}

// While a run is under way (its closing wait included) the button shows the turning spinner
// in place of its symbol; afterwards the symbol is back and nothing turns.
void TestDebugData::reProfileButtonSpinsWhileRunning()
{
    seedProfile(1, 10, "old");
    m_server->on("POST", kExecute, skillAnswer("{\"summary\": \"s\"}", 300));
    DebugDataPage page(*m_runs, *m_skills, *m_answerer);
    page.show();
    auto run = [&page]() -> DSButton* {
        for (DSButton* b : page.findChildren<DSButton*>())
            if (b->accessibleName() == QLatin1String("Re-Profile"))
                return b;
        return nullptr;
    };
    QVERIFY(run());
    QVERIFY(!run()->isBusy());
    run()->click();
    QTRY_VERIFY(run() && run()->isBusy());
    QTRY_VERIFY(run()->spinner()->isTurning());
    QTRY_VERIFY_WITH_TIMEOUT(!page.viewModel().isProfilingRunning(), 10000);
    QTRY_VERIFY(run() && !run()->isBusy());
    QVERIFY(page.findChildren<Spinner*>().isEmpty() || !page.findChildren<Spinner*>().first()->isTurning());
}

void TestDebugData::failedReadsWhileItHolds_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<bool>("switched");  // opened in the other look, switched during the hold
    QTest::newRow("light") << false << false;
    QTest::newRow("dark") << true << false;
    QTest::newRow("dark to light") << false << true;
    QTest::newRow("light to dark") << true << true;
}
// A failed run holds the button on "Failed" for a while: the word reads on the button's face
// for the whole hold, in both looks, also after a switch of the look during the hold.
void TestDebugData::failedReadsWhileItHolds()
{
    QFETCH(bool, dark);
    QFETCH(bool, switched);
    DS::setAppearanceOverride(dark != switched ? DS::Appearance::dark : DS::Appearance::light);
    const auto restore = qScopeGuard([] { DS::setAppearanceOverride(std::nullopt); });
    seedProfile(1, 10, "old");
    FakeResponse refused = FakeResponse::json(QJsonObject{{"error", "bad"}});
    refused.status = 400;
    m_server->on("POST", kExecute, refused);
    m_runs->setHoldTimes(60000, 60000);
    DebugDataPage page(*m_runs, *m_skills, *m_answerer);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    auto run = [&page]() -> DSButton* {
        for (DSButton* b : page.findChildren<DSButton*>())
            if (b->accessibleName() == QLatin1String("Re-Profile"))
                return b;
        return nullptr;
    };
    run()->click();
    QTRY_VERIFY(run() && run()->text() == DebugDataPage::statusText(m_runs->status()) &&
                m_runs->status().kind == Reprofiler::Status::Kind::error);
    QTRY_VERIFY(run() && run()->text() == DebugDataPage::statusText(m_runs->status()));
    QVERIFY(page.viewModel().isProfilingRunning());  // still held
    if (switched)
        DS::setAppearanceOverride(dark ? DS::Appearance::dark : DS::Appearance::light);
    // The button as the page draws it, over the page; the word right of its symbol.
    const QRect where(run()->mapTo(&page, QPoint(0, 0)), run()->size());
    const QImage shot = page.grab(where).toImage();
    const QColor face(shot.pixel(shot.width() - 3, shot.height() / 2));
    qreal best = 1;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = shot.width() / 3; x < shot.width() - 3; ++x)
            best = std::max(best, DS::contrastRatio(QColor(shot.pixel(x, y)), face));
    QVERIFY2(best >= 4.5, qPrintable(QString::number(best)));
    if (const QString dir = qEnvironmentVariable("ORLUNE_SHOT_DIR"); !dir.isEmpty())
        shot.save(QStringLiteral("%1/debugdata-failed-%2%3.png")
                      .arg(dir, dark ? "dark" : "light", switched ? "-switched" : ""));
}

// Pictures for a person to look at: ORLUNE_SHOT_DIR=folder.
void TestDebugData::screenshots()
{
    const QString dir = qEnvironmentVariable("ORLUNE_SHOT_DIR");
    if (dir.isEmpty())
        QSKIP("set ORLUNE_SHOT_DIR to write the page's pictures");
    seedProfile(3, 1234, "# 形神法报告\n喜欢独处，常在深夜写作。\n{\"summary\": \"安静的观察者\"}");
    CalibrationRecord a;
    a.id = QUuid::createUuid();
    a.scenario = "周末的早晨，你醒来发现窗外下着小雨，你会怎么度过这一天？这是一个比较长的情景描述，用来看两行截断。";
    a.options = {"宅家看书", "约朋友出门", "加班"};
    a.selectedOption = 0;
    a.xpEarned = 30;
    a.kestrinResponse = "你很会享受独处的时光。";
    a.analysis = "内向、喜欢安静";
    a.consumedAtLevel = 2;
    a.createdAt = QDateTime::currentDateTimeUtc().addDays(-1);
    CalibrationRecord b = a;
    b.id = QUuid::createUuid();
    b.scenario = "同事请你帮忙，你正忙";
    b.selectedOption = -1;
    b.customAnswer = "先说明情况再约时间";
    b.consumedAtLevel.reset();
    b.createdAt = QDateTime::currentDateTimeUtc();
    QVERIFY(CalibrationRecordStore().save({a, b}));
    DebugDataPage page(*m_runs, *m_skills, *m_answerer);
    page.resize(860, 620);
    page.show();
    QTest::qWait(50);
    QVERIFY(page.grab().save(dir + "/debug-profile.png"));
    page.viewModel().setSelectedTab(DebugDataViewModel::Tab::calibration);
    page.viewModel().selectRecord(b);
    QTest::qWait(50);
    QVERIFY(page.grab().save(dir + "/debug-calibration.png"));
}

QTEST_MAIN(TestDebugData)
#include "tst_debugdata.moc"
