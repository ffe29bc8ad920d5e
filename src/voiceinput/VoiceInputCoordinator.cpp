#include "voiceinput/VoiceInputCoordinator.h"

#include "core/Graphemes.h"
#include "overlay/OverlayStateManager.h"
#include "overlay/OverlayWindowManager.h"
#include "settings/AppSettings.h"
#include "core/Log.h"
#include "core/NotificationCenter.h"
#include "core/OutsideText.h"
#include "strings/L.h"
#include "voiceinput/TextInsertionService.h"

#include <QDebug>
#include <QFuture>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <utility>

namespace {
QString skillLabel(const std::optional<SkillModel>& skill)
{
    return skill ? skill->name : QStringLiteral("润色");
}

// Grapheme clusters, not UTF-16 units.
int characterCount(const QString& text)
{
    return int(Graphemes::count(text));
}

// Never the selected text, which is the user's.
const char* contextKind(const ContextBehavior& behavior)
{
    switch (behavior.kind) {
    case ContextBehavior::Kind::rewrite: return "rewrite";
    case ContextBehavior::Kind::explain: return "explain";
    case ContextBehavior::Kind::directOutput: return "directOutput";
    case ContextBehavior::Kind::noInput: return "noInput";
    }
    return "noInput";
}

std::optional<QString> nonEmpty(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    return text;
}
}  // namespace

VoiceInputCoordinator::VoiceInputCoordinator(SpeechServiceProtocol* speech, TextInsertionService& textInserter,
                                             OverlayWindowManager& overlayManager, VoiceInputServices services,
                                             QObject* parent)
    : QObject(parent),
      m_speech(speech),
      m_textInserter(textInserter),
      m_overlayManager(overlayManager),
      m_services(services)
{
    // The persona page hears these through the notification centre.
    connect(this, &VoiceInputCoordinator::kestrinTwinStatusShouldRefresh, this,
            [] { NotificationCenter::defaultCenter().post(NotificationName::kestrinTwinStatusShouldRefresh); });
    connect(this, &VoiceInputCoordinator::kestrinTwinDidLevelUp, this, [](int level) {
        NotificationCenter::defaultCenter().post(NotificationName::kestrinTwinDidLevelUp,
                                                 {{NotificationName::newLevelKey, level}});
    });
    m_resultTimeout.setSingleShot(true);
    connect(&m_resultTimeout, &QTimer::timeout, this, [this] {
        if (m_state != RecordingState::waitingForResult)
            return;
        qCInfo(lcVoiceInput).noquote() << QStringLiteral(
                                              "[VIC] ⚠️ No final text %1 ms after the release, %2 ms after the "
                                              "recogniser last showed progress; processing what arrived")
                                              .arg(m_resultWait.elapsed())
                                              .arg(m_resultTimeout.interval());
        // The text may still come: it is then the dictation of an earlier press, typed only into
        // its own window or put on a card, never dropped.
        if (m_recognizerStarted && m_utterance != 0) {
            m_owedResults.append({m_utterance, m_partialText, m_generation, m_waitingSkill, m_savedContext, true});
            if (m_owedResults.size() > qsizetype(kMeantForKept))
                m_owedResults.removeFirst();
            m_utterance = 0;
        }
        // Unconfirmed words are still the user's: the failure card keeps them; with none, it says
        // that nothing came.
        endWithFailure(m_generation, failureDescription({SpeechFailure::Kind::noFinalResult, {}}));
    });
    m_focusContextWait.setSingleShot(true);
    connect(&m_focusContextWait, &QTimer::timeout, this, [this] {
        if (m_state != RecordingState::recording || m_recognizerStarted)
            return;
        qCInfo(lcVoiceInput).noquote() << "[VIC] ⚠️ Focus context not read within" << kFocusContextWaitMs
                                       << "ms, recording without it";
        startRecognizer();
    });
    // Typed, but the user's earlier copy lost formats on the way.
    connect(&m_textInserter, &TextInsertionService::clipboardPartlyKept, this, [this](const QStringList& lost) {
        QStringList names;
        for (const QString& type : lost) {
            QString name = type;
            if (type == ClipboardService::plainTextType)
                name = L::FloatingCard::formatPlainText();
            else if (type.startsWith(QLatin1String("image/")))
                name = L::FloatingCard::formatImage();
            else if (type == QLatin1String("text/html"))
                name = QStringLiteral("HTML");
            else if (type == QLatin1String("text/uri-list") || type == QLatin1String("x-special/gnome-copied-files"))
                name = L::FloatingCard::formatFileList();
            if (!names.contains(name))
                names.append(name);
        }
        // Nothing of the lost formats is left to copy: the card only tells which.
        const QString list = names.join(L::FloatingCard::formatListSeparator());
        m_services.cards.showNotice(L::FloatingCard::clipboardPartlyKept(),
                                    L::format(L::FloatingCard::clipboardPartlyKeptDesc(), list));
    });
}

VoiceInputCoordinator::~VoiceInputCoordinator() = default;

OverlayStateManager& VoiceInputCoordinator::overlay() const
{
    return m_overlayManager.state();
}

