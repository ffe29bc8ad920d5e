#include "app/VoiceInputWiring.h"

#include "accessibility/ContextDetector.h"
#include "account/AuthManager.h"
#include "ai/AIPolishViewModel.h"
#include "ai/PolishProfile.h"
#include "ai/PromptAnswerer.h"
#include "api/QuotaManager.h"
#include "core/Log.h"
#include "hotkey/HotkeyManager.h"
#include "memosync/MemoSyncManager.h"
#include "overlay/FloatingResultCardController.h"
#include "persona/ASRCorpusStore.h"
#include "persona/KestrinTwinProfileStore.h"
#include "records/PersistenceController.h"
#include "settings/AppSettings.h"
#include "settings/DeviceIdManager.h"
#include "skills/SkillExecutor.h"
#include "skills/ToolRegistry.h"
#include "speech/DoubaoSpeechService.h"
#include "voiceinput/VoiceInputCoordinator.h"

#include <QDebug>
#include <QObject>
#include <QTimer>

VoiceInputWiring::VoiceInputWiring(AuthManager& auth, DoubaoSpeechService& cloud,
                                   const VoiceInputCoordinator& coordinator, HotkeyManager& hotkeys,
                                   ToolRegistry& tools, SkillExecutor& executor, FloatingResultCardController& cards,
                                   ASRCorpusStore& corpus, KestrinTwinProfileStore& profile,
                                   FocusedElementReader& focusedElement, FrontmostApplication& frontmost,
                                   PromptAnswerer& answerer)
    : m_auth(auth),
      m_cloud(cloud),
      m_coordinator(coordinator),
      m_hotkeys(hotkeys),
      m_tools(tools),
      m_executor(executor),
      m_cards(cards),
      m_corpus(corpus),
      m_profile(profile),
      m_focusedElement(focusedElement),
      m_frontmost(frontmost),
      m_answerer(answerer),
      m_credits(corpus, profile)
{
    m_personaWriter.setMaxThreadCount(1);
    m_personaWriter.setObjectName(QStringLiteral("PersonaWriter"));
}

// ---------------------------------------------------------------------------------------------
// Account

bool VoiceInputWiring::isLoggedIn() const
{
    return m_auth.isLoggedIn();
}

void VoiceInputWiring::subscribeAuth(VoiceInputCoordinator& coordinator)
{
    QObject::connect(&m_auth, &AuthManager::userDidLogin, &coordinator, &VoiceInputCoordinator::handleUserDidLogin,
                     Qt::QueuedConnection);
    QObject::connect(&m_auth, &AuthManager::userDidLogout, &coordinator, &VoiceInputCoordinator::handleUserDidLogout,
                     Qt::QueuedConnection);
}

bool VoiceInputWiring::usesCloudRecognizer() const
{
    return m_coordinator.speechService() == &m_cloud;
}

void VoiceInputWiring::fetchRecognizerCredentials()
{
    m_cloud.fetchCredentials();
}

void VoiceInputWiring::refreshQuota()
{
    QuotaManager::shared().refresh();
}

// ---------------------------------------------------------------------------------------------
// Hotkeys

void VoiceInputWiring::installHotkeyHandlers(VoiceInputCoordinator& coordinator)
{
    QObject::connect(&m_hotkeys, &HotkeyManager::hotkeyDown, &coordinator, &VoiceInputCoordinator::handleHotkeyDown);
    QObject::connect(&m_hotkeys, &HotkeyManager::hotkeyUp, &coordinator, &VoiceInputCoordinator::handleHotkeyUp);
    QObject::connect(&m_hotkeys, &HotkeyManager::skillChanged, &coordinator,
                     &VoiceInputCoordinator::handleSkillChanged);
    QObject::connect(&m_hotkeys, &HotkeyManager::escCancel, &coordinator, &VoiceInputCoordinator::handleEscCancel);
    QObject::connect(&m_hotkeys, &HotkeyManager::pressBegan, &coordinator, &VoiceInputCoordinator::handlePressBegan);
    QObject::connect(&m_hotkeys, &HotkeyManager::holdMissed, &coordinator, &VoiceInputCoordinator::handleHoldMissed);
}

std::optional<SkillModel> VoiceInputWiring::currentHotkeySkill() const
{
    return m_hotkeys.currentSkill();
}

quint64 VoiceInputWiring::currentHotkeyPress() const
{
    return m_hotkeys.holdPress();
}

bool VoiceInputWiring::isComboHotkeyMode() const
{
    return AppSettings::shared().hotkeyMode() != HotkeyMode::singleKey;
}

// ---------------------------------------------------------------------------------------------
// Focus

std::function<ContextBehavior()> VoiceInputWiring::contextReader() const
{
    return [&reader = m_focusedElement, &frontmost = m_frontmost] {
        return ContextDetector(reader, frontmost).detectWithDebugInfo().behavior;
    };
}

std::optional<RunningApplication> VoiceInputWiring::frontmostApplication() const
{
    return m_frontmost.current();
}

// ---------------------------------------------------------------------------------------------
// Skills

void VoiceInputWiring::attachToolRegistry(VoiceInputCoordinator& coordinator)
{
    m_tools.setOutputHandler(&coordinator);
    m_tools.registerBuiltins();
}

