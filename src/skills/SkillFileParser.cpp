#include "skills/SkillFileParser.h"

#include <QDebug>

namespace {

const QString kDelimiter = QStringLiteral("---");

bool isTrimChar(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

// Spaces, tabs and the other Unicode space separators; line-break characters stay.
QString trimLine(const QString& s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && isTrimChar(s.at(b)))
        ++b;
    while (e > b && isTrimChar(s.at(e - 1)))
        --e;
    return s.mid(b, e - b);
}

// True when every backslash starts one of the escapes the writer emits and no quote stands
// unescaped: text the writer made (or could have made), read with line-break escapes.
bool isWriterEscaped(QStringView inner)
{
    for (qsizetype i = 0; i < inner.size(); ++i) {
        const QChar c = inner.at(i);
        if (c == u'"')
            return false;
        if (c == u'\\') {
            if (i + 1 >= inner.size())
                return false;
            const QChar n = inner.at(i + 1);
            if (n != u'\\' && n != u'"' && n != u'n' && n != u'r')
                return false;
            ++i;
        }
    }
    return true;
}

QString unquote(const QString& value)
{
    if (value.size() < 2 || !value.startsWith(u'"') || !value.endsWith(u'"'))
        return value;
    const QString inner = value.mid(1, value.size() - 2);
    if (isWriterEscaped(inner)) {
        QString out;
        out.reserve(inner.size());
        for (qsizetype i = 0; i < inner.size(); ++i) {
            const QChar c = inner.at(i);
            if (c != u'\\') {
                out.append(c);
                continue;
            }
            const QChar n = inner.at(++i);
            if (n == u'n')
                out.append(u'\n');
            else if (n == u'r')
                out.append(u'\r');
            else
                out.append(n);
        }
        return out;
    }
    // Hand-written text outside the writer's escapes: the plain rule, quotes then backslashes.
    QString out = inner;
    out.replace(QStringLiteral("\\\""), QStringLiteral("\""));
    out.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
    return out;
}

QString escape(const QString& value)
{
    QString out;
    out.reserve(value.size() + 8);
    for (const QChar c : value) {
        if (c == u'\\')
            out += QStringLiteral("\\\\");
        else if (c == u'"')
            out += QStringLiteral("\\\"");
        else if (c == u'\n')
            out += QStringLiteral("\\n");
        else if (c == u'\r')
            out += QStringLiteral("\\r");
        else
            out += c;
    }
    return out;
}

QString quoted(const QString& value)
{
    return u'"' + escape(value) + u'"';
}

// List items are written bare unless reading them back bare would change them.
QString listItem(const QString& item)
{
    const bool needsQuotes = item.contains(u'\n') || item.contains(u'\r') || trimLine(item) != item
        || (item.size() >= 2 && item.startsWith(u'"') && item.endsWith(u'"'));
    return needsQuotes ? quoted(item) : item;
}

bool isWritableConfigKey(const QString& key)
{
    return !key.contains(u':') && !key.contains(u'\n') && !key.contains(u'\r') && trimLine(key) == key;
}

std::optional<bool> exactTrue(const QMap<QString, QString>& scalars, const QString& key)
{
    if (!scalars.contains(key))
        return std::nullopt;
    return scalars.value(key) == QLatin1String("true");
}

std::optional<QString> scalar(const QMap<QString, QString>& scalars, const QString& key)
{
    if (!scalars.contains(key))
        return std::nullopt;
    return scalars.value(key);
}

std::optional<quint16> keyCode(const QMap<QString, QString>& scalars, const QString& key)
{
    if (!scalars.contains(key))
        return std::nullopt;
    QStringView text = scalars.value(key);
    if (text.startsWith(u'+'))
        text = text.mid(1);
    if (text.isEmpty())
        return std::nullopt;
    for (const QChar c : text)
        if (c < u'0' || c > u'9')
            return std::nullopt;
    bool ok = false;
    const qulonglong v = text.toULongLong(&ok);
    if (!ok || v > 65535)
        return std::nullopt;
    return quint16(v);
}

}  // namespace

QString SkillFileParser::ParseError::description() const
{
    switch (kind) {
    case Kind::missingFrontmatter:
        return QStringLiteral("SKILL.md missing YAML frontmatter (--- delimiters)");
    case Kind::missingRequiredField:
        return QStringLiteral("SKILL.md missing required field: ") + key;
    }
    return {};
}

SkillFileParser::YAMLParseResult SkillFileParser::parseYAMLAdvanced(const QString& frontMatter)
{
    YAMLParseResult result;
    enum class Kind { none, list, map };
    Kind sectionKind = Kind::none;
    QString sectionKey;

    const QStringList lines = frontMatter.split(u'\n');
    for (const QString& raw : lines) {
        const QString line = trimLine(raw);
        if (line.isEmpty())
            continue;
        const bool indented = raw.startsWith(QStringLiteral("  ")) || raw.startsWith(u'\t');
        if (indented && sectionKind != Kind::none) {
            if (sectionKind == Kind::list) {
                if (line.startsWith(u'-'))
                    result.lists[sectionKey].append(unquote(trimLine(line.mid(1))));
            } else {
                const qsizetype colon = line.indexOf(u':');
                if (colon >= 0) {
                    const QString key = trimLine(line.left(colon));
                    const QString value = unquote(trimLine(line.mid(colon + 1)));
                    result.maps[sectionKey].insert(key, value);
                }
            }
            continue;
        }
        sectionKind = Kind::none;
        const qsizetype colon = line.indexOf(u':');
        if (colon < 0)
            continue;
        const QString key = trimLine(line.left(colon));
        const QString value = trimLine(line.mid(colon + 1));
        if (!value.isEmpty()) {
            result.scalars.insert(key, unquote(value));
        } else {
            sectionKey = key;
            sectionKind = (key == QLatin1String("allowed_tools") || key == QLatin1String("context_requires"))
                ? Kind::list
                : Kind::map;
        }
    }
    return result;
}

