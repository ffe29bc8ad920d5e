// SKILL.md reader and writer, and the template engine, on arbitrary input: nothing may crash,
// and whatever the writer prints must read back as the same fields.
#include "skills/SkillFileParser.h"
#include "skills/TemplateEngine.h"

#include <QString>

#include <cstdint>
#include <cstdlib>

namespace {
void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

// The config read back: every entry as it was, but for keys the writer may leave out because
// they could not be read back as themselves.
bool sameConfig(const QMap<QString, QString>& back, const QMap<QString, QString>& fields)
{
    for (auto it = back.constBegin(); it != back.constEnd(); ++it)
        if (!fields.contains(it.key()) || fields.value(it.key()) != it.value())
            return false;
    for (auto it = fields.constBegin(); it != fields.constEnd(); ++it) {
        const QString& k = it.key();
        const bool unwritable = k.contains(u':') || k.contains(u'\n') || k.contains(u'\r') || k.isEmpty() ||
                                k.front().isSpace() || k.back().isSpace();
        if (!back.contains(k) && !unwritable)
            return false;
    }
    return true;
}
}  // namespace

// The writer's warnings about left-out keys would be most of the run's time.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qInstallMessageHandler(quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto parsed = SkillFileParser::parse(text, QStringLiteral("fuzz"));
    if (parsed) {
        SkillFileParser::ParseResult fields = *parsed;
        fields.legacyFields.reset();
        const auto again = SkillFileParser::parse(SkillFileParser::print(fields), QStringLiteral("fuzz"));
        if (!again || again->name != fields.name || again->description != fields.description ||
            again->userPrompt != fields.userPrompt || again->systemPrompt != fields.systemPrompt ||
            again->allowedTools != fields.allowedTools || again->contextRequires != fields.contextRequires ||
            !sameConfig(again->config, fields.config))
            std::abort();
        QMap<QString, QString> config = fields.config;
        QMap<QString, QString> context{{QStringLiteral("current_app"), fields.name}};
        (void)TemplateEngine::render(fields.systemPrompt, config, context);
    }
    // The raw text as a template, with values taken from itself.
    const QMap<QString, QString> values{{QStringLiteral("x"), text.left(64)},
                                        {QStringLiteral("target_language"), text}};
    (void)TemplateEngine::render(text, values, values);

    // Any text as a field value round-trips.
    SkillFileParser::ParseResult r;
    r.name = text;
    r.description = text.left(16);
    r.userPrompt = text;
    r.config.insert(QStringLiteral("k"), text);
    const auto back = SkillFileParser::parse(SkillFileParser::print(r), QStringLiteral("fuzz"));
    if (!back || back->name != r.name || back->userPrompt != r.userPrompt || back->config != r.config)
        std::abort();
    return 0;
}
