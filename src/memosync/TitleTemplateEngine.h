#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>

// System time zone. Placeholders: {date}, {time}, {year} and {weekNumber}, the two-digit US week
// (Sunday-based; week 1 holds 1 January, so late December can be week 01). Unknown braces stay.
namespace TitleTemplateEngine {

inline constexpr const char* defaultTemplate = "ORLUNE Memo {date}";

QHash<QString, QString> buildVariableValues(const QDateTime& date);
// An empty template means defaultTemplate; the result is not trimmed.
QString renderTitle(const QString& titleTemplate, const QDateTime& date);
int usWeekOfYear(const QDate& date);

}  // namespace TitleTemplateEngine