void VoiceInputCoordinator::setState(RecordingState state)
{
    if (m_state == state)
        return;
    m_state = state;
    if (state == RecordingState::idle)
        installPendingSpeechService();
    Q_EMIT recordingStateChanged(state);
}

// ---------------------------------------------------------------------------------------------
// Set-up

void VoiceInputCoordinator::setup()
{
    m_services.skills.attachToolRegistry(*this);
    setupHotkey();
    setupSpeechCallbacks();
    setupAuthNotifications();
    // Signed out, dictation runs on this computer: the recogniser is the on-device one then.
    m_voiceInputEnabled = true;
    Q_EMIT isVoiceInputEnabledChanged(m_voiceInputEnabled);
    qCInfo(lcVoiceInput).noquote() << "[VIC] Voice input enabled:" << (m_voiceInputEnabled ? "true" : "false");
}

void VoiceInputCoordinator::setupHotkey()
{
    m_services.hotkeys.installHotkeyHandlers(*this);
}

void VoiceInputCoordinator::setupSpeechCallbacks()
{
    attachHandlers(m_speech);
}

void VoiceInputCoordinator::attachHandlers(SpeechServiceProtocol* speech)
{
    if (!speech)
        return;
    connect(speech, &SpeechServiceProtocol::finalResult, this, &VoiceInputCoordinator::handleFinalResult,
            Qt::UniqueConnection);
    connect(speech, &SpeechServiceProtocol::partialResult, this, &VoiceInputCoordinator::handlePartialResult,
            Qt::UniqueConnection);
    connect(speech, &SpeechServiceProtocol::recognitionFailed, this, &VoiceInputCoordinator::handleRecognitionFailed,
            Qt::UniqueConnection);
    connect(speech, &SpeechServiceProtocol::progressed, this, &VoiceInputCoordinator::handleRecognizerProgress,
            Qt::UniqueConnection);
}

void VoiceInputCoordinator::setupAuthNotifications()
{
    m_services.account.subscribeAuth(*this);
    qCInfo(lcVoiceInput).noquote() << "[VIC] ✅ Auth notifications subscribed";
}

void VoiceInputCoordinator::handleUserDidLogin()
{
    qCInfo(lcVoiceInput).noquote() << "[VIC] ✅ User logged in, voice input enabled";
    if (m_services.account.usesCloudRecognizer())
        m_services.account.fetchRecognizerCredentials();
    m_services.account.refreshQuota();
}

void VoiceInputCoordinator::handleUserDidLogout()
{
    qCInfo(lcVoiceInput).noquote() << "[VIC] User logged out, dictation goes on on this computer";
}

void VoiceInputCoordinator::updateSpeechService(SpeechServiceProtocol* speech)
{
    if (m_state != RecordingState::idle) {
        // The dictation under way keeps the recogniser it began with.
        if (speech == m_speech) {
            m_pendingSpeech.reset();
            return;
        }
        qCInfo(lcVoiceInput).noquote() << "[VIC] Recogniser change during a dictation: installed once it ends";
        m_pendingSpeech = speech;
        return;
    }
    m_pendingSpeech.reset();
    installSpeechService(speech);
}

void VoiceInputCoordinator::installPendingSpeechService()
{
    if (!m_pendingSpeech)
        return;
    SpeechServiceProtocol* const speech = *std::exchange(m_pendingSpeech, std::nullopt);
    qCInfo(lcVoiceInput).noquote() << "[VIC] ✅ Recogniser change installed";
    installSpeechService(speech);
}

void VoiceInputCoordinator::installSpeechService(SpeechServiceProtocol* speech)
{
    if (m_speech && m_speech != speech) {
        disconnect(m_speech, &SpeechServiceProtocol::finalResult, this, nullptr);
        disconnect(m_speech, &SpeechServiceProtocol::partialResult, this, nullptr);
        disconnect(m_speech, &SpeechServiceProtocol::recognitionFailed, this, nullptr);
        disconnect(m_speech, &SpeechServiceProtocol::progressed, this, nullptr);
    }
    m_speech = speech;
    attachHandlers(speech);
    Q_EMIT speechServiceInstalled(speech);
}

// ---------------------------------------------------------------------------------------------
// Keys

void VoiceInputCoordinator::orderPanelFront()
{
    qCInfo(lcVoiceInput).noquote() << "[Overlay] Showing overlay at bottom center...";
    m_overlayManager.positionAtBottom();
    m_overlayManager.orderFront();
}

void VoiceInputCoordinator::orderPanelOut()
{
    m_overlayManager.orderOut();
}

// Main thread only; `generation` is the dictation waiting for it (0: none yet).
struct VoiceInputCoordinator::FocusRead {
    quint64 press = 0;
    std::optional<ContextBehavior> behavior;
    quint64 generation = 0;
};

std::shared_ptr<VoiceInputCoordinator::FocusRead> VoiceInputCoordinator::startFocusRead(quint64 press)
{
    auto read = std::make_shared<FocusRead>();
    read->press = press;
    auto detect = m_services.focus.contextReader();
    QtConcurrent::run([detect] {
        return detect ? detect() : ContextBehavior::noInput();
    }).then(this, [this, read](ContextBehavior behavior) {
        read->behavior = behavior;
        if (read->generation != 0)
            focusContextArrived(read->generation, behavior);
    });
    return read;
}

