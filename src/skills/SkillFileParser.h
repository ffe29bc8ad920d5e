#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

// SKILL.md: YAML front matter between "---" lines, then the system prompt. Files written
// elsewhere use block scalars and continued plain values for long texts, so the reader takes those.
class SkillFileParser {
public:
    // The older format kept looks and bindings in the file. Read, never written.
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
        QString key;
        QString description() const;
        bool operator==(const ParseError&) const = default;
    };

    struct YAMLParseResult {
        QMap<QString, QString> scalars;
        QMap<QString, QStringList> lists;
        QMap<QString, QMap<QString, QString>> maps;
    };

    // `directoryName` does not influence the result.
    static std::optional<ParseResult> parse(const QString& text, const QString& directoryName,
                                            ParseError* error = nullptr);
    // Every value reads back unchanged; multi-line ones become block scalars.
    static QString print(const ParseResult& result);
    // Keys this format does not use and comment lines of `previousText` keep their places; legacy
    // keys are dropped.
    static QString print(const ParseResult& result, const QString& previousText);

    static YAMLParseResult parseYAMLAdvanced(const QString& frontMatter);
};
