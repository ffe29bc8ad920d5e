#include "memosync/TitleTemplateEngine.h"

namespace TitleTemplateEngine {

namespace {

// Days since the week's Sunday (Qt numbers Monday 1 ... Sunday 7).
int daysSinceSunday(const QDate& d)
{
    return d.dayOfWeek() % 7;
}

}  // namespace

int usWeekOfYear(const QDate& date)
{
    const QDate weekStart = date.addDays(-daysSinceSunday(date));
    const QDate nextNewYear(date.year() + 1, 1, 1);
    if (weekStart.addDays(6) >= nextNewYear)
        return 1;
    const QDate newYear(date.year(), 1, 1);
    const QDate firstWeekStart = newYear.addDays(-daysSinceSunday(newYear));
    return int(firstWeekStart.daysTo(weekStart) / 7) + 1;
}

QHash<QString, QString> buildVariableValues(const QDateTime& date)
{
    const QDateTime local = date.toLocalTime();
    const QDate d = local.date();
    const QTime t = local.time();
    return {
        {QStringLiteral("date"), QStringLiteral("%1-%2-%3")
                                     .arg(d.year(), 4, 10, QLatin1Char('0'))
                                     .arg(d.month(), 2, 10, QLatin1Char('0'))
                                     .arg(d.day(), 2, 10, QLatin1Char('0'))},
        {QStringLiteral("time"),
         QStringLiteral("%1:%2").arg(t.hour(), 2, 10, QLatin1Char('0')).arg(t.minute(), 2, 10, QLatin1Char('0'))},
        {QStringLiteral("year"), QStringLiteral("%1").arg(d.year(), 4, 10, QLatin1Char('0'))},
        {QStringLiteral("weekNumber"), QStringLiteral("%1").arg(usWeekOfYear(d), 2, 10, QLatin1Char('0'))},
    };
}

QString renderTitle(const QString& titleTemplate, const QDateTime& date)
{
    QString title = titleTemplate.isEmpty() ? QString::fromLatin1(defaultTemplate) : titleTemplate;
    const QHash<QString, QString> values = buildVariableValues(date);
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        title.replace(u'{' + it.key() + u'}', it.value());
    return title;
}

}  // namespace TitleTemplateEngine