void VoiceInputCoordinator::handlePressBegan(quint64 press)
{
    if (!m_voiceInputEnabled)
        return;  // not set up yet: the press can only show the notice
    m_pressRead = startFocusRead(press);
}

void VoiceInputCoordinator::focusContextArrived(quint64 generation, const ContextBehavior& behavior)
{
    const bool current = generation == m_generation;
    // Recording already began without it: still in time for the processing.
    if (current && m_recognizerStarted &&
        (m_state == RecordingState::recording || m_state == RecordingState::waitingForResult)) {
        qCInfo(lcVoiceInput).noquote() << "[VIC] Focus context (late):" << contextKind(behavior);
        m_savedContext = behavior;
        return;
    }
    // Released, cancelled or superseded while the focus was read: the microphone stays off.
    if (!current || m_state != RecordingState::recording) {
        qCInfo(lcVoiceInput).noquote() << "[Hotkey] Focus context arrived after the dictation moved on, not recording";
        return;
    }
    qCInfo(lcVoiceInput).noquote() << "[VIC] Focus context:" << contextKind(behavior);
    m_savedContext = behavior;
    startRecognizer();
}

void VoiceInputCoordinator::startRecognizer()
{
    m_focusContextWait.stop();
    // Nothing has gone to the old one yet.
    installPendingSpeechService();
    m_recognizerStarted = true;
    if (m_speech) {
        m_speech->startRecording();
        m_utterance = m_speech->utterance();
    }
}

void VoiceInputCoordinator::handleHotkeyDown()
{
    if (!m_voiceInputEnabled) {
        qCInfo(lcVoiceInput).noquote() << "[Hotkey] ⚠️ Voice input not set up yet";
        orderPanelFront();
        overlay().setLoginRequired();
        // Unless a dictation has started meanwhile.
        const quint64 generation = m_generation;
        QTimer::singleShot(kLoginNoticeMs, this, [this, generation] {
            if (m_generation == generation)
                orderPanelOut();
        });
        return;
    }

    qCInfo(lcVoiceInput).noquote() << "[Hotkey] ========== DOWN ==========";
    const std::optional<SkillModel> skill = m_services.hotkeys.currentHotkeySkill();
    qCInfo(lcVoiceInput).noquote() << "[Hotkey] Starting recording, skill:" << skillLabel(skill);

    if (m_state == RecordingState::waitingForResult && m_recognizerStarted && m_utterance != 0) {
        m_owedResults.append({m_utterance, m_partialText, m_generation, m_waitingSkill, m_savedContext});
        if (m_owedResults.size() > qsizetype(kMeantForKept))
            m_owedResults.removeFirst();
    }
    const quint64 generation = ++m_generation;
    m_resultTimeout.stop();
    m_utterance = 0;
    m_waitingSkill.reset();
    m_recognizerStarted = false;
    m_finalOwedToPersona = false;
    m_currentSkill = skill;
    m_currentRawText.clear();
    m_partialText.clear();
    // This hold's reading, or none: never an earlier hold's.
    m_savedContext.reset();
    m_focusContextWait.stop();
    m_meantFor.insert(generation, m_services.focus.frontmostApplication());
    m_meantFor.remove(generation - kMeantForKept);
    setState(RecordingState::recording);

    orderPanelFront();
    overlay().setRecording(skill);

    // The reading taken at this hold's press, before the keyboard grab; otherwise one now.
    const quint64 press = m_services.hotkeys.currentHotkeyPress();
    std::shared_ptr<FocusRead> read = std::exchange(m_pressRead, nullptr);
    if (!read || press == 0 || read->press != press)
        read = startFocusRead(0);
    read->generation = generation;
    if (read->behavior)
        focusContextArrived(generation, *read->behavior);
    else
        m_focusContextWait.start(kFocusContextWaitMs);
}

void VoiceInputCoordinator::handleSkillChanged(const std::optional<SkillModel>& skill)
{
    if (m_services.hotkeys.isComboHotkeyMode())
        return;
    if (m_state != RecordingState::recording)
        return;
    qCInfo(lcVoiceInput).noquote() << "[Hotkey] Skill changed to:" << skillLabel(skill);
    m_currentSkill = skill;
    overlay().setRecording(skill);
}

