#pragma once

#include "platform/FrontmostApplication.h"
#include "voiceinput/VoiceInputServices.h"

#include <QList>
#include <QStringList>

// Answers the coordinator's questions from its fields and keeps what it was asked to do.
class FakeVoiceInputServices : public VoiceInputAccount,
                               public VoiceInputHotkeys,
                               public VoiceInputFocus,
                               public VoiceInputSkills,
                               public VoiceInputCards,
                               public VoiceInputPolish,
                               public VoiceInputHistory,
                               public VoiceInputPersona {
public:
    VoiceInputServices services() { return {*this, *this, *this, *this, *this, *this, *this, *this}; }

    bool isLoggedIn() const override { return loggedIn; }
    void subscribeAuth(VoiceInputCoordinator&) override {}
    bool usesCloudRecognizer() const override { return usesCloud; }
    void fetchRecognizerCredentials() override { ++credentialFetches; }
    void refreshQuota() override { ++quotaRefreshes; }

    void installHotkeyHandlers(VoiceInputCoordinator&) override {}
    std::optional<SkillModel> currentHotkeySkill() const override { return hotkeySkill; }
    quint64 currentHotkeyPress() const override { return hotkeyPress; }
    bool isComboHotkeyMode() const override { return comboMode; }

    std::function<ContextBehavior()> contextReader() const override
    {
        return [detect = detect] { return detect ? detect() : ContextBehavior::directOutput(); };
    }
    std::optional<RunningApplication> frontmostApplication() const override
    {
        return frontmost ? frontmost->current() : std::nullopt;
    }

    void attachToolRegistry(VoiceInputCoordinator&) override {}
    void executeSkill(const SkillModel&, const QString&, const std::optional<ContextBehavior>&,
                      const SkillOutcomeHandlers& handlers) override
    {
        pendingSkills.append(handlers);
    }
    QString localizedSkillName(const SkillModel& skill) const override { return skill.name; }

    void showFloatingCard(const SkillModel&, const QString&, const QString& result, const QString&) override
    {
        cards.append(result);
    }
    void showKeptText(const QString& title, const QString& message, const QString& text) override
    {
        keptCards.append({title, message, text});
    }
    void showNotice(const QString& title, const QString& message) override { notices.append({title, message}); }

    PolishStyle resolvePolishStyle(const std::optional<QString>&) const override { return style; }
    void sendPolish(const PolishRequest& request, std::function<void(const PolishReply&)> done) override
    {
        chatBodies.append(request);
        pendingChats.append(done);
    }
    bool canPolish() const override { return someoneToPolish; }

    bool saveUsageRecord(const UsageRecord& record) override
    {
        if (recordsSucceed)
            records.append(record);
        return recordsSucceed;
    }
    bool removeUsageRecord(const QUuid& id) override
    {
        return records.removeIf([&id](const UsageRecord& r) { return r.id == id; }) > 0;
    }
    void reportUsage(int characters) override { usageReports.append(characters); }
    void syncMemo(const QString& content, const QDateTime&) override { memosSynced.append(content); }
    QString deviceId() const override { return QStringLiteral("device-1"); }

    // Level 1 at 2000 points.
    void creditPersona(const QString& text, int points, std::function<void(const ExperienceOutcome&)> done) override
    {
        corpus.append(text);
        creditedAfterHandingOn.append(!chatBodies.isEmpty() || !pendingSkills.isEmpty() || !records.isEmpty());
        const int before = totalXP;
        totalXP += points;
        done(ExperienceOutcome{points >= 1, before < 2000 && totalXP >= 2000, totalXP >= 2000 ? 1 : 0});
    }

    // The answers.
    bool loggedIn = true;
    bool usesCloud = true;
    std::optional<SkillModel> hotkeySkill;
    quint64 hotkeyPress = 0;
    bool comboMode = false;
    // Runs off the main thread; unset: a field that takes the text directly.
    std::function<ContextBehavior()> detect;
    const FrontmostApplication* frontmost = nullptr;
    PolishStyle style;
    // Signed in or an AI endpoint named.
    bool someoneToPolish = true;
    bool recordsSucceed = true;

    // What was asked.
    int credentialFetches = 0;
    int quotaRefreshes = 0;
    QList<SkillOutcomeHandlers> pendingSkills;
    QStringList cards;
    QList<QStringList> keptCards;  // title, message, text
    QList<QStringList> notices;  // title, message
    QList<PolishRequest> chatBodies;
    QList<std::function<void(const PolishReply&)>> pendingChats;
    QList<UsageRecord> records;
    QList<int> usageReports;
    QStringList memosSynced;
    QStringList corpus;
    // For each credit: whether the text had already gone to the server, a skill or the record.
    QList<bool> creditedAfterHandingOn;
    int totalXP = 0;
};
