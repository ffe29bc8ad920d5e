#pragma once

#include "settings/SettingsTypes.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace RecordFormat {

// In the interface language's locale ("5 min. ago", "5分钟后").
QString relativeTime(const QDateTime& date, const QDateTime& now, AppLanguage language);
QString relativeTime(const QDateTime& date);  // now, in the current interface language

// The library's absolute date: "2025年3月7日 09:05" (zh_CN) or "Mar 7, 2025 09:05" (en_US).
QString detailTimestamp(const QDateTime& date, AppLanguage language);
// No hour unit.
QString durationText(int seconds);
// "--" without a date.
QString memoCardDate(const std::optional<QDateTime>& date);
// System locale.
QString memoSheetDate(const QDateTime& date, AppLanguage language);
QString exportFileName(const QDateTime& date);

}  // namespace RecordFormat