void VoiceInputCoordinator::handleHotkeyUp(const std::optional<SkillModel>& skill)
{
    // Nothing to stop after a cancel or a refused press; a sign-out mid-hold still ends here.
    if (m_state != RecordingState::recording)
        return;
    qCInfo(lcVoiceInput).noquote() << "[Hotkey] ========== UP ==========";
    qCInfo(lcVoiceInput).noquote() << "[Hotkey] Stopping recording, final skill:" << skillLabel(skill);
    if (m_recognizerStarted && m_speech)
        m_speech->stopRecording();
    overlay().setProcessing(skill);

    if (!m_recognizerStarted) {
        // A hold that counted but never reached the microphone must not end without a word.
        m_focusContextWait.stop();
        qCWarning(lcVoiceInput).noquote() << "[Hotkey] ⚠️ Released before recording began: nothing recorded";
        if (finishDictation(m_generation)) {
            overlay().hide();
            orderPanelOut();
        }
        m_services.cards.showKeptText(L::FloatingCard::notRecorded(), QString(),
                                      L::FloatingCard::notRecordedEarlyReleaseDesc());
        return;
    }
    if (!m_currentRawText.isEmpty()) {
        // Nothing more will arrive.
        setState(RecordingState::processing);
        processWithSkill(skill, m_currentRawText);
        return;
    }
    m_waitingSkill = skill;
    setState(RecordingState::waitingForResult);
    // An on-device transcription only starts now: a streaming bound would drop its words.
    m_resultTimeout.start(m_speech ? m_speech->finalResultTimeoutMs() : kResultTimeoutMs);
    m_resultWait.start();
}

void VoiceInputCoordinator::handleRecognizerProgress()
{
    // The bound is on silence, not on length: a slow machine's transcription still ends typed.
    if (m_state == RecordingState::waitingForResult && m_resultTimeout.isActive())
        m_resultTimeout.start();
}

void VoiceInputCoordinator::handleHoldMissed()
{
    if (!m_voiceInputEnabled)
        return;
    qCWarning(lcVoiceInput).noquote() << "[Hotkey] ⚠️ Hold seen only at its release: nothing recorded";
    m_services.cards.showKeptText(L::FloatingCard::notRecorded(), QString(),
                                  L::FloatingCard::notRecordedEarlyReleaseDesc());
}

void VoiceInputCoordinator::handleEscCancel()
{
    qCInfo(lcVoiceInput).noquote() << "[Hotkey] Dictation cancelled";
    // What the recogniser still delivers counts for the persona but is not typed.
    m_finalOwedToPersona = false;
    if (m_speech && m_recognizerStarted &&
        (m_state == RecordingState::recording || m_state == RecordingState::waitingForResult)) {
        m_speech->cancelRecording();
        m_finalOwedToPersona = m_currentRawText.isEmpty();
    }
    m_recognizerStarted = false;
    m_resultTimeout.stop();
    m_focusContextWait.stop();
    m_waitingSkill.reset();
    m_currentRawText.clear();
    setState(RecordingState::idle);
    overlay().hide();
    orderPanelOut();
}

// ---------------------------------------------------------------------------------------------
// Recogniser results

bool VoiceInputCoordinator::takeOwedResult(quint64 utterance, const QString& finalText, const SpeechFailure* failure)
{
    if (utterance == 0 || utterance == m_utterance)
        return false;
    const auto owed = std::find_if(m_owedResults.cbegin(), m_owedResults.cend(),
                                   [utterance](const OwedResult& o) { return o.utterance == utterance; });
    if (owed == m_owedResults.cend()) {
        qCInfo(lcVoiceInput).noquote() << "[VIC] Result of an abandoned utterance, dropped";
        return true;
    }
    const OwedResult result = *owed;
    m_owedResults.erase(owed);
    if (failure) {
        // Told even with no words heard (an on-device recogniser hears none before its text).
        const QString heard = result.heard.trimmed();
        if (!heard.isEmpty())
            m_services.cards.showKeptText(L::FloatingCard::dictationFailed(), failureDescription(*failure), heard);
        else if (!result.told)
            m_services.cards.showKeptText(L::FloatingCard::dictationFailed(), QString(), failureDescription(*failure));
        return true;
    }
    const QString trimmed = finalText.trimmed();
    if (trimmed.isEmpty())
        return true;
    // Typed only into its own window, recorded like any other; the current dictation goes on.
    qCInfo(lcVoiceInput).noquote() << "[VIC] Final text of an earlier dictation: processing it";
    processDictation(result.generation, result.skill, finalText, result.context);
    creditPersona(trimmed);
    return true;
}

void VoiceInputCoordinator::handleFinalResult(const QString& text, quint64 utterance)
{
    if (takeOwedResult(utterance, text, nullptr))
        return;
    if (m_state == RecordingState::idle) {
        // A cancelled dictation's owed final goes to the persona only.
        const QString trimmed = text.trimmed();
        if (std::exchange(m_finalOwedToPersona, false) && !trimmed.isEmpty()) {
            qCInfo(lcVoiceInput).noquote() << "[VIC] Final text after a cancel: persona only, nothing inserted";
            creditPersona(trimmed);
            return;
        }
        qCInfo(lcVoiceInput).noquote() << "[VIC] Final text while idle, dropped";
        return;
    }
    m_currentRawText = text;
    const QString trimmed = text.trimmed();
    // The text goes on first; the persona's files are written after it, off its path.
    if (m_state == RecordingState::waitingForResult) {
        m_resultTimeout.stop();
        setState(RecordingState::processing);
        processWithSkill(m_waitingSkill, text);
    }
    if (!trimmed.isEmpty())
        creditPersona(trimmed);
}

