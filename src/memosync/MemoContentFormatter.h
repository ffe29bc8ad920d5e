#pragma once

#include <QDateTime>
#include <QString>

// A memo's entry in each service's markup, headed by its time of day.
namespace MemoContentFormatter {

// "HH:mm" in the system's time zone, 24-hour, ASCII digits.
QString formatTime(const QDateTime& date);
// "<b>time</b><br>" + the text with & < > escaped (in that order) and line feeds as "<br>" + "<br><br>".
QString formatAppleNotes(const QString& content, const QString& timeString);
// One Notion paragraph block as compact JSON with sorted keys and "/" written as "\/":
// the time in bold, a run of two line feeds, the text.
QString formatNotion(const QString& content, const QString& timeString);
// "**time**\n\n" + the text unchanged + "\n\n".
QString formatMarkdown(const QString& content, const QString& timeString);

}  // namespace MemoContentFormatter
