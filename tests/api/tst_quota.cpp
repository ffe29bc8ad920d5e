#include "ApiTestSupport.h"
#include "FakeHttpServer.h"
#include "TestEnv.h"

#include "api/QuotaManager.h"

#include <QRegularExpression>
#include <QSignalSpy>

namespace {

ProfileResponse profileOf(qint64 used, qint64 limit, const QString& plan = "free", bool vip = false,
                          const QString& resetAt = "2026-01-31T16:00:00Z")
{
    ProfileResponse p;
    p.subscription.plan = plan;
    p.subscription.is_lifetime_vip = vip;
    p.usage = {used, limit, resetAt};
    return p;
}

const QDateTime kNow(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC);

// Counts the token reads, each of which waits on the keychain in the application.
class CountingAuth : public FakeAuth {
public:
    mutable int reads = 0;
    std::optional<QString> getToken() const override
    {
        ++reads;
        return FakeAuth::getToken();
    }
};

}  // namespace

class TestQuota : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnv> env;
    std::unique_ptr<FakeHttpServer> server;
    std::unique_ptr<FakeAuth> auth;
    std::unique_ptr<OrluneAPIClient> client;
    std::unique_ptr<QuotaManager> quota;

    bool runToEnd(const std::function<void(std::function<void()>)>& call)
    {
        bool done = false;
        call([&] { done = true; });
        return QTest::qWaitFor([&] { return done; }, 5000);
    }