void VoiceInputCoordinator::handlePartialResult(const QString& text)
{
    // For a failure's card.
    if (m_state == RecordingState::recording || m_state == RecordingState::waitingForResult)
        m_partialText = text;
}

void VoiceInputCoordinator::handleRecognitionFailed(const SpeechFailure& failure, quint64 utterance)
{
    if (takeOwedResult(utterance, QString(), &failure))
        return;
    // A final already there is processed instead.
    if ((m_state != RecordingState::recording && m_state != RecordingState::waitingForResult) ||
        !m_currentRawText.isEmpty())
        return;
    qCWarning(lcVoiceInput).noquote() << "[VIC] ❌ Recognition failed, kind" << int(failure.kind);
    if (m_state == RecordingState::recording && m_speech && m_recognizerStarted)
        m_speech->cancelRecording();  // nothing more can be recognised
    endWithFailure(m_generation, failureDescription(failure));
}

QString VoiceInputCoordinator::failureDescription(const SpeechFailure& failure)
{
    switch (failure.kind) {
    case SpeechFailure::Kind::connectFailed: return L::FloatingCard::speechConnectFailed();
    case SpeechFailure::Kind::proxyRefused:
    case SpeechFailure::Kind::remoteFailed: return failure.detail;
    case SpeechFailure::Kind::interrupted: return L::FloatingCard::speechInterrupted();
    case SpeechFailure::Kind::noFinalResult: return L::FloatingCard::speechNoFinal();
    case SpeechFailure::Kind::serviceError: return L::format(L::FloatingCard::speechServiceError(), failure.detail);
    case SpeechFailure::Kind::signInRequired: return L::FloatingCard::speechSignIn();
    case SpeechFailure::Kind::credentialsFailed:
        return L::format(L::FloatingCard::speechCredentialsFailed(), failure.detail);
    case SpeechFailure::Kind::credentialsPending: return L::FloatingCard::speechCredentialsPending();
    case SpeechFailure::Kind::microphone: return L::FloatingCard::speechMicrophone();
    case SpeechFailure::Kind::noModel: return L::FloatingCard::speechNoModel();
    case SpeechFailure::Kind::modelNotPicked: return L::FloatingCard::speechModelNotPicked();
    case SpeechFailure::Kind::noEngine: return L::FloatingCard::speechNoEngine();
    case SpeechFailure::Kind::modelLoadFailed: return L::format(L::FloatingCard::speechModelFailed(), failure.detail);
    case SpeechFailure::Kind::transcriptionFailed:
        return L::format(L::FloatingCard::speechTranscriptionFailed(), failure.detail);
    }
    return L::FloatingCard::speechInterrupted();
}

void VoiceInputCoordinator::endWithFailure(quint64 generation, const QString& description)
{
    const QString words = m_partialText.trimmed();
    m_resultTimeout.stop();
    m_waitingSkill.reset();
    m_recognizerStarted = false;
    m_partialText.clear();
    if (finishDictation(generation)) {
        overlay().hide();
        orderPanelOut();
    }
    // Copy takes the words heard so far.
    m_services.cards.showKeptText(L::FloatingCard::dictationFailed(), words.isEmpty() ? QString() : description,
                                  words.isEmpty() ? description : words);
}

void VoiceInputCoordinator::creditPersona(const QString& trimmed)
{
    QPointer<VoiceInputCoordinator> self(this);
    m_services.persona.creditPersona(trimmed, characterCount(trimmed), [self](const ExperienceOutcome& award) {
        if (!self || !award.saved)
            return;
        QMetaObject::invokeMethod(
            self, [self] { Q_EMIT self->kestrinTwinStatusShouldRefresh(); }, Qt::QueuedConnection);
        if (award.leveledUp) {
            const int level = award.newLevel;
            QMetaObject::invokeMethod(
                self, [self, level] { Q_EMIT self->kestrinTwinDidLevelUp(level); }, Qt::QueuedConnection);
        }
    });
}

// ---------------------------------------------------------------------------------------------
// Processing

bool VoiceInputCoordinator::finishDictation(quint64 generation)
{
    if (generation != m_generation)
        return false;
    setState(RecordingState::idle);
    m_currentRawText.clear();
    return true;
}

void VoiceInputCoordinator::commitAndHideLater(quint64 generation, int commitType)
{
    const auto type = OverlayPhase::CommitType(commitType);
    overlay().setCommitting(type);
    if (type != OverlayPhase::CommitType::textInput) {
        // Memo captions run on the capsule's timing: the panel stays until the phase clears.
        QPointer<VoiceInputCoordinator> self(this);
        m_overlayManager.orderOutWhenPhaseClears(
            [self, generation] { return self && self->m_generation == generation; });
        return;
    }
    QTimer::singleShot(kPanelOutDelayMs, this, [this, generation] {
        if (generation == m_generation)
            orderPanelOut();
    });
}

void VoiceInputCoordinator::processWithSkill(const std::optional<SkillModel>& skill, const QString& speechText)
{
    processDictation(m_generation, skill, speechText, m_savedContext);
}

