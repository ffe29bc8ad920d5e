#include "persona/MessageBuilder.h"
#include "persona/PersonaText.h"

#include <QtTest>

namespace {
ASRCorpusEntry entry(const QString& text, std::optional<QString> appName = QString("Notes"))
{
    ASRCorpusEntry e;
    e.id = QUuid::createUuid();
    e.text = text;
    e.appName = appName;
    e.createdAt = QDateTime::currentDateTimeUtc();
    return e;
}

// An entry whose corpus line ("- 【Notes】" + text) is `lineLength` characters long.
ASRCorpusEntry entryWithLine(qsizetype lineLength, QChar fill)
{
    return entry(QString(lineLength - 9, fill));
}

CalibrationRecord record(const QString& scenario, int selected, std::optional<QString> custom = std::nullopt)
{
    CalibrationRecord r;
    r.id = QUuid::createUuid();
    r.scenario = scenario;
    r.options = {"A", "B", "C"};
    r.selectedOption = selected;
    r.customAnswer = custom;
    r.xpEarned = 300;
    return r;
}

KestrinTwinProfile profile(int level, const QString& text = {}, int version = 0)
{
    KestrinTwinProfile p;
    p.level = level;
    p.version = version;
    p.profileText = text;
    return p;
}

QStringList linesOf(const QString& message)
{
    return message.split('\n');
}

// The corpus section: lines between its heading and the next empty line.
QStringList corpusSection(const QString& message)
{
    const QStringList lines = linesOf(message);
    const qsizetype start = lines.indexOf("## 当前等级新增 ASR 语料") + 1;
    const qsizetype end = lines.indexOf(QString(), start);
    return lines.mid(start, end - start);
}
}  // namespace

