#include "skills/SkillContextProviders.h"

#include "strings/L.h"

#include <QStringList>

namespace SkillContextText {

QString profileBlock(const Profile& profile)
{
    if (profile.profileText.isEmpty())
        return {};
    return QStringList{
        QStringLiteral("## ") + L::SkillContext::profileHeader(),
        QStringLiteral("- ") + L::SkillContext::profileLevel() + QStringLiteral(": Lv.") +
            QString::number(profile.level),
        QStringLiteral("- ") + L::SkillContext::profileFullText() + QStringLiteral(":"),
        profile.profileText,
    }
        .join(u'\n');
}

QString userLanguage(AppLanguage language)
{
    return language == AppLanguage::english ? QStringLiteral("English") : QStringLiteral("简体中文");
}

QString calibrationRecords(const QList<CalibrationRecord>& unconsumed)
{
    if (unconsumed.isEmpty())
        return L::SkillContext::noCalibrationRecords();
    QStringList entries;
    for (const CalibrationRecord& r : unconsumed) {
        const QString answer = (r.customAnswer && !r.customAnswer->isEmpty())
                                   ? L::SkillContext::customAnswer() + QStringLiteral(": ") + *r.customAnswer
                                   : L::SkillContext::optionPrefix() + QString::number(r.selectedOption);
        QString entry = QStringLiteral("- ") + r.scenario + QStringLiteral(" → ") + answer;
        if (r.analysis && !r.analysis->isEmpty())
            entry += QStringLiteral("\n  分析: ") + *r.analysis;
        entries << entry;
    }
    return entries.join(u'\n');
}

QString asrCorpus(const QList<CorpusEntry>& unconsumed)
{
    if (unconsumed.isEmpty())
        return L::SkillContext::noNewCorpus();
    QStringList order;
    QHash<QString, QStringList> groups;
    for (const CorpusEntry& e : unconsumed) {
        const QString key = e.appName ? *e.appName : e.appBundleId ? *e.appBundleId : QStringLiteral("未知应用");
        if (!groups.contains(key))
            order << key;
        groups[key] << e.text;
    }
    QStringList out;
    if (order.size() < 2) {
        for (const CorpusEntry& e : unconsumed)
            out << QStringLiteral("- ") + e.text;
        return out.join(u'\n');
    }
    for (const QString& key : order) {
        QStringList lines;
        for (const QString& text : groups.value(key))
            lines << QStringLiteral("  - ") + text;
        out << QStringLiteral("【") + key + QStringLiteral("】\n") + lines.join(u'\n');
    }
    return out.join(u'\n');
}

QString currentApp(const std::optional<RunningApplication>& app)
{
    if (!app)
        return QStringLiteral("未知");
    const QString name = app->localizedName.isEmpty() ? QStringLiteral("未知") : app->localizedName;
    return name + QStringLiteral(" (") + app->bundleId + QStringLiteral(")");
}

}  // namespace SkillContextText
