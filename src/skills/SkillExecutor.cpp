#include "skills/SkillExecutor.h"

#include "core/Log.h"
#include "core/OutsideText.h"
#include "skills/TemplateEngine.h"

#include <QCoreApplication>
#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

struct SkillExecutor::ContextState {
    QMutex mutex;  // guards everything below; providers run outside it
    QHash<QString, Provider> providers;
    struct Entry {
        QString value;
        QDateTime expiry;
    };
    QHash<QString, Entry> cache;
    Clock clock = [] { return QDateTime::currentDateTimeUtc(); };

    QString cached(const QString& key)
    {
        Provider provider;
        {
            QMutexLocker lock(&mutex);
            const QDateTime now = clock();
            const auto it = cache.constFind(key);
            if (it != cache.constEnd() && it->expiry > now)
                return it->value;
            provider = providers.value(key);
        }
        const QString value = provider ? provider() : QString();
        QMutexLocker lock(&mutex);
        cache.insert(key, Entry{value, clock().addSecs(SkillExecutor::contextTTL(key))});
        return value;
    }
};

struct SkillExecutor::Prepared {
    ContextBehavior behavior;
    QString debugInfo;
    QString systemPrompt;
    QString message;
    std::optional<QString> endpoint;
    bool promptTooLarge = false;
};

SkillExecutor::SkillExecutor(SkillRequestClient& apiClient, Detector contextDetector, ToolRegistry& toolRegistry,
                             QHash<QString, Provider> providers, QObject* parent)
    : QObject(parent),
      m_apiClient(apiClient),
      m_detector(std::move(contextDetector)),
      m_toolRegistry(toolRegistry),
      m_state(std::make_shared<ContextState>())
{
    m_state->providers = std::move(providers);
}

SkillExecutor::~SkillExecutor() = default;

void SkillExecutor::setContextProvider(const QString& key, Provider provider)
{
    QMutexLocker lock(&m_state->mutex);
    m_state->providers.insert(key, std::move(provider));
}

bool SkillExecutor::hasContextProvider(const QString& key) const
{
    QMutexLocker lock(&m_state->mutex);
    return m_state->providers.contains(key);
}

void SkillExecutor::setClock(Clock clock)
{
    QMutexLocker lock(&m_state->mutex);
    m_state->clock = std::move(clock);
}

int SkillExecutor::contextTTL(const QString& key)
{
    if (key == QLatin1String("calibration_records"))
        return calibrationRecordsTTL;
    if (key == QLatin1String("asr_corpus"))
        return asrCorpusTTL;
    if (key == QLatin1String("kestrin_profile"))
        return kestrinProfileTTL;
    if (key == QLatin1String("current_app"))
        return currentAppTTL;
    return contextCacheTTLDefault;
}

QString SkillExecutor::cachedContext(const QString& key)
{
    return m_state->cached(key);
}

QString SkillExecutor::behaviorName(const ContextBehavior& behavior)
{
    switch (behavior.kind) {
    case ContextBehavior::Kind::rewrite: return QStringLiteral("rewrite");
    case ContextBehavior::Kind::explain: return QStringLiteral("explain");
    case ContextBehavior::Kind::directOutput: return QStringLiteral("direct_output");
    case ContextBehavior::Kind::noInput: return QStringLiteral("no_input");
    }
    return {};
}

QString SkillExecutor::buildUserMessage(const QString& speechText, const ContextBehavior& behavior)
{
    if (behavior.kind == ContextBehavior::Kind::rewrite || behavior.kind == ContextBehavior::Kind::explain)
        return QStringLiteral("用户语音指令：") + speechText + QStringLiteral("\n\n当前选中的文本：") +
               behavior.selectedText;
    return speechText;
}

void SkillExecutor::execute(const SkillModel& skill, const QString& speechText,
                            const std::optional<ContextBehavior>& context, SkillExecutionCallbacks callbacks)
{
    const QPointer<SkillExecutor> self(this);
    const std::shared_ptr<ContextState> state = m_state;
    const Detector detector = m_detector;

    // Detection may block on the accessibility bus and providers read files: off the main thread.
    (void)QtConcurrent::run([self, state, detector, skill, speechText, context, callbacks]() {
        const SkillContextDetection detected =
            detector ? detector() : SkillContextDetection{ContextBehavior::noInput(), QString()};
        Prepared prepared;
        prepared.behavior = context.value_or(detected.behavior);
        prepared.debugInfo = detected.debugInfo;
        qCInfo(lcSkills).noquote() << "[SkillExecutor] execute skill=" + skill.name +
                                          ", behavior=" + behaviorName(prepared.behavior);
        qCDebug(lcText).noquote() << "[SkillExecutor] debugInfo:\n" + prepared.debugInfo;

        QMap<QString, QString> values;
        for (const QString& key : skill.contextRequires) {
            bool known = false;
            {
                QMutexLocker lock(&state->mutex);
                known = state->providers.contains(key);
            }
            if (!known) {
                qCWarning(lcSkills).noquote() << "[SkillExecutor] ⚠️ Unknown context key: " + key;
                continue;
            }
            values.insert(key, state->cached(key));
        }
        TemplateEngine::RenderResult rendered = TemplateEngine::render(skill.systemPrompt, skill.config, values);
        prepared.promptTooLarge = rendered.error.has_value();
        prepared.systemPrompt = std::move(rendered.text);
        prepared.message = buildUserMessage(speechText, prepared.behavior);
        const auto endpoint = skill.config.constFind(QStringLiteral("api_endpoint"));
        if (endpoint != skill.config.constEnd())
            prepared.endpoint = *endpoint;

        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, skill, speechText, prepared, callbacks]() {
                if (!self)
                    return;
                if (prepared.promptTooLarge)
                    self->handleError(promptTooLargeError(), prepared.behavior, speechText, callbacks);
                else
                    self->sendPrepared(skill, speechText, prepared, callbacks);
            },
            Qt::QueuedConnection);
    });
}

