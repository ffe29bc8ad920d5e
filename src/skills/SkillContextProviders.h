#pragma once

#include "platform/FrontmostApplication.h"
#include "settings/SettingsTypes.h"

#include <QList>
#include <QString>

#include <optional>

// The context providers' texts from plain inputs, so the persona stores and the desktop are read
// in one place.
namespace SkillContextText {

struct Profile {
    int level = 0;
    QString profileText;
};
// Empty when there is no profile text.
QString profileBlock(const Profile& profile);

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
// Grouped by application only when there are two or more.
QString asrCorpus(const QList<CorpusEntry>& unconsumed);

QString currentApp(const std::optional<RunningApplication>& app);

}  // namespace SkillContextText