void VoiceInputWiring::executeSkill(const SkillModel& skill, const QString& speechText,
                                    const std::optional<ContextBehavior>& context, const SkillOutcomeHandlers& handlers)
{
    SkillExecutionCallbacks callbacks;
    callbacks.onDirectOutput = handlers.onDirectOutput;
    callbacks.onRewrite = handlers.onRewrite;
    callbacks.onFloatingCard = handlers.onFloatingCard;
    callbacks.ticket = handlers.ticket;
    callbacks.onError = [onError = handlers.onError](const SkillRequestError& error, const ContextBehavior& behavior) {
        if (onError)
            onError(error.description, behavior);
    };
    m_executor.execute(skill, speechText, context, callbacks);
}

QString VoiceInputWiring::localizedSkillName(const SkillModel& skill) const
{
    return skill.localizedName();
}

// ---------------------------------------------------------------------------------------------
// Cards

void VoiceInputWiring::showFloatingCard(const SkillModel& skill, const QString& speechText, const QString& result,
                                        const QString& debugInfo)
{
    m_cards.show(skill, speechText, result, debugInfo);
}

// What the user was told, for a log read after the fact; the kept words themselves stay out of it.
void VoiceInputWiring::showKeptText(const QString& title, const QString& message, const QString& text)
{
    qCInfo(lcOverlay).noquote() << "[Card] Shown:" << title << "—" << message;
    m_cards.showKept(title, message, text);
}

void VoiceInputWiring::showNotice(const QString& title, const QString& message)
{
    qCInfo(lcOverlay).noquote() << "[Card] Shown:" << title << "—" << message;
    m_cards.showNotice(title, message);
}

// ---------------------------------------------------------------------------------------------
// Polish

PolishStyle VoiceInputWiring::resolvePolishStyle(const std::optional<QString>& bundleId) const
{
    AIPolishViewModel viewModel(AppSettings::shared());
    const ProfileResolution resolution = viewModel.resolveProfile(bundleId);
    return PolishStyle{rawValue(resolution.profile), resolution.customPrompt};
}

void VoiceInputWiring::sendPolish(const PolishRequest& request, std::function<void(const PolishReply&)> done)
{
    m_answerer.polish(request, nullptr, [done = std::move(done)](const ApiResult<QString>& result) {
        if (!done)
            return;
        if (result.ok())
            done(PolishReply{true, result.value(), {}});
        else
            done(PolishReply{false, {}, result.error().localizedDescription()});
    });
}

bool VoiceInputWiring::canPolish() const
{
    return m_answerer.canAnswer();
}

// ---------------------------------------------------------------------------------------------
// History

bool VoiceInputWiring::saveUsageRecord(const UsageRecord& record)
{
    // Made at its first use, not before.
    PersistenceController& store = PersistenceController::shared();
    store.insert(record);
    return store.save();
}

bool VoiceInputWiring::removeUsageRecord(const QUuid& id)
{
    PersistenceController& store = PersistenceController::shared();
    return store.deleteUsageRecord(id) && store.save();
}

void VoiceInputWiring::reportUsage(int characters)
{
    QuotaManager::shared().reportAndRefresh(characters);
}

void VoiceInputWiring::syncMemo(const QString& content, const QDateTime& timestamp)
{
    MemoSyncManager::shared().syncMemo(content, timestamp);
}

QString VoiceInputWiring::deviceId() const
{
    return DeviceIdManager::shared().deviceId();
}

// ---------------------------------------------------------------------------------------------
// Persona

void VoiceInputWiring::retryPersonaLater()
{
    if (m_personaRetryScheduled.exchange(true))
        return;
    QMetaObject::invokeMethod(
        &m_mainThread,
        [this] {
            QTimer::singleShot(kPersonaRetryMs, &m_mainThread, [this] {
                m_personaRetryScheduled = false;
                m_personaWriter.start([this] {
                    if (!m_credits.hasWaiting())
                        return;
                    const QString error = m_credits.retry();
                    if (error.isEmpty())
                        qCInfo(lcApp).noquote() << "[VIC] Saved the persona credits kept from before";
                    else
                        retryPersonaLater();
                });
            });
        },
        Qt::QueuedConnection);
}

void VoiceInputWiring::creditPersona(const QString& text, int points,
                                     std::function<void(const ExperienceOutcome&)> done)
{
    // The platform answers on the main thread only; the files are written on the persona's own.
    const std::optional<RunningApplication> front = m_frontmost.current();
    m_personaWriter.start([this, text, points, front, done = std::move(done)] {
        const PersonaCredits::Result credited = m_credits.credit(text, front, points);
        ExperienceOutcome outcome;
        if (credited.award)
            outcome = ExperienceOutcome{true, credited.award->levelUp.leveledUp, credited.award->levelUp.newLevel};
        if (!credited.error.isEmpty()) {
            qCWarning(lcApp).noquote() << "[VIC] ❌ Persona credit not saved:" << credited.error
                                       << "- kept, and written once it can be";
            retryPersonaLater();
        }
        qCInfo(lcApp).noquote() << "[VIC] Persona credited:" << points << "characters";
        QMetaObject::invokeMethod(
            &m_mainThread,
            [done, outcome] {
                if (done)
                    done(outcome);
            },
            Qt::QueuedConnection);
    });
}
