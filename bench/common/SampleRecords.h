#pragma once

#include <QRandomGenerator>
#include <QString>
#include <QStringList>

// The words and applications of the records the benchmarks seed: English and Chinese, as the
// users' are. The same generator seed gives the same texts on every run.
namespace SampleRecords {

inline const QStringList kWords{"meeting",  "report", "你好",     "项目",   "进度", "tomorrow",
                                "email",    "客户",   "deadline", "review", "设计", "文档",
                                "schedule", "会议",   "update",   "问题",   "plan", "预算"};
// Bundle ids, the last one none (an application that gave none).
inline const QStringList kApps{
    "org.kde.kate",         "firefox",  "code", "org.gnome.gedit", "slack", "thunderbird", "libreoffice-writer",
    "org.telegram.desktop", "obsidian", ""};

// 4 to 33 words of kWords.
inline QStringList words(QRandomGenerator& rng)
{
    const int count = 4 + int(rng.bounded(30));
    QStringList out;
    for (int i = 0; i < count; ++i)
        out << kWords.at(int(rng.bounded(kWords.size())));
    return out;
}

inline QString sentence(QRandomGenerator& rng)
{
    return words(rng).join(' ');
}

}  // namespace SampleRecords
