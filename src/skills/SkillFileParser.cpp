#include "core/Log.h"
#include "skills/SkillFileParser.h"

#include <QDebug>
#include <QSet>

namespace {

const QString kDelimiter = QStringLiteral("---");

// A file whose opening "---" ends in CR LF was saved on Windows: CR LF becomes LF throughout. Our
// own files open with a bare LF, so a value that itself holds CR LF keeps it.
QString asLines(const QString& text)
{
    const QString start = text.trimmed();
    if (!start.startsWith(QStringLiteral("---\r\n")))
        return text;
    QString out = text;
    out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return out;
}

bool isTrimChar(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

// Line-break characters stay.
QString trimLine(const QString& s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && isTrimChar(s.at(b)))
        ++b;
    while (e > b && isTrimChar(s.at(e - 1)))
        --e;
    return s.mid(b, e - b);
}

// Only \" and \\ are escapes, so a hand-written "C:\new folder" stays as written.
QString unquote(const QString& value)
{
    if (value.size() < 2 || !value.startsWith(u'"') || !value.endsWith(u'"'))
        return value;
    QString out = value.mid(1, value.size() - 2);
    out.replace(QStringLiteral("\\\""), QStringLiteral("\""));
    out.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
    return out;
}

QString escape(const QString& value)
{
    QString out = value;
    out.replace(u'\\', QStringLiteral("\\\\"));
    out.replace(u'"', QStringLiteral("\\\""));
    return out;
}

QString quoted(const QString& value)
{
    return u'"' + escape(value) + u'"';
}

int indentOf(const QString& raw)
{
    int n = 0;
    while (n < raw.size() && (raw.at(n) == u' ' || raw.at(n) == u'\t'))
        ++n;
    return n;
}

bool isBlank(const QString& raw)
{
    return trimLine(raw).isEmpty();
}

// "|" or ">", then an optional chomping mark and indentation digit, in either order.
struct BlockHeader {
    bool folded = false;
    enum class Chomp { clip, strip, keep } chomp = Chomp::clip;
    int indentation = 0;  // 0: found from the first content line
    bool crlf = false;  // the header line ended in CR, so do the content lines
};

std::optional<BlockHeader> blockHeader(QString value)
{
    BlockHeader h;
    if (value.endsWith(u'\r')) {
        value.chop(1);
        h.crlf = true;
    }
    if (value.isEmpty() || (value.at(0) != u'|' && value.at(0) != u'>'))
        return std::nullopt;
    h.folded = value.at(0) == u'>';
    bool chompSeen = false, indentSeen = false;
    for (qsizetype i = 1; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if ((c == u'-' || c == u'+') && !chompSeen) {
            h.chomp = c == u'-' ? BlockHeader::Chomp::strip : BlockHeader::Chomp::keep;
            chompSeen = true;
        } else if (c >= u'1' && c <= u'9' && !indentSeen) {
            h.indentation = c.digitValue();
            indentSeen = true;
        } else if (isTrimChar(c)) {
            // A comment may follow the header after a blank.
            const QString rest = trimLine(value.mid(i));
            if (!rest.isEmpty() && !rest.startsWith(u'#'))
                return std::nullopt;
            break;
        } else {
            return std::nullopt;
        }
    }
    return h;
}

// YAML folding; in a folded block, lines that begin with a blank keep their line breaks.
QString fold(const QStringList& lines)
{
    QString out;
    bool started = false, previousPlain = false;
    int empties = 0;
    for (const QString& line : lines) {
        if (line.isEmpty()) {
            ++empties;
            continue;
        }
        const bool moreIndented = line.startsWith(u' ') || line.startsWith(u'\t');
        if (!started)
            out += QString(empties, u'\n');
        else if (previousPlain && !moreIndented)
            out += empties ? QString(empties, u'\n') : QStringLiteral(" ");
        else
            out += QString(empties + 1, u'\n');
        out += line;
        started = true;
        previousPlain = !moreIndented;
        empties = 0;
    }
    return out;
}

// The header is lines[*index - 1]; moves *index past the content.
QString readBlock(const QStringList& lines, qsizetype* index, int parentIndent, const BlockHeader& h)
{
    int indent = h.indentation ? parentIndent + h.indentation : -1;
    QStringList content;
    QList<bool> empty;  // per line: only indentation
    qsizetype i = *index;
    for (; i < lines.size(); ++i) {
        QString raw = lines.at(i);
        if (h.crlf && raw.endsWith(u'\r'))
            raw.chop(1);
        if (isBlank(raw)) {
            // Blanks beyond the indentation are text of the line, as in YAML.
            const bool text = indent >= 0 && raw.size() > indent;
            content << (text ? raw.mid(indent) : QString());
            empty << !text;
            continue;
        }
        const int ind = indentOf(raw);
        if (indent < 0) {
            if (ind <= parentIndent)
                break;
            indent = ind;
        }
        if (ind < indent)
            break;
        content << raw.mid(indent);
        empty << false;
    }
    *index = i;

    qsizetype last = content.size();
    while (last > 0 && empty.at(last - 1))
        --last;
    const int trailing = int(content.size() - last);
    const QStringList body = content.mid(0, last);
    QString text = h.folded ? fold(body) : body.join(u'\n');
    switch (h.chomp) {
    case BlockHeader::Chomp::strip: break;
    case BlockHeader::Chomp::clip:
        if (!body.isEmpty())
            text += u'\n';
        break;
    case BlockHeader::Chomp::keep: text += QString((body.isEmpty() ? 0 : 1) + trailing, u'\n'); break;
    }
    return text;
}

// Deeper lines without ":" (a key) or a leading "-" (a list item) continue a plain value.
QString readPlainContinuation(const QString& first, const QStringList& lines, qsizetype* index, int parentIndent)
{
    QStringList parts{first};
    qsizetype i = *index, taken = *index;
    int empties = 0;
    for (; i < lines.size(); ++i) {
        const QString& raw = lines.at(i);
        if (isBlank(raw)) {
            ++empties;
            continue;
        }
        if (indentOf(raw) <= parentIndent || raw.contains(u':') || trimLine(raw).startsWith(u'-'))
            break;
        for (; empties > 0; --empties)
            parts << QString();
        parts << trimLine(raw);
        taken = i + 1;
    }
    *index = taken;
    return parts.size() == 1 ? first : fold(parts);
}

QString readValue(const QString& value, const QStringList& lines, qsizetype* index, int parentIndent)
{
    if (const auto header = blockHeader(value))
        return readBlock(lines, index, parentIndent, *header);
    if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"'))
        return unquote(value);
    return readPlainContinuation(value, lines, index, parentIndent);
}

// `head` is the text before the value ("name: ", "  - "), `indent` that line's indentation.
QStringList valueLines(const QString& head, int indent, const QString& value, const QString& oneLine)
{
    if (!value.contains(u'\n'))
        return {head + oneLine};
    qsizetype end = value.size();
    while (end > 0 && value.at(end - 1) == u'\n')
        --end;
    const int trailing = int(value.size() - end);
    const QStringList body = end > 0 ? value.left(end).split(u'\n') : QStringList();
    QString header = QStringLiteral("|");
    // A reader takes the indentation from the first text line, so state it when that line starts
    // with a blank or a blank line above it is not empty.
    for (const QString& line : body) {
        if (line.isEmpty())
            continue;
        if (isBlank(line) || line.startsWith(u' ') || line.startsWith(u'\t'))
            header += u'2';
        break;
    }
    if (trailing == 0)
        header += u'-';
    else if (trailing > 1 || body.isEmpty())
        header += u'+';
    QStringList out{head + header};
    const QString pad(indent + 2, u' ');
    for (const QString& line : body)
        out << (line.isEmpty() ? QString() : pad + line);
    for (int k = body.isEmpty() ? 0 : 1; k < trailing; ++k)
        out << QString();
    return out;
}

// List items are written bare unless reading them back bare would change them.
QString listItem(const QString& item)
{
    const bool needsQuotes = item.contains(u'\r') || trimLine(item) != item ||
                             (item.size() >= 2 && item.startsWith(u'"') && item.endsWith(u'"')) ||
                             blockHeader(item).has_value();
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
    case Kind::missingFrontmatter: return QStringLiteral("SKILL.md missing YAML frontmatter (--- delimiters)");
    case Kind::missingRequiredField: return QStringLiteral("SKILL.md missing required field: ") + key;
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
    for (qsizetype i = 0; i < lines.size();) {
        const QString& raw = lines.at(i++);
        const QString line = trimLine(raw);
        if (line.isEmpty())
            continue;
        const int indent = indentOf(raw);
        const bool indented = raw.startsWith(QStringLiteral("  ")) || raw.startsWith(u'\t');
        if (indented && sectionKind != Kind::none) {
            if (sectionKind == Kind::list) {
                if (line.startsWith(u'-'))
                    result.lists[sectionKey].append(readValue(trimLine(line.mid(1)), lines, &i, indent));
            } else {
                const qsizetype colon = line.indexOf(u':');
                if (colon >= 0) {
                    const QString key = trimLine(line.left(colon));
                    const QString value = readValue(trimLine(line.mid(colon + 1)), lines, &i, indent);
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
            result.scalars.insert(key, readValue(value, lines, &i, indent));
            continue;
        }
        const bool listKey = key == QLatin1String("allowed_tools") || key == QLatin1String("context_requires");
        // Deeper text lines after an empty value continue it; they are not a section.
        qsizetype next = i;
        while (next < lines.size() && isBlank(lines.at(next)))
            ++next;
        if (!listKey && next < lines.size() && indentOf(lines.at(next)) > indent && !lines.at(next).contains(u':') &&
            !trimLine(lines.at(next)).startsWith(u'-')) {
            i = next + 1;
            result.scalars.insert(key, readPlainContinuation(trimLine(lines.at(next)), lines, &i, indent));
            continue;
        }
        sectionKey = key;
        sectionKind = listKey ? Kind::list : Kind::map;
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

    const QString content = asLines(text).trimmed();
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

namespace {

QList<QPair<QString, QStringList>> knownSections(const SkillFileParser::ParseResult& result)
{
    QList<QPair<QString, QStringList>> out;
    auto scalar = [&out](const char* key, const QString& value) {
        const QString k = QString::fromLatin1(key);
        out.append({k, valueLines(k + QStringLiteral(": "), 0, value, quoted(value))});
    };
    scalar("name", result.name);
    scalar("description", result.description);
    if (!result.userPrompt.isEmpty())
        scalar("user_prompt", result.userPrompt);
    auto list = [&out](const char* key, const QStringList& items) {
        if (items.isEmpty())
            return;
        QStringList lines{QString::fromLatin1(key) + u':'};
        for (const QString& item : items)
            lines << valueLines(QStringLiteral("  - "), 2, item, listItem(item));
        out.append({QString::fromLatin1(key), lines});
    };
    list("allowed_tools", result.allowedTools);
    list("context_requires", result.contextRequires);
    QStringList configLines;
    for (auto it = result.config.constBegin(); it != result.config.constEnd(); ++it) {
        if (!isWritableConfigKey(it.key())) {
            // Such a key could not be read back as itself (and could break the file's lines).
            qCWarning(lcSkills).noquote() << "[SkillFileParser] ⚠️ Config key left out, it cannot be stored:"
                                          << it.key().left(40).toUtf8().toPercentEncoding();
            continue;
        }
        configLines << valueLines(QStringLiteral("  ") + it.key() + QStringLiteral(": "), 2, it.value(),
                                  quoted(it.value()));
    }
    if (!configLines.isEmpty())
        out.append({QStringLiteral("config"), QStringList{QStringLiteral("config:")} + configLines});
    return out;
}

bool isLegacyKey(const QString& key)
{
    static const QStringList legacy{
        "skill_type",           "icon",       "color_hex",   "modifier_key_code", "modifier_key_is_system",
        "modifier_key_display", "is_builtin", "is_editable", "behavior_config"};
    return legacy.contains(key);
}

// Blocks of an unindented line and the indented and blank lines after it.
std::optional<QList<QPair<QString, QStringList>>> frontMatterBlocks(const QString& text)
{
    const QString content = asLines(text).trimmed();
    if (!content.startsWith(kDelimiter))
        return std::nullopt;
    const qsizetype close = content.indexOf(QStringLiteral("\n---"), kDelimiter.size());
    if (close < 0)
        return std::nullopt;
    QStringList lines = content.mid(kDelimiter.size(), close - kDelimiter.size()).split(u'\n');
    if (!lines.isEmpty() && isBlank(lines.first()))
        lines.removeFirst();  // the rest of the opening line
    QList<QPair<QString, QStringList>> blocks;
    for (const QString& raw : std::as_const(lines)) {
        if (blocks.isEmpty() || (indentOf(raw) == 0 && !isBlank(raw))) {
            const qsizetype colon = raw.indexOf(u':');
            blocks.append({colon < 0 ? QString() : trimLine(raw.left(colon)), {}});
        }
        blocks.last().second << raw;
    }
    return blocks;
}

}  // namespace

QString SkillFileParser::print(const ParseResult& result)
{
    return print(result, QString());
}

QString SkillFileParser::print(const ParseResult& result, const QString& previousText)
{
    const QList<QPair<QString, QStringList>> fresh = knownSections(result);
    QStringList lines{kDelimiter};
    const auto old = previousText.isEmpty() ? std::nullopt : frontMatterBlocks(previousText);
    if (!old) {
        for (const auto& section : fresh)
            lines << section.second;
    } else {
        // Known keys are written where they stood, so the file's own order and other keys stay.
        static const QStringList known{"name",          "description",      "user_prompt",
                                       "allowed_tools", "context_requires", "config"};
        QSet<QString> oldKeys, written;
        for (const auto& block : *old)
            oldKeys.insert(block.first);
        auto write = [&](qsizetype index) {
            lines << fresh.at(index).second;
            written.insert(fresh.at(index).first);
        };
        for (const auto& block : *old) {
            if (isLegacyKey(block.first))
                continue;
            if (!known.contains(block.first)) {
                lines << block.second;
                continue;
            }
            if (written.contains(block.first))
                continue;  // a repeated key: written once
            written.insert(block.first);
            const qsizetype rank = known.indexOf(block.first);
            for (qsizetype i = 0; i < fresh.size(); ++i) {
                const qsizetype r = known.indexOf(fresh.at(i).first);
                if (r == rank) {
                    write(i);
                } else if (r > rank) {
                    // A key not in the file follows the known key before it in the writer's order.
                    if (oldKeys.contains(fresh.at(i).first))
                        break;
                    if (!written.contains(fresh.at(i).first))
                        write(i);
                }
            }
        }
        for (const auto& section : fresh)
            if (!written.contains(section.first))
                lines << section.second;
    }
    lines << kDelimiter;
    if (!result.systemPrompt.isEmpty()) {
        lines << QString();
        lines << result.systemPrompt;
    }
    return lines.join(u'\n') + u'\n';
}
