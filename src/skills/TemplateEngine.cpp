#include "skills/TemplateEngine.h"

#include <QList>
#include <QRegularExpression>

namespace {

// Compiled once per process (function-local statics initialise thread-safely).
const QRegularExpression& configPattern()
{
    static const QRegularExpression re(QStringLiteral("\\{\\{config\\.([a-zA-Z_][a-zA-Z0-9_]*)\\}\\}"));
    return re;
}

const QRegularExpression& contextPattern()
{
    static const QRegularExpression re(QStringLiteral("\\{\\{context\\.([a-zA-Z_][a-zA-Z0-9_]*)\\}\\}"));
    return re;
}

// All matches are found first; replacing from the last keeps earlier positions valid and never
// rescans an inserted value.
QString replaceMatches(const QString& input, const QRegularExpression& pattern, const QMap<QString, QString>& values)
{
    if (values.isEmpty())
        return input;
    QList<QRegularExpressionMatch> matches;
    auto it = pattern.globalMatch(input);
    while (it.hasNext())
        matches.append(it.next());

    QString out = input;
    for (auto m = matches.crbegin(); m != matches.crend(); ++m) {
        const QString name = m->captured(1);
        if (m->capturedStart(0) < 0 || name.isNull())
            continue;
        const auto value = values.constFind(name);
        if (value == values.constEnd())
            continue;
        out.replace(m->capturedStart(0), m->capturedLength(0), *value);
    }
    return out;
}

}  // namespace

QString TemplateEngine::render(const QString& templateText, const QMap<QString, QString>& config,
                               const QMap<QString, QString>& context)
{
    return replaceMatches(replaceMatches(templateText, configPattern(), config), contextPattern(), context);
}
