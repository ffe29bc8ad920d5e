#include "persona/LLMJsonParser.h"
#include "persona/PersonaText.h"

#include "core/OutsideText.h"

#include <QtTest>

class TestPersonaParser : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void strip_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("stripped");
        QTest::newRow("bare") << " {\"a\":1} \n"
                              << "{\"a\":1}";
        QTest::newRow("json fence") << "```json\n{\"a\":1}\n```"
                                    << "{\"a\":1}";
        QTest::newRow("JSON fence") << "```JSON\n{\"a\":1}\n```"
                                    << "{\"a\":1}";
        QTest::newRow("no tag") << "```\n{\"a\":1}\n```"
                                << "{\"a\":1}";
        QTest::newRow("fence with blanks around") << "\n  ```json  \n{\"a\":1}\n```  \n"
                                                  << "{\"a\":1}";
        QTest::newRow("fence on one line") << "```{\"a\":1}```"
                                           << "{\"a\":1}";
        QTest::newRow("other tag kept") << "```js\n{\"a\":1}\n```"
                                        << "js\n{\"a\":1}";
        QTest::newRow("prose before: no fence removed") << "Here:\n```json\n{}\n```"
                                                        << "Here:\n```json\n{}\n```";
    }
    void strip()
    {
        QFETCH(QString, reply);
        QFETCH(QString, stripped);
        QCOMPARE(LLMJsonParser::stripMarkdownCodeBlock(reply), stripped);
    }

    void snakeCase_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("converted");
        QTest::newRow("two words") << "target_field"
                                   << "targetField";
        QTest::newRow("three words") << "kestrin_response_text"
                                     << "kestrinResponseText";
        QTest::newRow("camel stays") << "profileDiff"
                                     << "profileDiff";
        QTest::newRow("upper words") << "PROFILE_DIFF"
                                     << "profileDiff";
        QTest::newRow("leading and trailing underscores") << "_target_field_"
                                                          << "_targetField_";
        QTest::newRow("double underscore") << "target__field"
                                           << "targetField";
        QTest::newRow("only underscores") << "__"
                                          << "__";
        QTest::newRow("single word") << "summary"
                                     << "summary";
    }
    void snakeCase()
    {
        QFETCH(QString, key);
        QFETCH(QString, converted);
        QCOMPARE(LLMJsonParser::convertFromSnakeCase(key), converted);
    }

    void challenge_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("ok");
        const QString body = "{\"scenario\":\"周末\",\"options\":[\"A\",\"B\"],\"target_field\":\"神\",\"extra\":1}";
        QTest::newRow("bare") << body << true;
        QTest::newRow("fenced json") << "```json\n" + body + "\n```" << true;
        QTest::newRow("fenced JSON") << "```JSON\n" + body + "\n```" << true;
        QTest::newRow("fenced no tag") << "```\n" + body + "\n```" << true;
        QTest::newRow("camel key accepted")
            << "{\"scenario\":\"周末\",\"options\":[\"A\",\"B\"],\"targetField\":\"神\"}" << true;
        QTest::newRow("missing target field") << "{\"scenario\":\"s\",\"options\":[\"A\"]}" << false;
        QTest::newRow("options not strings") << "{\"scenario\":\"s\",\"options\":[1],\"target_field\":\"t\"}" << false;
        QTest::newRow("sentence before") << "好的，题目如下：" + body << false;
        QTest::newRow("array") << "[" + body + "]" << false;
        QTest::newRow("empty") << "" << false;
    }
    void challenge()
    {
        QFETCH(QString, reply);
        QFETCH(bool, ok);
        const auto result = LLMJsonParser::parseChallenge(reply);
        QCOMPARE(std::holds_alternative<LocalCalibrationChallenge>(result), ok);
        if (ok) {
            const auto& c = std::get<LocalCalibrationChallenge>(result);
            QCOMPARE(c.scenario, QString("周末"));
            QCOMPARE(c.options, (QStringList{"A", "B"}));
            QCOMPARE(c.targetField, QString("神"));
        } else {
            const auto& e = std::get<LLMParseError>(result);
            QCOMPARE(e.kind, LLMParseError::Kind::invalidJSON);
            QVERIFY(e.description().startsWith("JSON 解析失败: "));
            QVERIFY(e.description().endsWith("\n原始文本: " + reply));
        }
    }

    void invalidJsonPreviewIsTheFirst200CharactersAsReceived()
    {
        const QString reply = "```json\n这不是 JSON " + QString(300, QChar(0x4E00));
        const auto result = LLMJsonParser::parseChallenge(reply);
        const auto& e = std::get<LLMParseError>(result);
        QCOMPARE(e.preview, reply.left(200));
        QCOMPARE(PersonaText::characterCount(e.preview), 200);
        QVERIFY(e.preview.startsWith("```json\n"));
        // The preview is kept as received; where it is shown, its line feed is escaped.
        QCOMPARE(e.description(), "JSON 解析失败: " + e.underlying + "\n原始文本: " + OutsideText::escaped(e.preview));
        QVERIFY(e.description().contains("```json\\n"));
        QVERIFY(!e.underlying.isEmpty());
    }

    void invalidEncoding()
    {
        QString reply = "{\"scenario\":\"";
        reply += QChar(0xD800);  // a lone surrogate has no UTF-8 form
        reply += "\"}";
        const auto result = LLMJsonParser::parseChallenge(reply);
        const auto& e = std::get<LLMParseError>(result);
        QCOMPARE(e.kind, LLMParseError::Kind::invalidEncoding);
        QCOMPARE(e.description(), "无法编码为 UTF-8: " + reply);
    }

    void analysis_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("ok");
        QTest::newRow("snake keys")
            << "{\"profile_diff\":{\"layer\":\"神\",\"description\":\"更外向\"},\"kestrin_response\":\"嗯\",\"analysis\":\"a\"}"
            << true;
        QTest::newRow("camel keys")
            << "{\"profileDiff\":{\"layer\":\"神\",\"description\":\"更外向\"},\"kestrinResponse\":\"嗯\",\"analysis\":\"a\"}"
            << true;
        QTest::newRow("fenced") << "```json\n{\"profile_diff\":{\"layer\":\"神\",\"description\":\"更外向\"},"
                                   "\"kestrin_response\":\"嗯\",\"analysis\":\"a\"}\n```"
                                << true;
        QTest::newRow("diff without description")
            << "{\"profile_diff\":{\"layer\":\"神\"},\"kestrin_response\":\"嗯\",\"analysis\":\"a\"}" << false;
        QTest::newRow("no analysis")
            << "{\"profile_diff\":{\"layer\":\"神\",\"description\":\"x\"},\"kestrin_response\":\"嗯\"}" << false;
        QTest::newRow("diff as text") << "{\"profile_diff\":\"神\",\"kestrin_response\":\"嗯\",\"analysis\":\"a\"}"
                                      << false;
    }
    void analysis()
    {
        QFETCH(QString, reply);
        QFETCH(bool, ok);
        const auto result = LLMJsonParser::parseAnalysis(reply);
        QCOMPARE(std::holds_alternative<CalibrationAnalysisResponse>(result), ok);
        if (ok) {
            const auto& a = std::get<CalibrationAnalysisResponse>(result);
            QCOMPARE(a.profileDiff.layer, QString("神"));
            QCOMPARE(a.kestrinResponse, QString("嗯"));
            QCOMPARE(a.analysis, QString("a"));
            QCOMPARE(a.profileDiff.toCompactJson(), QString("{\"layer\":\"神\",\"description\":\"更外向\"}"));
        }
    }

    void compactDiffEscapes()
    {
        const CalibrationAnalysisResponse::ProfileDiff d{"a\"b", "line\nnext"};
        QCOMPARE(d.toCompactJson(), QString("{\"layer\":\"a\\\"b\",\"description\":\"line\\nnext\"}"));
    }

    void summary_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QVariant>("summary");
        const QVariant none;
        QTest::newRow("report then summary line")
            << "## 报告\n内容 [NEW]\n{\"summary\": \"安静的观察者\"}" << QVariant("安静的观察者");
        QTest::newRow("fenced summary") << "报告\n```json\n{\"summary\": \"s\"}\n```" << QVariant("s");
        QTest::newRow("space after brace") << "报告\n{ \"summary\": \"s\"}" << none;
        QTest::newRow("closing brace in closing words") << "报告\n{\"summary\": \"s\"}\n完毕 }" << none;
        QTest::newRow("no summary") << "只有报告" << none;
        QTest::newRow("summary not text") << "{\"summary\": 3}" << none;
        QTest::newRow("extra keys ignored") << "{\"summary\": \"s\", \"traits\": {\"a\": 1}}" << QVariant("s");
        QTest::newRow("brace only before") << "} {\"summary\": \"s\"" << none;
    }
    void summary()
    {
        QFETCH(QString, reply);
        QFETCH(QVariant, summary);
        const auto got = LLMJsonParser::extractProfilingSummary(reply);
        QCOMPARE(got.has_value(), summary.isValid());
        if (got)
            QCOMPARE(*got, summary.toString());
    }
};

QTEST_GUILESS_MAIN(TestPersonaParser)
#include "tst_persona_parser.moc"