void SkillExecutor::sendPrepared(const SkillModel& skill, const QString& speechText, const Prepared& prepared,
                                 SkillExecutionCallbacks callbacks)
{
    const ContextBehavior behavior = prepared.behavior;
    const QString debugInfo = prepared.debugInfo;
    m_apiClient.executeSkill(prepared.systemPrompt, prepared.message, behavior, prepared.endpoint, this,
                             [this, skill, speechText, behavior, debugInfo, callbacks](const SkillReply& reply) {
                                 if (reply.error)
                                     handleError(*reply.error, behavior, speechText, callbacks);
                                 else
                                     handleReply(skill, speechText, behavior, debugInfo, reply.text, callbacks);
                             });
}

void SkillExecutor::handleReply(const SkillModel& skill, const QString& speechText, const ContextBehavior& behavior,
                                const QString& debugInfo, const QString& reply,
                                const SkillExecutionCallbacks& callbacks)
{
    const std::optional<ToolCallResult> call = parseToolCall(reply);
    if (!call) {
        dispatchResult(reply, behavior, skill, speechText, debugInfo, callbacks);
        return;
    }
    if (!skill.allowedTools.isEmpty() && !skill.allowedTools.contains(call->tool)) {
        qCWarning(lcSkills).noquote() << "[SkillExecutor] Tool '" + OutsideText::escaped(call->tool) +
                                             "' not in allowed_tools [" +
                                             skill.allowedTools.join(QStringLiteral(", ")) +
                                             "], falling back to default";
        dispatchResult(call->content, behavior, skill, speechText, debugInfo, callbacks);
        return;
    }
    // We are on the main thread here: the output handler inserts text and drives the overlay.
    const std::optional<ToolError> error =
        m_toolRegistry.execute(call->tool, ToolContext{call->content, skill, speechText, behavior, callbacks.ticket});
    if (!error) {
        qCInfo(lcSkills).noquote() << "[SkillExecutor] Tool '" + OutsideText::escaped(call->tool) +
                                          "' executed successfully";
        return;
    }
    qCWarning(lcSkills).noquote() << "[SkillExecutor] Tool execution failed: " + error->description() +
                                         ", falling back";
    dispatchResult(call->content, behavior, skill, speechText, debugInfo, callbacks);
}

void SkillExecutor::dispatchResult(const QString& text, const ContextBehavior& behavior, const SkillModel& skill,
                                   const QString& speechText, const QString& debugInfo,
                                   const SkillExecutionCallbacks& callbacks)
{
    QMetaObject::invokeMethod(
        this,
        [text, behavior, skill, speechText, debugInfo, callbacks]() {
            switch (behavior.kind) {
            case ContextBehavior::Kind::rewrite:
                if (callbacks.onRewrite)
                    callbacks.onRewrite(text);
                break;
            case ContextBehavior::Kind::directOutput:
                if (callbacks.onDirectOutput)
                    callbacks.onDirectOutput(text);
                break;
            case ContextBehavior::Kind::explain:
            case ContextBehavior::Kind::noInput:
                if (callbacks.onFloatingCard)
                    callbacks.onFloatingCard(text, speechText, skill, debugInfo);
                break;
            }
        },
        Qt::QueuedConnection);
}

void SkillExecutor::handleError(const SkillRequestError& error, const ContextBehavior& behavior,
                                const QString& speechText, const SkillExecutionCallbacks& callbacks)
{
    qCWarning(lcSkills).noquote() << "[SkillExecutor] API error: " + error.description;
    QMetaObject::invokeMethod(
        this,
        [error, behavior, speechText, callbacks]() {
            switch (behavior.kind) {
            case ContextBehavior::Kind::rewrite:
            case ContextBehavior::Kind::directOutput:
                // The raw dictation is better than nothing.
                if (callbacks.onDirectOutput)
                    callbacks.onDirectOutput(speechText);
                break;
            case ContextBehavior::Kind::explain:
            case ContextBehavior::Kind::noInput:
                if (callbacks.onError)
                    callbacks.onError(error, behavior);
                break;
            }
        },
        Qt::QueuedConnection);
}

namespace {

std::optional<ToolCallResult> tryParseJSON(const QString& text)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    const QJsonValue tool = o.value(QStringLiteral("tool"));
    const QJsonValue content = o.value(QStringLiteral("content"));
    if (!tool.isString() || !content.isString())
        return std::nullopt;
    return ToolCallResult{tool.toString(), content.toString()};
}

std::optional<QString> findJSONObject(const QString& text)
{
    const qsizetype start = text.indexOf(u'{');
    if (start < 0)
        return std::nullopt;
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (qsizetype i = start; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (escaped) {
            escaped = false;
            continue;
        }
        if (c == u'\\' && inString) {
            escaped = true;
            continue;
        }
        if (c == u'"') {
            inString = !inString;
            continue;
        }
        if (inString)
            continue;
        if (c == u'{') {
            ++depth;
        } else if (c == u'}') {
            if (--depth == 0)
                return text.mid(start, i - start + 1);
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<ToolCallResult> SkillExecutor::parseToolCall(const QString& reply)
{
    const QString trimmed = reply.trimmed();
    if (auto whole = tryParseJSON(trimmed))
        return whole;
    const std::optional<QString> candidate = findJSONObject(trimmed);
    if (!candidate)
        return std::nullopt;
    return tryParseJSON(*candidate);
}
