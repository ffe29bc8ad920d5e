#pragma once

#include <QDateTime>
#include <QString>

// A memo's entry in each service's markup, headed by its time of day.
namespace MemoContentFormatter {

// 24-hour, system time zone.
QString formatTime(const QDateTime& date);
QString formatAppleNotes(const QString& content, const QString& timeString);
// One paragraph block as compact JSON, keys sorted and "/" written as "\/".
QString formatNotion(const QString& content, const QString& timeString);
QString formatMarkdown(const QString& content, const QString& timeString);

}  // namespace MemoContentFormatter
