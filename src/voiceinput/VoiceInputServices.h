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

// What the coordinator uses, one interface per service. Each must outlive the coordinator and
// is called on the main thread.

// The sign-in state, and what a sign-in starts.
class VoiceInputAccount {
public:
    virtual bool isLoggedIn() const = 0;
    // Delivers sign-ins and sign-outs to the coordinator, queued, for its lifetime.
    virtual void subscribeAuth(VoiceInputCoordinator& coordinator) = 0;
    virtual bool usesCloudRecognizer() const = 0;
    // Started, not awaited.
    virtual void fetchRecognizerCredentials() = 0;
    virtual void refreshQuota() = 0;

protected:
    ~VoiceInputAccount() = default;
};

class VoiceInputHotkeys {
public:
    // Delivers the key's presses, holds, releases and cancels to the coordinator.
    virtual void installHotkeyHandlers(VoiceInputCoordinator& coordinator) = 0;
    virtual std::optional<SkillModel> currentHotkeySkill() const = 0;
    // The press of the hold (0: not known).
    virtual quint64 currentHotkeyPress() const = 0;
    virtual bool isComboHotkeyMode() const = 0;

protected:
    ~VoiceInputHotkeys() = default;
};

// The window in front and what its focused field holds.
class VoiceInputFocus {
public:
    // Reading the context may block, so it runs off the main thread and may finish after the
    // coordinator and this object are gone: the reader holds everything it needs.
    virtual std::function<ContextBehavior()> contextReader() const = 0;
    virtual std::optional<RunningApplication> frontmostApplication() const = 0;

protected:
    ~VoiceInputFocus() = default;
};

class VoiceInputSkills {
public:
    // Tool calls of skill runs go to the coordinator from then on.
    virtual void attachToolRegistry(VoiceInputCoordinator& coordinator) = 0;
    virtual void executeSkill(const SkillModel& skill, const QString& speechText,
                              const std::optional<ContextBehavior>& context, const SkillOutcomeHandlers& handlers) = 0;
    virtual QString localizedSkillName(const SkillModel& skill) const = 0;

protected:
    ~VoiceInputSkills() = default;
};

class VoiceInputCards {
public:
    virtual void showFloatingCard(const SkillModel& skill, const QString& speechText, const QString& result,
                                  const QString& debugInfo) = 0;
    // Keeps words the user would otherwise lose, until closed.
    virtual void showKeptText(const QString& title, const QString& message, const QString& text) = 0;
    // Tells of something the user cannot copy back, until closed: no Copy.
    virtual void showNotice(const QString& title, const QString& message) = 0;

protected:
    ~VoiceInputCards() = default;
};

class VoiceInputPolish {
public:
    virtual PolishStyle resolvePolishStyle(const std::optional<QString>& bundleId) const = 0;
    // The reply comes back on the main thread.
    virtual void sendPolish(const PolishRequest& request, std::function<void(const PolishReply&)> done) = 0;
    // Someone is there to polish: signed in, or an AI endpoint named. Without, polish is off and the
    // recognised text is typed as it is.
    virtual bool canPolish() const { return true; }

protected:
    ~VoiceInputPolish() = default;
};

// What a dictation leaves behind: its record, the usage it counts, a memo's copy elsewhere.
class VoiceInputHistory {
public:
    virtual bool saveUsageRecord(const UsageRecord& record) = 0;
    // A record of a text that turned out not to be typed.
    virtual bool removeUsageRecord(const QUuid& id) = 0;
    virtual void reportUsage(int characters) = 0;
    virtual void syncMemo(const QString& content, const QDateTime& timestamp) = 0;
    virtual QString deviceId() const = 0;

protected:
    ~VoiceInputHistory() = default;
};

class VoiceInputPersona {
public:
    // The corpus entry, then `points` of experience, for one recognised text: may be written on
    // another thread, after the caller has handed the text on. `done` runs on the main thread.
    virtual void creditPersona(const QString& text, int points, std::function<void(const ExperienceOutcome&)> done) = 0;

protected:
    ~VoiceInputPersona() = default;
};

// Every member must be given: a missing service does not compile.
struct VoiceInputServices {
    VoiceInputAccount& account;
    VoiceInputHotkeys& hotkeys;
    VoiceInputFocus& focus;
    VoiceInputSkills& skills;
    VoiceInputCards& cards;
    VoiceInputPolish& polish;
    VoiceInputHistory& history;
    VoiceInputPersona& persona;
};
