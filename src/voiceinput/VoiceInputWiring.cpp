#include "voiceinput/VoiceInputWiring.h"

#include "accessibility/ContextDetector.h"
#include "account/AuthManager.h"
#include "ai/AIPolishViewModel.h"
#include "ai/PolishProfile.h"
#include "api/OrluneAPIClient.h"
#include "api/QuotaManager.h"
#include "hotkey/HotkeyManager.h"
#include "persona/ASRCorpusStore.h"
#include "persona/KestrinTwinProfileStore.h"
#include "records/PersistenceController.h"
#include "settings/AppSettings.h"
#include "settings/DeviceIdManager.h"
#include "settings/Log.h"
#include "skills/SkillExecutor.h"
#include "skills/ToolRegistry.h"
#include "voiceinput/VoiceInputCoordinator.h"

#include <QDebug>
#include <QJsonObject>
#include <QObject>

VoiceInputServices standardVoiceInputServices(const VoiceInputWiring& wiring)
{
    VoiceInputServices s;

    s.isLoggedIn = [] { return AuthManager::shared().isLoggedIn(); };
    s.subscribeAuth = [](std::function<void()> onLogin, std::function<void()> onLogout) {
        AuthManager& auth = AuthManager::shared();
        QObject::connect(&auth, &AuthManager::userDidLogin, &auth, [onLogin] { onLogin(); }, Qt::QueuedConnection);
        QObject::connect(&auth, &AuthManager::userDidLogout, &auth, [onLogout] { onLogout(); }, Qt::QueuedConnection);
    };
    s.usesCloudRecognizer = wiring.usesCloudRecognizer;
    s.fetchRecognizerCredentials = wiring.fetchRecognizerCredentials;
    s.refreshQuota = [] { QuotaManager::shared().refresh(); };

    if (HotkeyManager* hotkeys = wiring.hotkeyManager) {
        s.installHotkeyHandlers = [hotkeys](const HotkeyHandlers& h) {
            hotkeys->onHotkeyDown = h.onHotkeyDown;
            hotkeys->onHotkeyUp = h.onHotkeyUp;
            hotkeys->onSkillChanged = h.onSkillChanged;
            hotkeys->onEscCancel = h.onEscCancel;
        };
        s.currentHotkeySkill = [hotkeys] { return hotkeys->currentSkill(); };
    }
    s.isComboHotkeyMode = [] { return AppSettings::shared().hotkeyMode() != HotkeyMode::singleKey; };

    if (ToolRegistry* registry = wiring.toolRegistry) {
        s.attachToolRegistry = [registry](VoiceInputCoordinator* coordinator) {
            registry->setOutputHandler(coordinator);
            registry->registerBuiltins();
        };
    }

    s.detectContext = [] { return ContextDetector().detectWithDebugInfo().behavior; };

    if (SkillExecutor* executor = wiring.skillExecutor) {
        s.executeSkill = [executor](const SkillModel& skill, const QString& speechText,
                                    const std::optional<ContextBehavior>& context,
                                    const SkillOutcomeHandlers& h) {
            SkillExecutionCallbacks callbacks;
            callbacks.onDirectOutput = h.onDirectOutput;
            callbacks.onRewrite = h.onRewrite;
            callbacks.onFloatingCard = h.onFloatingCard;
            auto onError = h.onError;
            callbacks.onError = [onError](const SkillRequestError& error, const ContextBehavior& behavior) {
                if (onError)
                    onError(error.description, behavior);
            };
            executor->execute(skill, speechText, context, callbacks);
        };
    }
    s.showFloatingCard = wiring.showFloatingCard;
    if (!s.showFloatingCard) {
        s.showFloatingCard = [](const SkillModel&, const QString&, const QString&, const QString&) {
            qInfo().noquote() << "[VIC] ⚠️ Floating result card not available; the answer is not shown";
        };
    }
    s.localizedSkillName = [](const SkillModel& skill) { return skill.localizedName(); };

    s.resolvePolishStyle = [](const std::optional<QString>& bundleId) {
        AIPolishViewModel viewModel;
        const ProfileResolution resolution = viewModel.resolveProfile(bundleId);
        return PolishStyle{rawValue(resolution.profile), resolution.customPrompt};
    };
    s.sendPolish = [](const QJsonObject& body, int, std::function<void(const PolishReply&)> done) {
        std::optional<QString> customPrompt;
        if (body.contains(QStringLiteral("custom_prompt")))
            customPrompt = body.value(QStringLiteral("custom_prompt")).toString();
        const QString profile = customPrompt ? QStringLiteral("standard") : body.value(QStringLiteral("profile")).toString();
        OrluneAPIClient::shared().polish(
            body.value(QStringLiteral("message")).toString(), profile, customPrompt,
            body.value(QStringLiteral("enable_in_sentence")).toBool(),
            body.value(QStringLiteral("enable_trigger")).toBool(),
            body.value(QStringLiteral("trigger_word")).toString(),
            [done](const ApiResult<QString>& result) {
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
    s.syncMemo = wiring.syncMemo;
    s.deviceId = [] { return DeviceIdManager::shared().deviceId(); };

    if (ASRCorpusStore* corpus = wiring.corpusStore)
        s.appendCorpus = [corpus](const QString& text) { corpus->append(text); };
    if (KestrinTwinProfileStore* profiles = wiring.profileStore) {
        s.awardExperience = [profiles](int points) {
            const ExperienceAward award = profiles->awardExperience(points);
            if (!award.saved)
                qWarning().noquote() << "[VIC] ❌ Persona experience not saved:" << award.error;
            return ExperienceOutcome{award.saved, award.levelUp.leveledUp, award.levelUp.newLevel};
        };
    }

    s.frontmostApplication = [] { return FrontmostApplication::shared().current(); };
    return s;
}
