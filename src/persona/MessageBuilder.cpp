#include "MessageBuilder.h"

#include "persona/PersonaText.h"

#include <QStringList>

namespace MessageBuilder {

namespace {
QString num(qint64 n)
{
    return QString::number(n);
}

bool hasText(const std::optional<QString>& s)
{
    return s && !s->isEmpty();
}

bool optionInRange(int index, const QStringList& options)
{
    return index >= 0 && index < options.size();
}

QString corpusLine(const ASRCorpusEntry& e)
{
    return QStringLiteral("- 【") + e.appName.value_or(QStringLiteral("未知应用")) + QStringLiteral("】") + e.text;
}
}  // namespace

qsizetype corpusLineLength(const ASRCorpusEntry& entry)
{
    return PersonaText::characterCount(corpusLine(entry));
}

QString buildProfilingUserMessage(const KestrinTwinProfile& profile, const std::optional<QString>& previousReport,
                                  const QList<ASRCorpusEntry>& corpus, const QList<CalibrationRecord>& records,
                                  const std::optional<qsizetype>& corpusCount)
{
    const qsizetype corpusTotal = corpusCount.value_or(corpus.size());
    QStringList lines;
    lines << QStringLiteral("## 上一轮构筑报告（记忆）");
    if (!previousReport) {
        lines << QStringLiteral("首次构筑，无历史报告");
    } else if (PersonaText::characterCount(*previousReport) <= previousReportBudget) {
        lines << *previousReport;
    } else {
        lines << PersonaText::prefix(*previousReport, previousReportBudget) + QStringLiteral("\n...(已截断)");
    }
    lines << QString();

    lines << QStringLiteral("## 当前等级新增 ASR 语料");
    if (corpusTotal == 0) {
        lines << QStringLiteral("无新增语料");
    } else {
        // Newest first within the budget; the walk stops at the first line that does not fit.
        QStringList kept;
        qsizetype total = 0;
        for (qsizetype i = corpus.size() - 1; i >= 0; --i) {
            const ASRCorpusEntry& e = corpus.at(i);
            const QString line = corpusLine(e);
            const qsizetype length = PersonaText::characterCount(line);
            if (total + length > corpusBudget)
                break;
            total += length;
            kept.prepend(line);
        }
        lines << kept;
        if (kept.size() != corpusTotal) {
            lines << QStringLiteral("（共 ") + num(corpusTotal) + QStringLiteral(" 条语料，已截取最新 ") +
                         num(kept.size()) + QStringLiteral(" 条）");
        }
    }
    lines << QString();

    lines << QStringLiteral("## 当前等级校准答案");
    if (records.isEmpty())
        lines << QStringLiteral("无校准记录");
    for (const CalibrationRecord& r : records) {
        lines << QStringLiteral("### 校准记录");
        lines << QStringLiteral("- 场景: ") + r.scenario;
        if (hasText(r.customAnswer))
            lines << QStringLiteral("- 用户自定义答案: ") + *r.customAnswer;
        else if (optionInRange(r.selectedOption, r.options))
            lines << QStringLiteral("- 用户选择: ") + r.options.at(r.selectedOption);
        if (hasText(r.analysis))
            lines << QStringLiteral("- AI 分析: ") + *r.analysis;
        if (r.profileDiff)
            lines << QStringLiteral("- 人格增量: ") + *r.profileDiff;
        lines << QString();
    }
    lines << QString();

    lines << QStringLiteral("## 当前等级");
    lines << QStringLiteral("Lv.") + num(profile.level);
    lines << QString();
    lines << QStringLiteral("请输出完整的「形神法三位一体」分析报告。");
    lines << QStringLiteral("报告中对新增/修订/强化的特征使用 [NEW]、[REVISED]、[REINFORCED] 标记。");
    lines << QStringLiteral("最后附上 JSON 格式的结构化摘要：");
    lines << QStringLiteral("{\"summary\": \"人格画像描述\"}");
    return lines.join(QLatin1Char('\n'));
}

QString buildChallengeUserMessage(const KestrinTwinProfile& profile, const QList<CalibrationRecord>& records)
{
    QStringList lines;
    lines << QStringLiteral("## 当前用户档案");
    lines << QStringLiteral("- 等级: Lv.") + num(profile.level);
    lines << QStringLiteral("- 档案版本: v") + num(profile.version);
    lines << QStringLiteral("- 人格档案全文:");
    lines << profile.profileText;
    lines << QString();
    lines << QStringLiteral("## 最近校准记录（用于去重）");
    if (records.isEmpty())
        lines << QStringLiteral("无历史记录");
    for (const CalibrationRecord& r : records) {
        QString answer;
        if (hasText(r.customAnswer))
            answer = QStringLiteral(" → 自定义: ") + *r.customAnswer;
        else if (!optionInRange(r.selectedOption, r.options))
            answer = QStringLiteral(" → 选项") + num(r.selectedOption);
        else
            answer = QStringLiteral(" → ") + r.options.at(r.selectedOption);
        lines << QStringLiteral("- ") + r.scenario + answer;
        if (hasText(r.analysis))
            lines << QStringLiteral("  分析: ") + *r.analysis;
    }
    lines << QString();
    lines << QStringLiteral("请根据以上信息生成一道校准挑战题。");
    return lines.join(QLatin1Char('\n'));
}

QString buildAnalysisUserMessage(const KestrinTwinProfile& profile, const LocalCalibrationChallenge& challenge,
                                 const std::optional<int>& selectedOption, const std::optional<QString>& customAnswer,
                                 const QList<CalibrationRecord>& records)
{
    QStringList lines;
    lines << QStringLiteral("## 当前人格档案");
    lines << profile.profileText;
    lines << QString();
    lines << QStringLiteral("## 本次挑战信息");
    lines << QStringLiteral("- 场景: ") + challenge.scenario;
    QStringList options;
    for (qsizetype i = 0; i < challenge.options.size(); ++i)
        options << num(i) + QStringLiteral(": ") + challenge.options.at(i);
    lines << QStringLiteral("- 选项: ") + options.join(QStringLiteral(", "));
    lines << QStringLiteral("- 目标层级: ") + challenge.targetField;
    lines << QString();
    lines << QStringLiteral("## 用户选择");
    if (customAnswer && !PersonaText::trimmed(*customAnswer).isEmpty()) {
        lines << QStringLiteral("- 输入方式: 用户自定义输入（未从预设选项中选择）");
        lines << QStringLiteral("- 自定义答案: ") + *customAnswer;
        lines << QStringLiteral(
            "注意：用户对预设选项均不满意，选择了自行表达。请基于用户的原始表述进行更深入的人格分析。");
    } else if (selectedOption && optionInRange(*selectedOption, challenge.options)) {
        lines << QStringLiteral("- 选项索引: ") + num(*selectedOption);
        lines << QStringLiteral("- 选项内容: ") + challenge.options.at(*selectedOption);
    }
    lines << QString();
    lines << QStringLiteral("## 校准历史");
    if (records.isEmpty())
        lines << QStringLiteral("无历史记录");
    for (const CalibrationRecord& r : records)
        lines << QStringLiteral("- ") + r.scenario + QStringLiteral(" → 选项") + num(r.selectedOption);
    lines << QString();
    lines << QStringLiteral("请分析用户选择并输出 profile_diff。");
    return lines.join(QLatin1Char('\n'));
}

}  // namespace MessageBuilder
