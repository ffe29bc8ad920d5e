#pragma once

#include "settings/SettingsTypes.h"

#include <QDateTime>
#include <QString>

#include <optional>

// The date, time and duration texts of the records pages.
namespace RecordFormat {

// A short relative time of `date` seen from `now`, in the interface language's locale
// ("5 min. ago", "5分钟前"; a future date "in 5 min.", "5分钟后").
QString relativeTime(const QDateTime& date, const QDateTime& now, AppLanguage language);
QString relativeTime(const QDateTime& date);  // now, in the current interface language

// The library's absolute date: "2025年3月7日 09:05" (zh_CN) or "Mar 7, 2025 09:05" (en_US).
QString detailTimestamp(const QDateTime& date, AppLanguage language);
// A record's duration with the library's minute and second formats; no hour unit.
QString durationText(int seconds);
// The memo card's date, "MM/dd HH:mm" in both languages; "--" without a date.
QString memoCardDate(const std::optional<QDateTime>& date);
// The memo editor's date: "yyyy年MM月dd日 HH:mm" or "MMM d, yyyy HH:mm" (system locale).
QString memoSheetDate(const QDateTime& date, AppLanguage language);
// The dragged file's name: the export prefix, "_", the local time as yyyyMMdd_HHmmss, ".txt".
QString exportFileName(const QDateTime& date);

}  // namespace RecordFormat