private Q_SLOTS:
    void init()
    {
        env = std::make_unique<TestEnv>();
        server = std::make_unique<FakeHttpServer>();
        QVERIFY(server->start() != 0);
        auth = std::make_unique<FakeAuth>();
        client = std::make_unique<OrluneAPIClient>(*auth, server->origin());
        client->setDeviceIdProvider([] { return QStringLiteral("D"); });
        quota = std::make_unique<QuotaManager>(*client);
    }

    void cleanup()
    {
        quota.reset();
        client.reset();
        server.reset();
        env.reset();
    }

    // The quota and the usage are an account's: signed out, neither is asked for nor sent, and
    // nothing fails.
    void signedOutAsksNothing()
    {
        auth->token.reset();
        QTest::failOnWarning(QRegularExpression(QStringLiteral("QuotaManager")));
        int done = 0;
        quota->refresh([&done] { ++done; });
        quota->reportAndRefresh(12, [&done] { ++done; });
        QCOMPARE(done, 2);
        QVERIFY(!quota->isRefreshing());
        for (int turn = 0; turn < 3; ++turn)  // what a request would have queued
            QCoreApplication::processEvents();
        QCOMPARE(server->requests().size(), 0);
    }

    void creationValues()
    {
        QCOMPARE(quota->usedCharacters(), 0);
        QCOMPARE(quota->limitCharacters(), 0);
        QCOMPARE(quota->plan(), QString("free"));
        QCOMPARE(quota->usedPercentage(), 0.0);
        env->localization().setCurrentLanguage(AppLanguage::english);
        QCOMPARE(quota->formattedUsed(), QString("0 / 0 characters"));
        QCOMPARE(quota->formattedResetTime(), QString());
    }

    void derivedValues_data()
    {
        QTest::addColumn<qint64>("used");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<QString>("plan");
        QTest::addColumn<bool>("vip");
        QTest::addColumn<int>("tier");
        QTest::addColumn<double>("fraction");
        QTest::addColumn<QString>("chinese");
        QTest::addColumn<QString>("english");
        using T = QuotaManager::UserTier;
        QTest::newRow("limited") << qint64(1234) << qint64(5000) << "free" << false << int(T::free) << 0.2468
                                 << "1234 / 5000 字符"
                                 << "1234 / 5000 characters";
        QTest::newRow("unlimited") << qint64(1234) << qint64(-1) << "pro" << false << int(T::pro) << 0.0
                                   << "1234 字符无限制"
                                   << "1234 characters · Unlimited";
        QTest::newRow("over the limit") << qint64(6000) << qint64(5000) << "Pro" << false << int(T::free) << 1.0
                                        << "6000 / 5000 字符"
                                        << "6000 / 5000 characters";
        QTest::newRow("negative used, lifetime")
            << qint64(-5) << qint64(5000) << "pro" << true << int(T::lifetimeVip) << 0.0 << "-5 / 5000 字符"
            << "-5 / 5000 characters";
        QTest::newRow("zero limit") << qint64(5) << qint64(0) << "team" << false << int(T::free) << 0.0 << "5 / 0 字符"
                                    << "5 / 0 characters";
    }

    void derivedValues()
    {
        QFETCH(qint64, used);
        QFETCH(qint64, limit);
        QFETCH(QString, plan);
        QFETCH(bool, vip);
        QFETCH(int, tier);
        QFETCH(double, fraction);
        QFETCH(QString, chinese);
        QFETCH(QString, english);
        quota->update(profileOf(used, limit, plan, vip));
        QCOMPARE(int(quota->userTier()), tier);
        QCOMPARE(quota->isUnlimited(), limit == -1);
        QVERIFY(qAbs(quota->usedPercentage() - fraction) < 1e-9);
        env->localization().setCurrentLanguage(AppLanguage::chinese);
        QCOMPARE(quota->formattedUsed(), chinese);
        env->localization().setCurrentLanguage(AppLanguage::english);
        QCOMPARE(quota->formattedUsed(), english);
    }

    void resetTime_data()
    {
        QTest::addColumn<qint64>("secondsAhead");
        QTest::addColumn<QString>("chinese");
        QTest::addColumn<QString>("english");
        QTest::newRow("30 minutes") << qint64(30 * 60) << "< 1小时后重置"
                                    << "Resets in < 1 hour";
        QTest::newRow("5 h 40 min") << qint64(5 * 3600 + 40 * 60) << "5小时后重置"
                                    << "Resets in 5 hours";
        QTest::newRow("23 h 59 min") << qint64(23 * 3600 + 59 * 60) << "23小时后重置"
                                     << "Resets in 23 hours";
        QTest::newRow("exactly 24 h") << qint64(24 * 3600) << "1天后重置"
                                      << "Resets in 1 day";
        QTest::newRow("47 h 59 min") << qint64(47 * 3600 + 59 * 60) << "1天后重置"
                                     << "Resets in 1 day";
        QTest::newRow("3 days 2 h") << qint64(74 * 3600) << "3天后重置"
                                    << "Resets in 3 days";
        QTest::newRow("exactly now") << qint64(0) << "已过期"
                                     << "Expired";
        QTest::newRow("one second ago") << qint64(-1) << "已过期"
                                        << "Expired";
    }

    void resetTime()
    {
        QFETCH(qint64, secondsAhead);
        QFETCH(QString, chinese);
        QFETCH(QString, english);
        quota->update(profileOf(1, 2, "free", false, kNow.addSecs(secondsAhead).toString(Qt::ISODate)));
        QVERIFY(quota->resetAt());
        env->localization().setCurrentLanguage(AppLanguage::chinese);
        QCOMPARE(quota->formattedResetTime(kNow), chinese);
        env->localization().setCurrentLanguage(AppLanguage::english);
        QCOMPARE(quota->formattedResetTime(kNow), english);
    }

    void timestamps_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("expected");
        const QDateTime t(QDate(2026, 1, 31), QTime(16, 0), Qt::UTC);
        QTest::newRow("fractional seconds") << "2026-01-31T16:00:00.000Z" << t;
        QTest::newRow("whole seconds") << "2026-01-31T16:00:00Z" << t;
        QTest::newRow("offset") << "2026-02-01T00:00:00+08:00" << t;
        QTest::newRow("blank instead of T, no zone") << "2026-01-31 16:00:00" << QDateTime();
        QTest::newRow("date only") << "2026-01-31" << QDateTime();
        QTest::newRow("no zone") << "2026-01-31T16:00:00" << QDateTime();
        QTest::newRow("month 13") << "2026-13-31T16:00:00Z" << QDateTime();
    }

    void timestamps()
    {
        QFETCH(QString, text);
        QFETCH(QDateTime, expected);
        const auto parsed = QuotaManager::parseTimestamp(text);
        QCOMPARE(parsed.has_value(), expected.isValid());
        if (parsed)
            QCOMPARE(*parsed, expected);
    }

    void unparsableResetLeavesNoResetTime()
    {
        quota->update(profileOf(1, 2, "free", false, "2026-01-31"));
        QVERIFY(!quota->resetAt());
        QCOMPARE(quota->formattedResetTime(), QString());
    }

    void refreshCopiesProfileAndNotifiesOnlyChanges()
    {
        QJsonObject reply{
            {"subscription",
             QJsonObject{{"plan", "pro"}, {"is_lifetime_vip", false}, {"current_period_end", "2026-03-01T00:00:00Z"}}},
            {"usage", QJsonObject{{"used", 40}, {"limit", 100}, {"reset_at", "2026-01-31T16:00:00Z"}}}};
        server->on("GET", "/api/v1/user/profile", FakeResponse::json(reply));
        QSignalSpy used(quota.get(), &QuotaManager::usedCharactersChanged);
        QSignalSpy plan(quota.get(), &QuotaManager::planChanged);
        QVERIFY(runToEnd([&](auto done) { quota->refresh(done); }));
        QCOMPARE(quota->usedCharacters(), 40);
        QCOMPARE(quota->plan(), QString("pro"));
        QCOMPARE(quota->currentPeriodEnd(), std::optional(QDateTime(QDate(2026, 3, 1), QTime(0, 0), Qt::UTC)));
        QCOMPARE(used.count(), 1);
        QVERIFY(runToEnd([&](auto done) { quota->refresh(done); }));
        QCOMPARE(used.count(), 1);  // same values: nobody is told
        QCOMPARE(plan.count(), 1);
    }

    void refreshesAskedMeanwhileJoinTheOneOnItsWay()
    {
        server->on("GET", "/api/v1/user/profile",
                   FakeResponse::json(QJsonObject{
                       {"subscription", QJsonObject{{"plan", "pro"}, {"is_lifetime_vip", false}}},
                       {"usage", QJsonObject{{"used", 40}, {"limit", 100}, {"reset_at", "2026-01-31T16:00:00Z"}}}}));
        int finished = 0;
        quota->refresh([&] { ++finished; });
        quota->refresh([&] { ++finished; });
        quota->refresh();
        QVERIFY(quota->isRefreshing());
        QTRY_COMPARE(finished, 2);
        QVERIFY(!quota->isRefreshing());
        QCOMPARE(server->countTo("/api/v1/user/profile"), 1);
        QCOMPARE(quota->usedCharacters(), 40);
        // Once answered, the next refresh asks again.
        QVERIFY(runToEnd([&](auto done) { quota->refresh(done); }));
        QCOMPARE(server->countTo("/api/v1/user/profile"), 2);
    }

    // A view that asks as it comes on screen is not held up by the request: the call returns
    // before the token is read, and the request leaves from the event loop.
    void refreshLeavesFromTheEventLoop()
    {
        server->on("GET", "/api/v1/user/profile",
                   FakeResponse::json(QJsonObject{
                       {"subscription", QJsonObject{{"plan", "pro"}, {"is_lifetime_vip", false}}},
                       {"usage", QJsonObject{{"used", 7}, {"limit", 100}, {"reset_at", "2026-01-31T16:00:00Z"}}}}));
        CountingAuth counting;
        OrluneAPIClient countingClient(counting, server->origin());
        countingClient.setDeviceIdProvider([] { return QStringLiteral("D"); });
        QuotaManager manager(countingClient);
        bool done = false;
        manager.refresh([&] { done = true; });
        QVERIFY(manager.isRefreshing());
        QCOMPARE(counting.reads, 0);
        QCOMPARE(server->countTo("/api/v1/user/profile"), 0);
        QTRY_VERIFY(done);
        QCOMPARE(counting.reads, 1);
        QCOMPARE(server->countTo("/api/v1/user/profile"), 1);
        QCOMPARE(manager.usedCharacters(), 7);
    }

    void refreshAfterAFailureAsksAgain()
    {
        server->on("GET", "/api/v1/user/profile", FakeResponse::text("", 503));
        QVERIFY(runToEnd([&](auto done) { quota->refresh(done); }));
        QVERIFY(!quota->isRefreshing());
        QVERIFY(runToEnd([&](auto done) { quota->refresh(done); }));
        QCOMPARE(server->countTo("/api/v1/user/profile"), 2);
    }

    void changedOncePerUpdate_data()
    {
        QTest::addColumn<qint64>("used");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<QString>("plan");
        QTest::addColumn<bool>("vip");
        QTest::addColumn<int>("changes");
        QTest::newRow("every value") << qint64(9) << qint64(90) << "pro" << true << 1;
        QTest::newRow("only the use") << qint64(9) << qint64(30) << "free" << false << 1;
        QTest::newRow("nothing") << qint64(3) << qint64(30) << "free" << false << 0;
    }

    void changedOncePerUpdate()
    {
        QFETCH(qint64, used);
        QFETCH(qint64, limit);
        QFETCH(QString, plan);
        QFETCH(bool, vip);
        QFETCH(int, changes);
        quota->update(profileOf(3, 30));
        QSignalSpy changed(quota.get(), &QuotaManager::changed);
        QSignalSpy usedChanged(quota.get(), &QuotaManager::usedCharactersChanged);
        quota->update(profileOf(used, limit, plan, vip, vip ? "2026-02-28T16:00:00Z" : "2026-01-31T16:00:00Z"));
        QCOMPARE(changed.count(), changes);
        QCOMPARE(usedChanged.count(), used == 3 ? 0 : 1);  // the values' own signals stay as they were
    }

    void profileWithoutResetAtChangesNothing()
    {
        quota->update(profileOf(7, 70, "pro"));
        server->on(
            "GET", "/api/v1/user/profile",
            FakeResponse::json(QJsonObject{{"subscription", QJsonObject{{"plan", "free"}, {"is_lifetime_vip", false}}},
                                           {"usage", QJsonObject{{"used", 1}, {"limit", 2}}}}));
        QVERIFY(runToEnd([&](auto done) { quota->refresh(done); }));
        QCOMPARE(quota->usedCharacters(), 7);
        QCOMPARE(quota->plan(), QString("pro"));
        QVERIFY(quota->resetAt());
    }

    void reportOfNothingSendsNothing()
    {
        QVERIFY(runToEnd([&](auto done) { quota->reportAndRefresh(0, done); }));
        QCOMPARE(server->requests().size(), 0);
    }

    void reportTakesServerTotals()
    {
        quota->update(profileOf(1, 2, "pro"));
        server->on("POST", "/api/v1/usage/report", FakeResponse::json(QJsonObject{{"used", 60}, {"limit", 500}}));
        QSignalSpy changed(quota.get(), &QuotaManager::changed);
        QVERIFY(runToEnd([&](auto done) { quota->reportAndRefresh(12, done); }));
        QCOMPARE(changed.count(), 1);  // used and limit, told once
        QCOMPARE(server->requestsTo("/api/v1/usage/report").first().json().value("characters").toInt(), 12);
        QCOMPARE(quota->usedCharacters(), 60);
        QCOMPARE(quota->limitCharacters(), 500);
        QCOMPARE(quota->plan(), QString("pro"));
        QCOMPARE(server->countTo("/api/v1/user/profile"), 0);
    }

    void failedReportFallsBackToOneRefresh()
    {
        quota->update(profileOf(3, 30));
        server->on("POST", "/api/v1/usage/report", FakeResponse::text("", 400));
        server->on("GET", "/api/v1/user/profile", FakeResponse::text("", 503));
        QVERIFY(runToEnd([&](auto done) { quota->reportAndRefresh(5, done); }));
        QCOMPARE(server->countTo("/api/v1/usage/report"), 1);
        QCOMPARE(server->countTo("/api/v1/user/profile"), 1);
        QCOMPARE(quota->usedCharacters(), 3);
        QCOMPARE(quota->limitCharacters(), 30);
    }
};

QTEST_GUILESS_MAIN(TestQuota)
#include "tst_quota.moc"
