#include "memosync/MemoContentFormatter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace MemoContentFormatter {

QString formatTime(const QDateTime& date)
{
    const QTime t = date.toLocalTime().time();
    return QStringLiteral("%1:%2").arg(t.hour(), 2, 10, QLatin1Char('0')).arg(t.minute(), 2, 10, QLatin1Char('0'));
}

QString formatAppleNotes(const QString& content, const QString& timeString)
{
    QString text = content;
    text.replace(u'&', QStringLiteral("&amp;"));
    text.replace(u'<', QStringLiteral("&lt;"));
    text.replace(u'>', QStringLiteral("&gt;"));
    text.replace(u'\n', QStringLiteral("<br>"));
    return QStringLiteral("<b>") + timeString + QStringLiteral("</b><br>") + text + QStringLiteral("<br><br>");
}

QString formatNotion(const QString& content, const QString& timeString)
{
    const auto textElement = [](const QString& s) {
        return QJsonObject{{QStringLiteral("type"), QStringLiteral("text")},
                           {QStringLiteral("text"), QJsonObject{{QStringLiteral("content"), s}}}};
    };
    QJsonObject timeElement = textElement(timeString);
    timeElement.insert(QStringLiteral("annotations"), QJsonObject{{QStringLiteral("bold"), true}});
    const QJsonObject block{
        {QStringLiteral("object"), QStringLiteral("block")},
        {QStringLiteral("type"), QStringLiteral("paragraph")},
        {QStringLiteral("paragraph"),
         QJsonObject{{QStringLiteral("rich_text"),
                      QJsonArray{timeElement, textElement(QStringLiteral("\n\n")), textElement(content)}}}},
    };
    // QJsonObject sorts keys; a solidus only occurs inside strings, so replacing all is safe.
    QString json = QString::fromUtf8(QJsonDocument(block).toJson(QJsonDocument::Compact));
    json.replace(u'/', QStringLiteral("\\/"));
    return json;
}

QString formatMarkdown(const QString& content, const QString& timeString)
{
    return QStringLiteral("**") + timeString + QStringLiteral("**\n\n") + content + QStringLiteral("\n\n");
}

}  // namespace MemoContentFormatter
