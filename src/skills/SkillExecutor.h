#pragma once

#include "accessibility/ContextBehavior.h"
#include "skills/SkillModel.h"
#include "skills/SkillRequestClient.h"
#include "skills/ToolRegistry.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// What the focused element says at the moment a skill runs.
struct SkillContextDetection {
    ContextBehavior behavior;
    QString debugInfo;  // multi-line description of the focused element
};

// Where one execution's outcome goes; each runs on the main thread, queued, never inline.
struct SkillExecutionCallbacks {
    std::function<void(const QString& text)> onDirectOutput;
    std::function<void(const QString& text)> onRewrite;
    std::function<void(const QString& result, const QString& speechText, const SkillModel& skill,
                       const QString& debugInfo)>
        onFloatingCard;
    std::function<void(const SkillRequestError& error, const ContextBehavior& behavior)> onError;
    // Handed back in the context of a tool call, so the caller knows which run made it.
    quint64 ticket = 0;
};

// A reply that is, or holds as its first balanced JSON object, {"tool": "...", "content": "..."}.
struct ToolCallResult {
    QString tool;
    QString content;
    bool operator==(const ToolCallResult&) const = default;
};

// Runs one skill for one dictation: detects the context again, gathers the skill's context
// values through cached providers, fills the prompt, sends the skill request and hands the
// outcome to a tool or to one callback by behaviour. Created once and kept for the process.
class SkillExecutor : public QObject {
    Q_OBJECT
public:
    using Detector = std::function<SkillContextDetection()>;  // may block; runs off the main thread
    using Provider = std::function<QString()>;  // runs off the main thread
    using Clock = std::function<QDateTime()>;

    // Lifetimes of cached context values, in seconds.
    static constexpr int calibrationRecordsTTL = 5;
    static constexpr int asrCorpusTTL = 10;
    static constexpr int kestrinProfileTTL = 60;
    static constexpr int currentAppTTL = 2;
    static constexpr int contextCacheTTLDefault = 30;

    // `providers`: the context value of each key a skill may require (the application binds the
    // persona stores, the interface language and the frontmost application).
    SkillExecutor(SkillRequestClient& apiClient, Detector contextDetector, ToolRegistry& toolRegistry,
                  QHash<QString, Provider> providers = {}, QObject* parent = nullptr);
    ~SkillExecutor() override;

    // Called on the main thread; returns at once. Exactly one outcome follows: one tool call
    // (run on the main thread) or one queued callback.
    void execute(const SkillModel& skill, const QString& speechText, const std::optional<ContextBehavior>& context,
                 SkillExecutionCallbacks callbacks);

    static std::optional<ToolCallResult> parseToolCall(const QString& reply);
    static QString buildUserMessage(const QString& speechText, const ContextBehavior& behavior);
    static QString behaviorName(const ContextBehavior& behavior);  // "rewrite", "direct_output", ...

    // Replaces or adds the provider of a key (tests, and the wiring of the persona sources).
    void setContextProvider(const QString& key, Provider provider);
    bool hasContextProvider(const QString& key) const;
    // The time source of the context cache (tests drive it).
    void setClock(Clock clock);
    static int contextTTL(const QString& key);

    // The cached or freshly produced value of one key; thread-safe.
    QString cachedContext(const QString& key);

private:
    struct Prepared;
    void sendPrepared(const SkillModel& skill, const QString& speechText, const Prepared& prepared,
                      SkillExecutionCallbacks callbacks);
    void handleReply(const SkillModel& skill, const QString& speechText, const ContextBehavior& behavior,
                     const QString& debugInfo, const QString& reply, const SkillExecutionCallbacks& callbacks);
    void dispatchResult(const QString& text, const ContextBehavior& behavior, const SkillModel& skill,
                        const QString& speechText, const QString& debugInfo, const SkillExecutionCallbacks& callbacks);
    void handleError(const SkillRequestError& error, const ContextBehavior& behavior, const QString& speechText,
                     const SkillExecutionCallbacks& callbacks);

    SkillRequestClient& m_apiClient;
    Detector m_detector;
    ToolRegistry& m_toolRegistry;

    // Shared with the background tasks, so a late task never touches a destroyed executor.
    struct ContextState;
    std::shared_ptr<ContextState> m_state;
};
