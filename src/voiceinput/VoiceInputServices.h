#pragma once

#include "api/ServerModels.h"
#include "core/ContextBehavior.h"
#include "platform/FrontmostApplication.h"
#include "records/UsageRecord.h"
#include "skills/SkillModel.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

class VoiceInputCoordinator;

struct HotkeyHandlers {
    std::function<void()> onHotkeyDown;
    std::function<void(const std::optional<SkillModel>&)> onHotkeyUp;
    std::function<void(const std::optional<SkillModel>&)> onSkillChanged;
    std::function<void()> onEscCancel;
    // Before the keyboard is taken; a hold that follows reports the same press.
    std::function<void(quint64 press)> onPressBegan;
};

// Exactly one runs (or a tool handler instead), on the main thread.
struct SkillOutcomeHandlers {
    std::function<void(const QString& text)> onDirectOutput;
    std::function<void(const QString& text)> onRewrite;
    std::function<void(const QString& result, const QString& speechText, const SkillModel& skill,
                       const QString& debugInfo)>
        onFloatingCard;
    std::function<void(const QString& errorDescription, const ContextBehavior& behavior)> onError;
    // Handed back as ToolContext::ticket.
    quint64 ticket = 0;
};

// errorDescription is localised.
struct PolishReply {
    bool ok = false;
    QString text;
    QString errorDescription;
};

// customPrompt is set when the style is one of the user's own.
struct PolishStyle {
    QString profile = QStringLiteral("standard");
    std::optional<QString> customPrompt;
};

struct ExperienceOutcome {
    bool saved = false;
    bool leveledUp = false;
    int newLevel = 0;
};

// Plain functions, so the coordinator is testable with fakes. Unset means the service is
// absent: the coordinator logs and carries on.
struct VoiceInputServices {
    // Callbacks run on the main thread; the coordinator keeps them for its lifetime.
    std::function<bool()> isLoggedIn;
    std::function<void(std::function<void()> onLogin, std::function<void()> onLogout)> subscribeAuth;
    // Started, not awaited, after a sign-in.
    std::function<bool()> usesCloudRecognizer;
    std::function<void()> fetchRecognizerCredentials;
    std::function<void()> refreshQuota;

    std::function<void(const HotkeyHandlers& handlers)> installHotkeyHandlers;
    std::function<std::optional<SkillModel>()> currentHotkeySkill;
    // The press of the hold (0: not known).
    std::function<quint64()> currentHotkeyPress;
    std::function<bool()> isComboHotkeyMode;

    std::function<void(VoiceInputCoordinator* handler)> attachToolRegistry;

    // May block, so it is run off the main thread.
    std::function<ContextBehavior()> detectContext;

    std::function<void(const SkillModel& skill, const QString& speechText,
                       const std::optional<ContextBehavior>& context, const SkillOutcomeHandlers& handlers)>
        executeSkill;
    std::function<void(const SkillModel& skill, const QString& speechText, const QString& result,
                       const QString& debugInfo)>
        showFloatingCard;
    std::function<QString(const SkillModel& skill)> localizedSkillName;
    // Keeps words the user would otherwise lose, until closed.
    std::function<void(const QString& title, const QString& message, const QString& text)> showKeptText;

    // The reply comes back on the main thread.
    std::function<PolishStyle(const std::optional<QString>& bundleId)> resolvePolishStyle;
    std::function<void(const PolishRequest& request, std::function<void(const PolishReply&)> done)> sendPolish;

    std::function<bool(const UsageRecord& record)> saveUsageRecord;
    std::function<void(int characters)> reportUsage;
    std::function<void(const QString& content, const QDateTime& timestamp)> syncMemo;
    std::function<QString()> deviceId;

    std::function<void(const QString& text)> appendCorpus;
    std::function<ExperienceOutcome(int points)> awardExperience;

    std::function<std::optional<RunningApplication>()> frontmostApplication;
};
