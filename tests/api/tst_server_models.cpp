#include "api/ServerModels.h"

#include <QJsonDocument>
#include <QtTest>

namespace {
QJsonObject parse(const char* json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}
}  // namespace

class TestServerModels : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void chatRequestLeavesAbsentOptionalsOut()
    {
        OrluneRequest r;
        r.message = "m";
        r.profile = "standard";
        r.enable_in_sentence = true;
        r.enable_trigger = false;
        const QJsonObject o = r.toJson();
        QStringList keys = o.keys();
        keys.sort();
        QCOMPARE(keys, (QStringList{"enable_in_sentence", "enable_trigger", "message", "mode", "profile"}));
        QVERIFY(!ServerModels::compact(o).contains("null"));

        r.enable_trigger = true;
        r.trigger_word = QString("");
        QVERIFY(r.toJson().contains("trigger_word"));  // also when it is empty
        QCOMPARE(OrluneRequest::fromJson(r.toJson())->trigger_word, std::optional<QString>(""));
    }

    void skillContextKeys_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("noInput") << int(ContextBehavior::Kind::noInput) << QByteArray(R"({"type":"no_input"})");
        QTest::newRow("directOutput") << int(ContextBehavior::Kind::directOutput)
                                      << QByteArray(R"({"type":"direct_output"})");
        QTest::newRow("explain") << int(ContextBehavior::Kind::explain)
                                 << QByteArray(R"({"selected_text":"S","type":"explain"})");
        QTest::newRow("rewrite") << int(ContextBehavior::Kind::rewrite)
                                 << QByteArray(R"({"selected_text":"S","type":"rewrite"})");
    }

    void skillContextKeys()
    {
        QFETCH(int, kind);
        QFETCH(QByteArray, expected);
        const auto k = ContextBehavior::Kind(kind);
        const ContextBehavior b = k == ContextBehavior::Kind::rewrite        ? ContextBehavior::rewrite("S")
                                  : k == ContextBehavior::Kind::explain      ? ContextBehavior::explain("S")
                                  : k == ContextBehavior::Kind::directOutput ? ContextBehavior::directOutput()
                                                                             : ContextBehavior::noInput();
        QCOMPARE(SkillExecuteRequest::ContextInfo::from(b).toJson(), QJsonDocument::fromJson(expected).object());
    }

    void profileReplyDecoding_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("decodes");
        const QByteArray usage = R"("usage":{"used":1,"limit":-1,"reset_at":"2026-01-31T16:00:00Z"})";
        QTest::newRow("status null, no period end")
            << QByteArray(R"({"subscription":{"plan":"free","status":null,"is_lifetime_vip":false},)") + usage + "}"
            << true;
        QTest::newRow("extra keys ignored")
            << QByteArray(R"({"x":1,"subscription":{"plan":"free","is_lifetime_vip":true,"y":2},)") + usage + "}"
            << true;
        QTest::newRow("no is_lifetime_vip") << QByteArray(R"({"subscription":{"plan":"free"},)") + usage + "}" << false;
        QTest::newRow("limit as a string")
            << QByteArray(
                   R"({"subscription":{"plan":"free","is_lifetime_vip":false},"usage":{"used":1,"limit":"5","reset_at":"x"}})")
            << false;
        QTest::newRow("no reset_at")
            << QByteArray(R"({"subscription":{"plan":"free","is_lifetime_vip":false},"usage":{"used":1,"limit":5}})")
            << false;
        QTest::newRow("fractional used")
            << QByteArray(
                   R"({"subscription":{"plan":"free","is_lifetime_vip":false},"usage":{"used":1.5,"limit":5,"reset_at":"x"}})")
            << false;
        QTest::newRow("status of another type")
            << QByteArray(R"({"subscription":{"plan":"free","status":3,"is_lifetime_vip":false},)") + usage + "}"
            << false;
    }

    void profileReplyDecoding()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, decodes);
        QCOMPARE(ProfileResponse::fromJson(QJsonDocument::fromJson(json).object()).has_value(), decodes);
    }

    void chatReplyNeedsUsage()
    {
        QVERIFY(!OrluneResponse::fromJson(parse(R"({"text":"t"})")));
        QVERIFY(!OrluneResponse::fromJson(parse(R"({"text":"t","usage":{"input_tokens":1}})")));
        const auto ok = OrluneResponse::fromJson(parse(R"({"text":"t","usage":{"input_tokens":1,"output_tokens":2}})"));
        QVERIFY(ok);
        QCOMPARE(ok->usage.output_tokens, 2);
    }

    // A reply's lone surrogates become U+FFFD: the text typed and the text stored stay one.
    void replyTextIsWellFormed()
    {
        const auto reply = OrluneResponse::fromJson(
            parse(R"({"text":"A\ud800B\udfffC\ud83dD","usage":{"input_tokens":1,"output_tokens":2}})"));
        QVERIFY(reply);
        QCOMPARE(reply->text, QString::fromUtf16(u"A\uFFFDB\uFFFDC\uFFFDD"));
    }

    void usageReplyIgnoresExtraKeys()
    {
        const auto u = UsageReportResponse::fromJson(parse(R"({"used":7,"limit":-1,"extra":true})"));
        QVERIFY(u);
        QCOMPARE(u->limit, -1);
    }

    void errorBodyNeedsCode()
    {
        QVERIFY(!OrluneErrorResponse::fromJson(parse(R"({"error":{"message":"m"}})")));
        QCOMPARE(OrluneErrorResponse::fromJson(parse(R"({"error":{"code":"C","message":"m"}})"))->error.code,
                 QString("C"));
    }

    void roundTrips()
    {
        ProfileResponse p;
        p.subscription = {"pro", std::nullopt, true, QString("2026-02-01T00:00:00Z")};
        p.usage = {5, 10, "2026-01-31T16:00:00.000Z"};
        const auto back = ProfileResponse::fromJson(p.toJson());
        QVERIFY(back);
        QCOMPARE(back->toJson(), p.toJson());
        QVERIFY(!p.toJson().value("subscription").toObject().contains("status"));
        SkillExecuteRequest s{"sys", "msg", {"rewrite", QString("sel")}};
        QCOMPARE(SkillExecuteRequest::fromJson(s.toJson())->toJson(), s.toJson());
    }
};

QTEST_GUILESS_MAIN(TestServerModels)
#include "tst_server_models.moc"
