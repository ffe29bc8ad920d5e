#pragma once

#include "core/ContextBehavior.h"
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

struct SkillContextDetection {
    ContextBehavior behavior;
    QString debugInfo;
};

// On the main thread, queued, never inline.
struct SkillExecutionCallbacks {
    std::function<void(const QString& text)> onDirectOutput;
    std::function<void(const QString& text)> onRewrite;
    std::function<void(const QString& result, const QString& speechText, const SkillModel& skill,
                       const QString& debugInfo)>
        onFloatingCard;
    std::function<void(const SkillRequestError& error, const ContextBehavior& behavior)> onError;
    // Handed back with a tool call, so the caller knows which run made it.
    quint64 ticket = 0;
};

struct ToolCallResult {
    QString tool;
    QString content;
    bool operator==(const ToolCallResult&) const = default;
};

// Runs one skill for one dictation. Lives for the process.
class SkillExecutor : public QObject {
    Q_OBJECT
public:
    using Detector = std::function<SkillContextDetection()>;  // may block; runs off the main thread
    using Provider = std::function<QString()>;  // runs off the main thread
    using Clock = std::function<QDateTime()>;

    // Seconds.
    static constexpr int calibrationRecordsTTL = 5;
    static constexpr int asrCorpusTTL = 10;
    static constexpr int kestrinProfileTTL = 60;
    static constexpr int currentAppTTL = 2;
    static constexpr int contextCacheTTLDefault = 30;

    // `providers`: the value of each context key a skill may require.
    SkillExecutor(SkillRequestClient& apiClient, Detector contextDetector, ToolRegistry& toolRegistry,
                  QHash<QString, Provider> providers = {}, QObject* parent = nullptr);
    ~SkillExecutor() override;

    // Main thread. Exactly one outcome follows: a tool call or one queued callback.
    void execute(const SkillModel& skill, const QString& speechText, const std::optional<ContextBehavior>& context,
                 SkillExecutionCallbacks callbacks);

    static std::optional<ToolCallResult> parseToolCall(const QString& reply);
    static QString buildUserMessage(const QString& speechText, const ContextBehavior& behavior);
    static QString behaviorName(const ContextBehavior& behavior);

    void setContextProvider(const QString& key, Provider provider);
    bool hasContextProvider(const QString& key) const;
    // For tests.
    void setClock(Clock clock);
    static int contextTTL(const QString& key);

    // Thread-safe.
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
