#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

// Reader and writer of SKILL.md: a small YAML front matter between two "---" lines, then the
// skill's system prompt. Stateless. Besides the format's one-line values the reader takes
// the YAML forms that files written elsewhere use for long texts: block scalars ("|", "|-",
// ">", ">-", ...) and plain values continued on deeper-indented lines.
class SkillFileParser {
public:
    // Keys of the older format, which kept looks and bindings in the file. Read, never written.
    struct LegacyFields {
        std::optional<QString> skillType;
        std::optional<QString> icon;
        std::optional<QString> colorHex;
        std::optional<quint16> modifierKeyCode;
        std::optional<bool> modifierKeyIsSystem;
        std::optional<QString> modifierKeyDisplay;
        std::optional<bool> isBuiltin;
        std::optional<bool> isEditable;
        QMap<QString, QString> behaviorConfig;
        bool operator==(const LegacyFields&) const = default;
    };

    struct ParseResult {
        QString name;
        QString description;
        QString userPrompt;
        QString systemPrompt;
        QStringList allowedTools;
        QStringList contextRequires;
        QMap<QString, QString> config;
        std::optional<LegacyFields> legacyFields;
        bool operator==(const ParseResult&) const = default;
    };

    struct ParseError {
        enum class Kind { missingFrontmatter, missingRequiredField };
        Kind kind = Kind::missingFrontmatter;
        QString key;  // missingRequiredField: "name" or "description"
        QString description() const;
        bool operator==(const ParseError&) const = default;
    };

    struct YAMLParseResult {
        QMap<QString, QString> scalars;
        QMap<QString, QStringList> lists;
        QMap<QString, QMap<QString, QString>> maps;
    };

    // The text of a file to its fields, or nullopt with *error set. `directoryName` does not
    // influence the result.
    static std::optional<ParseResult> parse(const QString& text, const QString& directoryName,
                                            ParseError* error = nullptr);
    // Fields to file text; legacy fields are ignored. Any name, description, user prompt and
    // config value reads back unchanged: one with line breaks is written as a YAML block scalar.
    static QString print(const ParseResult& result);
    // The same, as a rewrite of `previousText` (the file as it was): front-matter keys this
    // format does not use ("license", "metadata", ...) and comment lines keep their lines and
    // places; the legacy keys are dropped.
    static QString print(const ParseResult& result, const QString& previousText);

    static YAMLParseResult parseYAMLAdvanced(const QString& frontMatter);
};
