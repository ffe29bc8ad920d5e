#pragma once

#include "persona/PersonaCredits.h"
#include "voiceinput/VoiceInputServices.h"

#include <QObject>
#include <QThreadPool>

#include <atomic>

class ASRCorpusStore;
class AuthManager;
class DoubaoSpeechService;
class FloatingResultCardController;
class FocusedElementReader;
class FrontmostApplication;
class HotkeyManager;
class KestrinTwinProfileStore;
class PromptAnswerer;
class SkillExecutor;
class ToolRegistry;

// The coordinator's services, as the application provides them. Everything given here must
// outlive this object; the coordinator is only asked which recogniser it drives.
class VoiceInputWiring final : public VoiceInputAccount,
                               public VoiceInputHotkeys,
                               public VoiceInputFocus,
                               public VoiceInputSkills,
                               public VoiceInputCards,
                               public VoiceInputPolish,
                               public VoiceInputHistory,
                               public VoiceInputPersona {
public:
    VoiceInputWiring(AuthManager& auth, DoubaoSpeechService& cloud, const VoiceInputCoordinator& coordinator,
                     HotkeyManager& hotkeys, ToolRegistry& tools, SkillExecutor& executor,
                     FloatingResultCardController& cards, ASRCorpusStore& corpus, KestrinTwinProfileStore& profile,
                     FocusedElementReader& focusedElement, FrontmostApplication& frontmost, PromptAnswerer& answerer);

    VoiceInputServices services() { return {*this, *this, *this, *this, *this, *this, *this, *this}; }

    bool isLoggedIn() const override;
    void subscribeAuth(VoiceInputCoordinator& coordinator) override;
    bool usesCloudRecognizer() const override;
    void fetchRecognizerCredentials() override;
    void refreshQuota() override;

    void installHotkeyHandlers(VoiceInputCoordinator& coordinator) override;
    std::optional<SkillModel> currentHotkeySkill() const override;
    quint64 currentHotkeyPress() const override;
    bool isComboHotkeyMode() const override;

    std::function<ContextBehavior()> contextReader() const override;
    std::optional<RunningApplication> frontmostApplication() const override;

    void attachToolRegistry(VoiceInputCoordinator& coordinator) override;
    void executeSkill(const SkillModel& skill, const QString& speechText, const std::optional<ContextBehavior>& context,
                      const SkillOutcomeHandlers& handlers) override;
    QString localizedSkillName(const SkillModel& skill) const override;

    void showFloatingCard(const SkillModel& skill, const QString& speechText, const QString& result,
                          const QString& debugInfo) override;
    void showKeptText(const QString& title, const QString& message, const QString& text) override;
    void showNotice(const QString& title, const QString& message) override;

    PolishStyle resolvePolishStyle(const std::optional<QString>& bundleId) const override;
    void sendPolish(const PolishRequest& request, std::function<void(const PolishReply&)> done) override;
    bool canPolish() const override;

    bool saveUsageRecord(const UsageRecord& record) override;
    bool removeUsageRecord(const QUuid& id) override;
    void reportUsage(int characters) override;
    void syncMemo(const QString& content, const QDateTime& timestamp) override;
    QString deviceId() const override;

    void creditPersona(const QString& text, int points, std::function<void(const ExperienceOutcome&)> done) override;

    // How soon credits a full disk refused are tried again.
    static constexpr int kPersonaRetryMs = 5000;

private:
    // Writer thread: asks the main thread to try again later.
    void retryPersonaLater();

    AuthManager& m_auth;
    DoubaoSpeechService& m_cloud;
    const VoiceInputCoordinator& m_coordinator;
    HotkeyManager& m_hotkeys;
    ToolRegistry& m_tools;
    SkillExecutor& m_executor;
    FloatingResultCardController& m_cards;
    ASRCorpusStore& m_corpus;
    KestrinTwinProfileStore& m_profile;
    FocusedElementReader& m_focusedElement;
    FrontmostApplication& m_frontmost;
    PromptAnswerer& m_answerer;
    // Touched on the writer thread only.
    PersonaCredits m_credits;
    std::atomic<bool> m_personaRetryScheduled = false;
    // Where the persona's writes report back: lives on the main thread, longer than the writer.
    QObject m_mainThread;
    // One thread, so credits keep their order; its destruction waits for the last one.
    QThreadPool m_personaWriter;
};
