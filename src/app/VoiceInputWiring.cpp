#include "app/AppServices.h"

#include "accessibility/ContextDetector.h"
#include "account/AuthManager.h"
#include "ai/AIPolishViewModel.h"
#include "ai/PolishProfile.h"
#include "api/OrluneAPIClient.h"
#include "api/QuotaManager.h"
#include "records/PersistenceController.h"
#include "settings/AppSettings.h"
#include "settings/DeviceIdManager.h"
#include "core/Log.h"

#include <QDebug>
#include <QObject>

VoiceInputServices AppServices::voiceInputServices()
{
    VoiceInputServices s;

    s.isLoggedIn = [] { return AuthManager::shared().isLoggedIn(); };
    s.subscribeAuth = [](std::function<void()> onLogin, std::function<void()> onLogout) {
        AuthManager& auth = AuthManager::shared();
        QObject::connect(
            &auth, &AuthManager::userDidLogin, &auth, [onLogin] { onLogin(); }, Qt::QueuedConnection);
        QObject::connect(
            &auth, &AuthManager::userDidLogout, &auth, [onLogout] { onLogout(); }, Qt::QueuedConnection);
    };
    s.usesCloudRecognizer = [this] { return m_coordinator.speechService() == &m_cloud; };
    s.fetchRecognizerCredentials = [this] { m_cloud.fetchCredentials(); };
    s.refreshQuota = [] { QuotaManager::shared().refresh(); };

    s.installHotkeyHandlers = [this](const HotkeyHandlers& h) {
        if (h.onHotkeyDown)
            QObject::connect(&m_hotkeys, &HotkeyManager::hotkeyDown, &m_coordinator, h.onHotkeyDown);
        if (h.onHotkeyUp)
            QObject::connect(&m_hotkeys, &HotkeyManager::hotkeyUp, &m_coordinator, h.onHotkeyUp);
        if (h.onSkillChanged)
            QObject::connect(&m_hotkeys, &HotkeyManager::skillChanged, &m_coordinator, h.onSkillChanged);
        if (h.onEscCancel)
            QObject::connect(&m_hotkeys, &HotkeyManager::escCancel, &m_coordinator, h.onEscCancel);
        if (h.onPressBegan)
            QObject::connect(&m_hotkeys, &HotkeyManager::pressBegan, &m_coordinator, h.onPressBegan);
    };
    s.currentHotkeySkill = [this] { return m_hotkeys.currentSkill(); };
    s.currentHotkeyPress = [this] { return m_hotkeys.holdPress(); };
    s.isComboHotkeyMode = [] { return AppSettings::shared().hotkeyMode() != HotkeyMode::singleKey; };

    s.attachToolRegistry = [this](VoiceInputCoordinator* coordinator) {
        m_tools.setOutputHandler(coordinator);
        m_tools.registerBuiltins();
    };

    s.detectContext = [] { return ContextDetector().detectWithDebugInfo().behavior; };

    s.executeSkill = [this](const SkillModel& skill, const QString& speechText,
                            const std::optional<ContextBehavior>& context, const SkillOutcomeHandlers& h) {
        SkillExecutionCallbacks callbacks;
        callbacks.onDirectOutput = h.onDirectOutput;
        callbacks.onRewrite = h.onRewrite;
        callbacks.onFloatingCard = h.onFloatingCard;
        callbacks.ticket = h.ticket;
        auto onError = h.onError;
        callbacks.onError = [onError](const SkillRequestError& error, const ContextBehavior& behavior) {
            if (onError)
                onError(error.description, behavior);
        };
        m_executor.execute(skill, speechText, context, callbacks);
    };
    s.showFloatingCard = [this](const SkillModel& skill, const QString& speechText, const QString& result,
                                const QString& debugInfo) { m_cards.show(skill, speechText, result, debugInfo); };
    s.localizedSkillName = [](const SkillModel& skill) { return skill.localizedName(); };
    s.showKeptText = [this](const QString& title, const QString& message, const QString& text) {
        m_cards.showKept(title, message, text);
    };

    s.resolvePolishStyle = [](const std::optional<QString>& bundleId) {
        AIPolishViewModel viewModel;
        const ProfileResolution resolution = viewModel.resolveProfile(bundleId);
        return PolishStyle{rawValue(resolution.profile), resolution.customPrompt};
    };
    s.sendPolish = [](const PolishRequest& request, std::function<void(const PolishReply&)> done) {
        OrluneAPIClient::shared().polish(request, [done](const ApiResult<QString>& result) {
            if (result.ok())
                done(PolishReply{true, result.value(), {}});
            else
                done(PolishReply{false, {}, result.error().localizedDescription()});
        });
    };

    s.saveUsageRecord = [](const UsageRecord& record) {
        PersistenceController& store = PersistenceController::shared();
        store.insert(record);
        return store.save();
    };
    s.reportUsage = [](int characters) { QuotaManager::shared().reportAndRefresh(characters); };
    s.syncMemo = memoSync();
    s.deviceId = [] { return DeviceIdManager::shared().deviceId(); };

    s.appendCorpus = [this](const QString& text) { m_corpus.append(text); };
    s.awardExperience = [this](int points) {
        const ExperienceAward award = m_profile.awardExperience(points);
        if (!award.saved)
            qCWarning(lcApp).noquote() << "[VIC] ❌ Persona experience not saved:" << award.error;
        return ExperienceOutcome{award.saved, award.levelUp.leveledUp, award.levelUp.newLevel};
    };

    s.frontmostApplication = [] { return FrontmostApplication::shared().current(); };
    return s;
}
