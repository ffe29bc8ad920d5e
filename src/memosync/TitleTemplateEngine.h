#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>

// Note titles from a service's title template and the memo's timestamp, in the system's time
// zone at the moment of the call. Placeholders: {date} yyyy-MM-dd, {time} HH:mm, {year} yyyy and
// {weekNumber}, the two-digit US week of the year (weeks begin on Sunday; week 1 holds 1 January,
// so the last days of December can be week 01 of the old year). Anything else in braces stays.
namespace TitleTemplateEngine {

inline constexpr const char* defaultTemplate = "ORLUNE Memo {date}";

// "date", "time", "year", "weekNumber" to their values for the date.
QHash<QString, QString> buildVariableValues(const QDateTime& date);
// An empty template stands for defaultTemplate; the result is not trimmed or cleaned.
QString renderTitle(const QString& titleTemplate, const QDateTime& date);
// The week number alone (1...53), for the table above.
int usWeekOfYear(const QDate& date);

}  // namespace TitleTemplateEngine