void VoiceInputCoordinator::processDictation(quint64 generation, const std::optional<SkillModel>& skill,
                                             const QString& speechText, const std::optional<ContextBehavior>& context)
{
    const QString trimmed = speechText.trimmed();
    if (trimmed.isEmpty()) {
        if (finishDictation(generation))
            orderPanelOut();
        return;
    }
    if (!skill) {
        processPolish(generation, trimmed);
        return;
    }

    const SkillModel chosen = *skill;

    m_runningSkills.append({generation, trimmed, chosen});
    QPointer<VoiceInputCoordinator> self(this);
    // False once the quit has kept the words: nothing more happens for this dictation.
    auto done = [self, generation] {
        if (!self || self->m_quitting)
            return false;
        for (int i = 0; i < self->m_runningSkills.size(); ++i) {
            if (self->m_runningSkills.at(i).generation == generation) {
                self->m_runningSkills.removeAt(i);
                break;
            }
        }
        return true;
    };
    SkillOutcomeHandlers handlers;
    handlers.onDirectOutput = [self, done, generation, chosen, trimmed](const QString& text) {
        if (done())
            self->insertAndRecord(generation, text, chosen, trimmed);
    };
    handlers.onRewrite = handlers.onDirectOutput;
    handlers.onFloatingCard = [self, done, generation](const QString& result, const QString& speech,
                                                       const SkillModel& sk, const QString& debugInfo) {
        if (!done())
            return;
        if (self->finishDictation(generation)) {
            self->overlay().hide();
            self->orderPanelOut();
        }
        self->m_services.cards.showFloatingCard(sk, speech, result, debugInfo);
    };
    handlers.onError = [self, done, generation, chosen, trimmed](const QString& description, const ContextBehavior&) {
        if (!done())
            return;
        qCWarning(lcVoiceInput).noquote() << "[VIC] ❌ Skill failed:" << description;
        // No commit badge, which would read as success.
        if (self->finishDictation(generation)) {
            self->overlay().hide();
            self->orderPanelOut();
        }
        self->m_services.cards.showFloatingCard(chosen, trimmed, description, QString());
    };
    handlers.ticket = generation;
    m_services.skills.executeSkill(chosen, trimmed, context, handlers);
}

void VoiceInputCoordinator::processPolish(quint64 generation, const QString& text)
{
    // Off by default: the AI polish page promises the text as recognised.
    const bool polishOn = AppSettings::shared().enableAIPolish() && m_services.polish.canPolish();
    if (polishOn)
        qCInfo(lcVoiceInput).noquote() << "[Polish] Starting AI polish with OrluneAPI...";
    const int count = characterCount(text);
    const int threshold = AppSettings::shared().polishThreshold();
    if (!polishOn || count < threshold) {
        if (!polishOn)
            qCInfo(lcVoiceInput).noquote() << "[Polish] AI polish is off, inserting the recognised text";
        else
            qCInfo(lcVoiceInput).noquote()
                << QStringLiteral("[Polish] Text too short (%1 < %2), skipping AI").arg(count).arg(threshold);
        insertTextAtCursor(generation, text);
        saveUsageRecord(text, RecordCategory::polish, text, kDefaultSkillId, L::Overlay::defaultSkillName());
        reportUsage(text);
        if (finishDictation(generation))
            commitAndHideLater(generation, int(OverlayPhase::CommitType::textInput));
        return;
    }

    std::optional<QString> bundleId;
    if (const auto front = m_services.focus.frontmostApplication(); front && !front->bundleId.isEmpty())
        bundleId = front->bundleId;
    const PolishStyle style = m_services.polish.resolvePolishStyle(bundleId);

    AppSettings& settings = AppSettings::shared();
    PolishRequest request;
    request.text = text;
    request.profile = style.profile;
    request.customPrompt = style.customPrompt;
    request.enableInSentence = settings.enableInSentencePatterns();
    request.enableTrigger = settings.enableTriggerCommands();
    request.triggerWord = settings.triggerWord();

    m_runningPolish.append({generation, text, std::nullopt});
    QPointer<VoiceInputCoordinator> self(this);
    auto done = [self, generation, text](const PolishReply& reply) {
        if (!self || self->m_quitting)
            return;
        self->m_runningPolish.removeIf([generation](const RunningRequest& r) { return r.generation == generation; });
        if (reply.ok) {
            qCInfo(lcVoiceInput).noquote() << "[Polish] Success";
            qCDebug(lcText).noquote() << "[Polish] Success:" << reply.text;
            self->insertTextAtCursor(generation, reply.text);
            self->saveUsageRecord(reply.text, RecordCategory::polish, text, kDefaultSkillId,
                                  L::Overlay::defaultSkillName());
            self->reportUsage(reply.text);
            self->postStatusRefresh();
        } else {
            qCWarning(lcVoiceInput).noquote() << "[Polish] Error:" << reply.errorDescription;
            self->insertTextAtCursor(generation, text);
        }
        if (self->finishDictation(generation))
            self->commitAndHideLater(generation, int(OverlayPhase::CommitType::textInput));
    };
    m_services.polish.sendPolish(request, done);
}

