#pragma once

#include "platform/FrontmostApplication.h"
#include "settings/SettingsTypes.h"

#include <QList>
#include <QString>

#include <optional>

// The exact texts the five context providers produce ("kestrin_profile", "user_language",
// "calibration_records", "asr_corpus", "current_app"), from plain inputs so that the persona
// stores and the desktop are read in one place (SkillExecutor's default providers).
namespace SkillContextText {

struct Profile {
    int level = 0;
    QString profileText;
};
// Empty profile text: "". Otherwise "## <header>\n- <level>: Lv.N\n- <full text>:\n<text>".
QString profileBlock(const Profile& profile);

// "English" for the English interface, else "简体中文".
QString userLanguage(AppLanguage language);

struct CalibrationRecord {
    QString scenario;
    std::optional<QString> customAnswer;
    int selectedOption = 0;
    std::optional<QString> analysis;
};
QString calibrationRecords(const QList<CalibrationRecord>& unconsumed);

struct CorpusEntry {
    QString text;
    std::optional<QString> appName;
    std::optional<QString> appBundleId;
};
// One "- " line per entry; with two or more source applications, "【app】" groups of "  - " lines
// (groups in order of first appearance).
QString asrCorpus(const QList<CorpusEntry>& unconsumed);

// "<name> (<bundle id>)", or "未知".
QString currentApp(const std::optional<RunningApplication>& app);

}  // namespace SkillContextText
