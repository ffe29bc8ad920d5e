#include "RecordFormat.h"

#include "settings/LocalizationManager.h"
#include "strings/L.h"

#include <QLocale>

namespace {

struct Unit {
    qint64 seconds;
    const char* english;  // abbreviated, as "%1 min."
    const char* chinese;
};

// Largest unit first; a month is 30 days and a year 365, as a short relative text needs.
constexpr Unit kUnits[] = {
    {365 * 86400, "%1 yr.", "%1年"}, {30 * 86400, "%1 mo.", "%1个月"}, {7 * 86400, "%1 wk.", "%1周"},
    {86400, "%1 day", "%1天"},       {3600, "%1 hr.", "%1小时"},       {60, "%1 min.", "%1分钟"},
    {1, "%1 sec.", "%1秒钟"},
};

}  // namespace

namespace RecordFormat {

QString relativeTime(const QDateTime& date, const QDateTime& now, AppLanguage language)
{
    const qint64 delta = date.secsTo(now);  // positive: in the past
    const qint64 magnitude = delta < 0 ? -delta : delta;
    const Unit* unit = &kUnits[std::size(kUnits) - 1];
    for (const Unit& u : kUnits) {
        if (magnitude >= u.seconds) {
            unit = &u;
            break;
        }
    }
    const qint64 n = magnitude / unit->seconds;
    if (language == AppLanguage::chinese)
        return QString::fromUtf8(unit->chinese).arg(n) + (delta < 0 ? QStringLiteral("后") : QStringLiteral("前"));
    QString amount = QString::fromLatin1(unit->english).arg(n);
    if (unit->seconds == 86400 && n != 1)
        amount = QStringLiteral("%1 days").arg(n);
    return delta < 0 ? QStringLiteral("in ") + amount : amount + QStringLiteral(" ago");
}

QString relativeTime(const QDateTime& date)
{
    return relativeTime(date, QDateTime::currentDateTimeUtc(), LocalizationManager::shared().currentLanguage());
}

QString detailTimestamp(const QDateTime& date, AppLanguage language)
{
    const QDateTime local = date.toLocalTime();
    if (language == AppLanguage::chinese)
        return QLocale(QLocale::Chinese, QLocale::China).toString(local, QStringLiteral("yyyy年M月d日 HH:mm"));
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(local, QStringLiteral("MMM d, yyyy HH:mm"));
}

QString durationText(int seconds)
{
    if (seconds > 59) {
        const int m = seconds / 60;
        const int s = seconds % 60;
        return s != 0 ? L::format(L::Library::minuteSeconds(), m, s) : L::format(L::Library::minutes(), m);
    }
    return L::format(L::Library::seconds(), seconds);
}

QString memoCardDate(const std::optional<QDateTime>& date)
{
    if (!date || !date->isValid())
        return QStringLiteral("--");
    return date->toLocalTime().toString(QStringLiteral("MM/dd HH:mm"));
}

QString memoSheetDate(const QDateTime& date, AppLanguage language)
{
    const QString pattern =
        language == AppLanguage::chinese ? QStringLiteral("yyyy年MM月dd日 HH:mm") : QStringLiteral("MMM d, yyyy HH:mm");
    return QLocale::system().toString(date.toLocalTime(), pattern);
}

QString exportFileName(const QDateTime& date)
{
    return L::Library::exportPrefix() + u'_' + date.toLocalTime().toString(QStringLiteral("yyyyMMdd_HHmmss")) +
           QStringLiteral(".txt");
}

}  // namespace RecordFormat