void VoiceInputCoordinator::insertAndRecord(quint64 generation, const QString& text, const SkillModel& skill,
                                            const std::optional<QString>& originalText)
{
    insertTextAtCursor(generation, text);
    std::optional<QString> original = originalText;
    if (!original && generation == m_generation)
        original = m_currentRawText;
    if (original && original->isEmpty())
        original.reset();
    // Typed text is never a memo, even from the memo skill: only its save_memo call makes one.
    RecordCategory category = categoryForSkill(skill);
    if (category == RecordCategory::memo)
        category = RecordCategory::polish;
    saveUsageRecord(text, category, original, skill.id, skillName(skill));
    reportUsage(text);
    postStatusRefresh();
    if (finishDictation(generation))
        commitAndHideLater(generation, int(OverlayPhase::CommitType::textInput));
}

quint64 VoiceInputCoordinator::takeSkillGeneration(const ToolContext& context)
{
    // The ticket keeps two dictations of the same words apart.
    for (int i = 0; i < m_runningSkills.size(); ++i) {
        const RunningRequest& run = m_runningSkills.at(i);
        if (context.ticket ? run.generation == context.ticket : run.speech == context.speechText) {
            const quint64 found = run.generation;
            m_runningSkills.removeAt(i);
            return found;
        }
    }
    if (context.ticket)
        return context.ticket;
    // A direct call belongs to the dictation being processed, if any.
    return m_state == RecordingState::processing ? m_generation : 0;
}

void VoiceInputCoordinator::handleTextOutput(const ToolContext& context)
{
    if (m_quitting)
        return;
    const quint64 generation = takeSkillGeneration(context);
    insertTextAtCursor(generation, context.text);
    saveUsageRecord(context.text, RecordCategory::polish, nonEmpty(context.speechText), context.skill.id,
                    skillName(context.skill));
    reportUsage(context.text);
    postStatusRefresh();
    if (finishDictation(generation))
        commitAndHideLater(generation, int(OverlayPhase::CommitType::textInput));
}

void VoiceInputCoordinator::handleMemoSave(const ToolContext& context)
{
    if (m_quitting)
        return;
    // Not necessarily the oldest run.
    const quint64 generation = takeSkillGeneration(context);
    const QString& text = context.text;
    saveUsageRecord(text, RecordCategory::memo, std::nullopt, kMemoSkillId, L::Skill::builtinMemoName());
    reportUsage(text);
    postStatusRefresh();
    if (finishDictation(generation))
        commitAndHideLater(generation, int(OverlayPhase::CommitType::memoSaved));
}

void VoiceInputCoordinator::keepUnfinishedBeforeQuit()
{
    if (m_quitting)
        return;
    m_quitting = true;
    const QList<RunningRequest> unfinished = std::exchange(m_runningPolish, {}) + std::exchange(m_runningSkills, {});
    for (const RunningRequest& run : unfinished) {
        // Polish category: the words as spoken, which is also what a failed request types.
        const QString id = run.skill ? run.skill->id : kDefaultSkillId;
        const QString name = run.skill ? skillName(*run.skill) : L::Overlay::defaultSkillName();
        saveUsageRecord(run.speech, RecordCategory::polish, run.speech, id, name);
    }
    if (!unfinished.isEmpty())
        qCInfo(lcVoiceInput).noquote() << "[VIC] Quitting with" << unfinished.size()
                                       << "replies still awaited: the spoken words are kept in the records";
}

// ---------------------------------------------------------------------------------------------
// Outputs

namespace {
// The "Not typed" card's explanation.
QString notTypedReason(TextInsertionService::NotPasted why)
{
    using NotPasted = TextInsertionService::NotPasted;
    switch (why) {
    case NotPasted::windowChanged: return L::FloatingCard::notTypedDesc();
    case NotPasted::clipboardChanged: return L::FloatingCard::notTypedClipboardDesc();
    case NotPasted::keysHeld: return L::FloatingCard::notTypedKeysDesc();
    case NotPasted::notFetched: return L::FloatingCard::notTypedNotFetchedDesc();
    case NotPasted::pastedElsewhere: return L::FloatingCard::notTypedElsewhereDesc();
    case NotPasted::copiedBeforeFetch: return L::FloatingCard::notTypedCopiedDesc();
    case NotPasted::keyboardHeld: return L::FloatingCard::notTypedKeyboardDesc();
    case NotPasted::stalled: return L::FloatingCard::notTypedStalledDesc();
    }
    return L::FloatingCard::notTypedDesc();
}
}  // namespace