std::optional<SkillFileParser::ParseResult> SkillFileParser::parse(const QString& text, const QString& directoryName,
                                                                   ParseError* error)
{
    Q_UNUSED(directoryName);
    auto fail = [error](ParseError::Kind kind, const QString& key = {}) -> std::optional<ParseResult> {
        if (error)
            *error = ParseError{kind, key};
        return std::nullopt;
    };

    const QString content = text.trimmed();
    if (!content.startsWith(kDelimiter))
        return fail(ParseError::Kind::missingFrontmatter);
    const qsizetype close = content.indexOf(QStringLiteral("\n---"), kDelimiter.size());
    if (close < 0)
        return fail(ParseError::Kind::missingFrontmatter);

    const QString frontMatter = content.mid(kDelimiter.size(), close - kDelimiter.size());
    const QString body = content.mid(close + 4).trimmed();
    const YAMLParseResult yaml = parseYAMLAdvanced(frontMatter);

    if (!yaml.scalars.contains(QStringLiteral("name")))
        return fail(ParseError::Kind::missingRequiredField, QStringLiteral("name"));
    if (!yaml.scalars.contains(QStringLiteral("description")))
        return fail(ParseError::Kind::missingRequiredField, QStringLiteral("description"));

    ParseResult r;
    r.name = yaml.scalars.value(QStringLiteral("name"));
    r.description = yaml.scalars.value(QStringLiteral("description"));
    r.userPrompt = yaml.scalars.value(QStringLiteral("user_prompt"));
    r.systemPrompt = body;
    r.allowedTools = yaml.lists.value(QStringLiteral("allowed_tools"));
    r.contextRequires = yaml.lists.value(QStringLiteral("context_requires"));
    r.config = yaml.maps.value(QStringLiteral("config"));

    LegacyFields legacy;
    legacy.skillType = scalar(yaml.scalars, QStringLiteral("skill_type"));
    legacy.icon = scalar(yaml.scalars, QStringLiteral("icon"));
    legacy.colorHex = scalar(yaml.scalars, QStringLiteral("color_hex"));
    legacy.modifierKeyCode = keyCode(yaml.scalars, QStringLiteral("modifier_key_code"));
    legacy.modifierKeyIsSystem = exactTrue(yaml.scalars, QStringLiteral("modifier_key_is_system"));
    legacy.modifierKeyDisplay = scalar(yaml.scalars, QStringLiteral("modifier_key_display"));
    legacy.isBuiltin = exactTrue(yaml.scalars, QStringLiteral("is_builtin"));
    legacy.isEditable = exactTrue(yaml.scalars, QStringLiteral("is_editable"));
    legacy.behaviorConfig = yaml.maps.value(QStringLiteral("behavior_config"));
    if (legacy != LegacyFields{})
        r.legacyFields = legacy;
    return r;
}

QString SkillFileParser::print(const ParseResult& result)
{
    QStringList lines;
    lines << kDelimiter;
    lines << QStringLiteral("name: ") + quoted(result.name);
    lines << QStringLiteral("description: ") + quoted(result.description);
    if (!result.userPrompt.isEmpty())
        lines << QStringLiteral("user_prompt: ") + quoted(result.userPrompt);
    if (!result.allowedTools.isEmpty()) {
        lines << QStringLiteral("allowed_tools:");
        for (const QString& tool : result.allowedTools)
            lines << QStringLiteral("  - ") + listItem(tool);
    }
    if (!result.contextRequires.isEmpty()) {
        lines << QStringLiteral("context_requires:");
        for (const QString& key : result.contextRequires)
            lines << QStringLiteral("  - ") + listItem(key);
    }
    QStringList configLines;
    for (auto it = result.config.constBegin(); it != result.config.constEnd(); ++it) {
        if (!isWritableConfigKey(it.key())) {
            // Such a key could not be read back as itself (and could break the file's lines).
            qWarning().noquote() << "[SkillFileParser] ⚠️ Config key left out, it cannot be stored:"
                                 << it.key().left(40).toUtf8().toPercentEncoding();
            continue;
        }
        configLines << QStringLiteral("  ") + it.key() + QStringLiteral(": ") + quoted(it.value());
    }
    if (!configLines.isEmpty()) {
        lines << QStringLiteral("config:");
        lines << configLines;
    }
    lines << kDelimiter;
    if (!result.systemPrompt.isEmpty()) {
        lines << QString();
        lines << result.systemPrompt;
    }
    return lines.join(u'\n') + u'\n';
}
