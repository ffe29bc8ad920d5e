#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

// Reader and writer of SKILL.md: a small YAML front matter between two "---" lines, then the
// skill's system prompt. Stateless.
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
    // config value reads back unchanged, line breaks included.
    static QString print(const ParseResult& result);

    static YAMLParseResult parseYAMLAdvanced(const QString& frontMatter);
};
