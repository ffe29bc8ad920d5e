#pragma once

#include "api/ServerModels.h"
#include "accessibility/ContextBehavior.h"
#include "platform/FrontmostApplication.h"
#include "records/UsageRecord.h"
#include "skills/SkillModel.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

class VoiceInputCoordinator;

// The four hotkey callbacks the coordinator hands to the keyboard capture.
struct HotkeyHandlers {
    std::function<void()> onHotkeyDown;
    std::function<void(const std::optional<SkillModel>&)> onHotkeyUp;
    std::function<void(const std::optional<SkillModel>&)> onSkillChanged;
    std::function<void()> onEscCancel;
};

// The four outcomes of one skill execution; exactly one runs (or a tool handler instead), on
// the main thread.
struct SkillOutcomeHandlers {
    std::function<void(const QString& text)> onDirectOutput;
    std::function<void(const QString& text)> onRewrite;
    std::function<void(const QString& result, const QString& speechText, const SkillModel& skill,
                       const QString& debugInfo)>
        onFloatingCard;
    std::function<void(const QString& errorDescription, const ContextBehavior& behavior)> onError;
    // The dictation's number, handed back with a tool call of this run (ToolContext::ticket).
    quint64 ticket = 0;
};

// The reply of the chat endpoint, or the localised description of its failure.
struct PolishReply {
    bool ok = false;
    QString text;
    QString errorDescription;
};

// The style resolved for the frontmost application: a built-in style's raw value, and the
// prompt when the key named one of the user's custom styles.
struct PolishStyle {
    QString profile = QStringLiteral("standard");
    std::optional<QString> customPrompt;
};

// The persona experience award of one recognised text.
struct ExperienceOutcome {
    bool saved = false;
    bool leveledUp = false;
    int newLevel = 0;
};

// Everything the coordinator uses of the other subsystems, as plain functions, so that its
// decisions are testable with fakes and the application wires the real services in one place.
// An unset function means the service is not there: the coordinator logs and carries on.
struct VoiceInputServices {
    // Sign-in state now, and the sign-in/sign-out subscriptions (the callbacks run on the main
    // thread; the coordinator keeps them for its lifetime).
    std::function<bool()> isLoggedIn;
    std::function<void(std::function<void()> onLogin, std::function<void()> onLogout)> subscribeAuth;
    // Started, not awaited, after a sign-in: the cloud recogniser's credentials (only when the
    // cloud recogniser is in use) and the quota.
    std::function<bool()> usesCloudRecognizer;
    std::function<void()> fetchRecognizerCredentials;
    std::function<void()> refreshQuota;

    // Keyboard capture: install the handlers; the skill of the key that started the hold.
    std::function<void(const HotkeyHandlers& handlers)> installHotkeyHandlers;
    std::function<std::optional<SkillModel>()> currentHotkeySkill;
    std::function<bool()> isComboHotkeyMode;

    // The coordinator becomes the tool registry's output handler and the built-ins registered.
    std::function<void(VoiceInputCoordinator* handler)> attachToolRegistry;

    // Focus context; may block, so it is run off the main thread.
    std::function<ContextBehavior()> detectContext;

    // Runs a skill; the outcome comes back on the main thread through one of the handlers.
    std::function<void(const SkillModel& skill, const QString& speechText,
                       const std::optional<ContextBehavior>& context, const SkillOutcomeHandlers& handlers)>
        executeSkill;
    std::function<void(const SkillModel& skill, const QString& speechText, const QString& result,
                       const QString& debugInfo)>
        showFloatingCard;
    std::function<QString(const SkillModel& skill)> localizedSkillName;
    // A card that keeps words the user would otherwise lose, with Copy; it stays until closed.
    std::function<void(const QString& title, const QString& message, const QString& text)> showKeptText;

    // Plain polish: the style for an application, and the request to the server; the reply
    // comes back on the main thread.
    std::function<PolishStyle(const std::optional<QString>& bundleId)> resolvePolishStyle;
    std::function<void(const PolishRequest& request, std::function<void(const PolishReply&)> done)> sendPolish;

    // Records, quota, memo sync.
    std::function<bool(const UsageRecord& record)> saveUsageRecord;
    std::function<void(int characters)> reportUsage;
    std::function<void(const QString& content, const QDateTime& timestamp)> syncMemo;
    std::function<QString()> deviceId;

    // Persona: one corpus entry per recognised text; experience for its characters.
    std::function<void(const QString& text)> appendCorpus;
    std::function<ExperienceOutcome(int points)> awardExperience;

    // The application in front now.
    std::function<std::optional<RunningApplication>()> frontmostApplication;
};