void VoiceInputCoordinator::insertTextAtCursor(quint64 generation, const QString& text)
{
    TextInsertionService::Target target;
    if (generation != 0) {
        // Too far back to remember: no window, which never matches once superseded.
        target.pinned = true;
        target.window = m_meantFor.value(generation);
        QPointer<VoiceInputCoordinator> self(this);
        target.superseded = [self, generation] { return !self || self->m_generation != generation; };
        auto inserted = std::make_shared<InsertedRecord>(InsertedRecord{text, std::nullopt});
        m_lastInserted = inserted;
        target.undelivered = [self, inserted](const QString& kept, TextInsertionService::NotPasted why) {
            const QString reason = notTypedReason(why);
            if (!self)
                return;
            self->m_services.cards.showKeptText(L::FloatingCard::notTyped(), reason, kept);
            // The words are on the card; History would say they were typed.
            if (inserted->id && self->m_services.history.removeUsageRecord(*inserted->id))
                qCInfo(lcVoiceInput).noquote() << "[VIC] Usage record removed: the text was not typed";
        };
    }
    m_textInserter.insertFor(applyPunctuationMode(text, AppSettings::shared().punctuationMode()), target);
}

bool VoiceInputCoordinator::saveUsageRecord(const QString& content, RecordCategory category,
                                            const std::optional<QString>& originalContent,
                                            const std::optional<QString>& skillId,
                                            const std::optional<QString>& skillName)
{
    UsageRecord record;
    record.id = QUuid::createUuid();
    // What the window got: the control characters typing drops (a terminal's ESC sequences
    // from an engine or a server) are not kept either.
    record.content = OutsideText::typeable(content);
    if (originalContent)
        record.originalContent = OutsideText::typeable(*originalContent);
    record.category = rawValue(category);
    record.skillId = skillId;
    record.skillName = skillName;
    record.timestamp = QDateTime::currentDateTimeUtc();
    record.deviceId = m_services.history.deviceId();
    record.duration = 0;
    const std::optional<RunningApplication> front = m_services.focus.frontmostApplication();
    record.sourceApp = front && !front->localizedName.isEmpty() ? front->localizedName : QStringLiteral("Unknown");
    record.sourceAppBundleId = front ? front->bundleId : QString();
    if (record.sourceAppBundleId.isNull())
        record.sourceAppBundleId = QStringLiteral("");

    const std::shared_ptr<InsertedRecord> inserted = std::exchange(m_lastInserted, {});
    const bool saved = m_services.history.saveUsageRecord(record);
    if (!saved) {
        qCWarning(lcVoiceInput).noquote() << "[VIC] ❌ Usage record not saved";
        return false;
    }
    if (inserted && category != RecordCategory::memo && inserted->text == content)
        inserted->id = record.id;
    qCInfo(lcVoiceInput).noquote() << "[VIC] ✅ Usage record saved, category:" << record.category;
    if (category == RecordCategory::memo)
        m_services.history.syncMemo(record.content, record.timestamp);
    return true;
}

void VoiceInputCoordinator::reportUsage(const QString& text)
{
    // Usage counts against an account's quota: without one nothing is sent.
    const int count = characterCount(text);
    if (count < 1 || !m_services.account.isLoggedIn())
        return;
    m_services.history.reportUsage(count);
}

void VoiceInputCoordinator::postStatusRefresh()
{
    Q_EMIT kestrinTwinStatusShouldRefresh();
}

QString VoiceInputCoordinator::skillName(const SkillModel& skill) const
{
    return m_services.skills.localizedSkillName(skill);
}

// ---------------------------------------------------------------------------------------------
// Pure helpers

VoiceInputCoordinator::RecordCategory VoiceInputCoordinator::categoryForSkill(const SkillModel& skill)
{
    if (skill.id == kTranslateSkillId)
        return RecordCategory::translate;
    if (skill.id == kMemoSkillId)
        return RecordCategory::memo;
    return RecordCategory::polish;
}

QString VoiceInputCoordinator::rawValue(RecordCategory category)
{
    switch (category) {
    case RecordCategory::all: return QStringLiteral("all");
    case RecordCategory::polish: return QStringLiteral("polish");
    case RecordCategory::translate: return QStringLiteral("translate");
    case RecordCategory::memo: return QStringLiteral("memo");
    }
    return QStringLiteral("polish");
}

QString VoiceInputCoordinator::applyPunctuationMode(const QString& text, const QString& mode)
{
    if (mode == QLatin1String("no_end")) {
        static const QString endings = QStringLiteral("。.！!？?");
        QString result = text;
        while (!result.isEmpty() && endings.contains(result.back()))
            result.chop(1);
        return result;
    }
    if (mode == QLatin1String("spaces")) {
        QStringList pieces;
        QString piece;
        const QList<uint> scalars = text.toUcs4();
        for (const uint value : scalars) {
            const char32_t scalar = char32_t(value);
            const QChar::Category cat = QChar::category(scalar);
            const bool punctOrSymbol = (cat >= QChar::Punctuation_Connector && cat <= QChar::Punctuation_Other) ||
                                       (cat >= QChar::Symbol_Math && cat <= QChar::Symbol_Other);
            const bool horizontalSpace = punctOrSymbol || cat == QChar::Separator_Space || scalar == U'\t';
            if (horizontalSpace) {
                if (!piece.isEmpty())
                    pieces.append(piece);
                piece.clear();
            } else {
                piece.append(QString::fromUcs4(&scalar, 1));
            }
        }
        if (!piece.isEmpty())
            pieces.append(piece);
        return pieces.join(QLatin1Char(' '));
    }
    return text;
}