class TestPersonaMessages : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void emptyProfilingMessage()
    {
        const QString m = MessageBuilder::buildProfilingUserMessage(profile(0), std::nullopt, {}, {});
        const QStringList expected{
            "## 上一轮构筑报告（记忆）",
            "首次构筑，无历史报告",
            "",
            "## 当前等级新增 ASR 语料",
            "无新增语料",
            "",
            "## 当前等级校准答案",
            "无校准记录",
            "",
            "## 当前等级",
            "Lv.0",
            "",
            "请输出完整的「形神法三位一体」分析报告。",
            "报告中对新增/修订/强化的特征使用 [NEW]、[REVISED]、[REINFORCED] 标记。",
            "最后附上 JSON 格式的结构化摘要：",
            "{\"summary\": \"人格画像描述\"}",
        };
        QCOMPARE(linesOf(m), expected);
        QVERIFY(!m.endsWith('\n'));
    }

    void profilingMessageWithRecords()
    {
        CalibrationRecord custom = record("聚会", -1, QString("   "));
        custom.analysis = "外向";
        custom.profileDiff = R"({"layer":"神","description":"d"})";
        CalibrationRecord outOfRange = record("加班", 7);
        outOfRange.profileDiff = QString();
        outOfRange.analysis = QString();
        const QString m = MessageBuilder::buildProfilingUserMessage(
            profile(3), QString("旧报告\n第二行"), {entry("你好"), entry("hi", std::nullopt)}, {custom, outOfRange});
        const QStringList expected{
            "## 上一轮构筑报告（记忆）",
            "旧报告",
            "第二行",
            "",
            "## 当前等级新增 ASR 语料",
            "- 【Notes】你好",
            "- 【未知应用】hi",
            "",
            "## 当前等级校准答案",
            "### 校准记录",
            "- 场景: 聚会",
            "- 用户自定义答案:    ",
            "- AI 分析: 外向",
            "- 人格增量: {\"layer\":\"神\",\"description\":\"d\"}",
            "",
            "### 校准记录",
            "- 场景: 加班",
            "- 人格增量: ",
            "",
            "",
            "## 当前等级",
            "Lv.3",
            "",
            "请输出完整的「形神法三位一体」分析报告。",
            "报告中对新增/修订/强化的特征使用 [NEW]、[REVISED]、[REINFORCED] 标记。",
            "最后附上 JSON 格式的结构化摘要：",
            "{\"summary\": \"人格画像描述\"}",
        };
        QCOMPARE(linesOf(m), expected);
    }

    void previousReportBudget_data()
    {
        QTest::addColumn<QString>("report");
        QTest::addColumn<QString>("expected");
        const QString family = QString::fromUtf8("👨‍👩‍👧");  // one character, five code points
        QTest::newRow("exactly 2000") << QString(2000, 'a') << QString(2000, 'a');
        QTest::newRow("2001 is cut") << QString(2001, 'a') << QString(2000, 'a') + "\n...(已截断)";
        QTest::newRow("2000 clusters stay whole") << family.repeated(2000) << family.repeated(2000);
        QTest::newRow("clusters are never split") << family.repeated(2001) << family.repeated(2000) + "\n...(已截断)";
        QTest::newRow("empty report") << QString() << QString();
    }
    void previousReportBudget()
    {
        QFETCH(QString, report);
        QFETCH(QString, expected);
        const QString m = MessageBuilder::buildProfilingUserMessage(profile(1), report, {}, {});
        const QString head = "## 上一轮构筑报告（记忆）\n";
        QVERIFY(m.startsWith(head + expected + "\n\n## 当前等级新增 ASR 语料\n"));
    }

    void corpusBudget_data()
    {
        QTest::addColumn<QList<qsizetype>>("lineLengths");  // oldest first
        QTest::addColumn<QList<qsizetype>>("keptLengths");
        QTest::addColumn<QString>("countLine");
        QTest::newRow("newest two fit") << QList<qsizetype>{3000, 1500, 1000} << QList<qsizetype>{1500, 1000}
                                        << "（共 3 条语料，已截取最新 2 条）";
        QTest::newRow("one line over budget")
            << QList<qsizetype>{5001} << QList<qsizetype>{} << "（共 1 条语料，已截取最新 0 条）";
        QTest::newRow("exactly the budget") << QList<qsizetype>{2500, 2500} << QList<qsizetype>{2500, 2500} << "";
        QTest::newRow("short older line is not taken after a stop")
            << QList<qsizetype>{10, 4000, 2000} << QList<qsizetype>{2000} << "（共 3 条语料，已截取最新 1 条）";
    }
    void corpusBudget()
    {
        QFETCH(QList<qsizetype>, lineLengths);
        QFETCH(QList<qsizetype>, keptLengths);
        QFETCH(QString, countLine);
        QList<ASRCorpusEntry> corpus;
        for (qsizetype i = 0; i < lineLengths.size(); ++i)
            corpus << entryWithLine(lineLengths.at(i), QChar('a' + int(i)));
        const QStringList section =
            corpusSection(MessageBuilder::buildProfilingUserMessage(profile(1), {}, corpus, {}));
        QStringList expected;
        for (qsizetype i = 0; i < lineLengths.size(); ++i) {
            const qsizetype kept = lineLengths.size() - keptLengths.size();
            if (i >= kept)
                expected << "- 【Notes】" + corpus.at(i).text;
        }
        if (!countLine.isEmpty())
            expected << countLine;
        QCOMPARE(section, expected);
        for (qsizetype i = 0; i < keptLengths.size(); ++i)
            QCOMPARE(PersonaText::characterCount(section.at(i)), keptLengths.at(i));
    }

    void corpusBudgetCountsCharactersNotUnits()
    {
        // 2000 lines of one emoji character each would be 4000 UTF-16 units over budget; as
        // characters the 10-character lines fit 500 times.
        QList<ASRCorpusEntry> corpus;
        for (int i = 0; i < 501; ++i)
            corpus << entry(QString::fromUtf8("😀"));
        const QStringList section =
            corpusSection(MessageBuilder::buildProfilingUserMessage(profile(1), {}, corpus, {}));
        QCOMPARE(section.size(), 501);
        QCOMPARE(section.last(), QString("（共 501 条语料，已截取最新 500 条）"));
    }

    // Given only the newest entries the store read (its tail), the count line still counts every
    // unconsumed entry; a corpus whose newest line alone is over budget says 0 kept.
    void corpusCountOfATail_data()
    {
        QTest::addColumn<QList<qsizetype>>("lineLengths");  // the tail, oldest first
        QTest::addColumn<qsizetype>("count");
        QTest::addColumn<QString>("countLine");
        QTest::newRow("tail of many") << QList<qsizetype>{1500, 1000} << qsizetype(65000)
                                      << "（共 65000 条语料，已截取最新 2 条）";
        QTest::newRow("nothing fits") << QList<qsizetype>{} << qsizetype(3) << "（共 3 条语料，已截取最新 0 条）";
        QTest::newRow("the tail is all") << QList<qsizetype>{10, 20} << qsizetype(2) << "";
    }
    void corpusCountOfATail()
    {
        QFETCH(QList<qsizetype>, lineLengths);
        QFETCH(qsizetype, count);
        QFETCH(QString, countLine);
        QList<ASRCorpusEntry> tail;
        QStringList expected;
        for (qsizetype i = 0; i < lineLengths.size(); ++i) {
            tail << entryWithLine(lineLengths.at(i), QChar('a' + int(i)));
            QCOMPARE(MessageBuilder::corpusLineLength(tail.last()), lineLengths.at(i));
            expected << "- 【Notes】" + tail.last().text;
        }
        if (!countLine.isEmpty())
            expected << countLine;
        QCOMPARE(corpusSection(MessageBuilder::buildProfilingUserMessage(profile(1), {}, tail, {}, count)), expected);
    }

    void challengeMessage()
    {
        CalibrationRecord custom = record("聚会", -1, QString("自己说"));
        custom.analysis = "外向";
        CalibrationRecord emptyCustom = record("早餐", 2, QString());
        const QString m = MessageBuilder::buildChallengeUserMessage(
            profile(4, "全文\n第二行", 6), {custom, record("加班", 7), emptyCustom, record("负数", -1)});
        const QStringList expected{
            "## 当前用户档案",
            "- 等级: Lv.4",
            "- 档案版本: v6",
            "- 人格档案全文:",
            "全文",
            "第二行",
            "",
            "## 最近校准记录（用于去重）",
            "- 聚会 → 自定义: 自己说",
            "  分析: 外向",
            "- 加班 → 选项7",
            "- 早餐 → C",
            "- 负数 → 选项-1",
            "",
            "请根据以上信息生成一道校准挑战题。",
        };
        QCOMPARE(linesOf(m), expected);
        QCOMPARE(linesOf(MessageBuilder::buildChallengeUserMessage(profile(0), {})).mid(7, 1),
                 QStringList{"无历史记录"});
    }

    void analysisMessage_data()
    {
        QTest::addColumn<QVariant>("selected");
        QTest::addColumn<QVariant>("custom");
        QTest::addColumn<QStringList>("choice");
        const QVariant none;
        QTest::newRow("option") << QVariant(1) << none << QStringList{"- 选项索引: 1", "- 选项内容: B"};
        QTest::newRow("custom answer wins")
            << QVariant(1) << QVariant(" 我的话 ")
            << QStringList{"- 输入方式: 用户自定义输入（未从预设选项中选择）", "- 自定义答案:  我的话 ",
                           "注意：用户对预设选项均不满意，选择了自行表达。请基于用户的原始表述进行更深入的人格分析。"};
        QTest::newRow("blank custom, no option") << none << QVariant(" \n ") << QStringList{};
        QTest::newRow("blank custom falls back to option")
            << QVariant(2) << QVariant("  ") << QStringList{"- 选项索引: 2", "- 选项内容: C"};
        QTest::newRow("option out of range") << QVariant(3) << none << QStringList{};
        QTest::newRow("neither") << none << none << QStringList{};
    }
    void analysisMessage()
    {
        QFETCH(QVariant, selected);
        QFETCH(QVariant, custom);
        QFETCH(QStringList, choice);
        const LocalCalibrationChallenge challenge{"周末去哪", {"A", "B", "C"}, "神"};
        const std::optional<int> sel = selected.isValid() ? std::optional<int>(selected.toInt()) : std::nullopt;
        const std::optional<QString> cus = custom.isValid() ? std::optional<QString>(custom.toString()) : std::nullopt;
        const QString m = MessageBuilder::buildAnalysisUserMessage(
            profile(2, "档案"), challenge, sel, cus, {record("聚会", -1, QString("x")), record("加班", 2)});
        QStringList expected{
            "## 当前人格档案",          "档案",           "", "## 本次挑战信息", "- 场景: 周末去哪",
            "- 选项: 0: A, 1: B, 2: C", "- 目标层级: 神", "", "## 用户选择",
        };
        expected << choice;
        expected << QStringList{
            "", "## 校准历史", "- 聚会 → 选项-1", "- 加班 → 选项2", "", "请分析用户选择并输出 profile_diff。"};
        QCOMPARE(linesOf(m), expected);
    }
};

QTEST_GUILESS_MAIN(TestPersonaMessages)
#include "tst_persona_messages.moc"
