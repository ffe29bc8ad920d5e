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

struct Replacement {
    qsizetype start = 0;
    qsizetype length = 0;
    const QString* value = nullptr;
};

// All matches are found first, so an inserted value is never scanned again in this pass.
QList<Replacement> replacements(const QString& input, const QRegularExpression& pattern,
                                const QMap<QString, QString>& values, qsizetype* outputLength)
{
    QList<Replacement> out;
    *outputLength = input.size();
    if (values.isEmpty())
        return out;
    auto it = pattern.globalMatch(input);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QString name = m.captured(1);
        if (m.capturedStart(0) < 0 || name.isNull())
            continue;
        const auto value = values.constFind(name);
        if (value == values.constEnd())
            continue;
        out.append({m.capturedStart(0), m.capturedLength(0), &*value});
        *outputLength += value->size() - m.capturedLength(0);
        // The rest could only shorten it by the placeholders' own length, never below the bound
        // unless the template itself is: refused here, before scanning further.
        if (*outputLength > TemplateEngine::kMaxOutputLength + input.size())
            break;
    }
    return out;
}

// One piece after another: a replacement never moves the rest of the text.
std::optional<QString> replaceMatches(const QString& input, const QRegularExpression& pattern,
                                      const QMap<QString, QString>& values)
{
    qsizetype length = 0;
    const QList<Replacement> found = replacements(input, pattern, values, &length);
    if (length > TemplateEngine::kMaxOutputLength)
        return std::nullopt;
    if (found.isEmpty())
        return input;
    QString out;
    out.reserve(length);
    qsizetype from = 0;
    for (const Replacement& r : found) {
        out.append(QStringView(input).mid(from, r.start - from));
        out.append(*r.value);
        from = r.start + r.length;
    }
    out.append(QStringView(input).mid(from));
    return out;
}

}  // namespace

TemplateEngine::RenderResult TemplateEngine::render(const QString& templateText, const QMap<QString, QString>& config,
                                                    const QMap<QString, QString>& context)
{
    const std::optional<QString> configured = replaceMatches(templateText, configPattern(), config);
    if (!configured)
        return {QString(), RenderError::outputTooLarge};
    std::optional<QString> filled = replaceMatches(*configured, contextPattern(), context);
    if (!filled)
        return {QString(), RenderError::outputTooLarge};
    return {std::move(*filled), std::nullopt};
}

bool TemplateEngine::configPassFits(const QString& templateText, const QMap<QString, QString>& config)
{
    qsizetype length = 0;
    replacements(templateText, configPattern(), config, &length);
    return length <= kMaxOutputLength;
}
