#include "skills/SkillPromptGenerator.h"

#include "skills/SkillManager.h"
#include "skills/TemplateEngine.h"

#include <QMetaObject>

QString SkillPromptGenerator::skillNotFoundDescription()
{
    return QStringLiteral("Prompt generator skill not found. Please restart the app.");
}

void SkillPromptGenerator::generate(const QString& skillName, const QString& skillDescription,
                                    const QString& userPrompt, QObject* context, Done done, SkillRequestClient& client)
{
    // A failure is told on a later turn of the event loop, like a reply.
    const auto fail = [context, done](const SkillRequestError& error) {
        QMetaObject::invokeMethod(
            context,
            [done, error]() {
                if (done)
                    done(std::nullopt, error);
            },
            Qt::QueuedConnection);
    };
    const std::optional<SkillModel> generator =
        SkillManager::shared().skill(QString::fromLatin1(BuiltinSkillId::promptGenerator));
    if (!generator) {
        fail({SkillRequestError::Kind::promptGeneratorSkillNotFound, 0, skillNotFoundDescription()});
        return;
    }
    const QMap<QString, QString> config{{QStringLiteral("skill_name"), skillName},
                                        {QStringLiteral("skill_description"), skillDescription},
                                        {QStringLiteral("user_prompt"), userPrompt}};
    const TemplateEngine::RenderResult prompt = TemplateEngine::render(generator->systemPrompt, config, {});
    if (prompt.error) {
        fail(promptTooLargeError());
        return;
    }
    client.executeSkill(prompt.text, QString::fromUtf8(generatorMessage), ContextBehavior::noInput(), std::nullopt,
                        context, [done](const SkillReply& reply) {
                            if (!done)
                                return;
                            if (reply.error)
                                done(std::nullopt, reply.error);
                            else
                                done(reply.text.trimmed(), std::nullopt);
                        });
}
