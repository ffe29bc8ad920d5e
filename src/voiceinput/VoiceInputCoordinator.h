#pragma once

#include "skills/ToolRegistry.h"
#include "speech/SpeechServiceProtocol.h"
#include "voiceinput/VoiceInputServices.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>

#include <optional>

class OverlayStateManager;
class OverlayWindowManager;
class TextInsertionService;

// The dictation state machine, from the hotkey to the inserted text, record, usage report and
// persona experience.
//
// Each dictation gets a generation number at key-down, its ticket. Every late event (the focus
// context, the result time-out, a polish reply, a skill outcome or tool call, the delayed panel
// hide) carries the ticket it belongs to: an earlier dictation still records its own result and
// types it only into the window it was dictated into, but changes the state, the overlay and
// the panel only while it is the current one.
class VoiceInputCoordinator : public QObject, public ToolOutputHandler {
    Q_OBJECT
    Q_PROPERTY(RecordingState recordingState READ recordingState NOTIFY recordingStateChanged)
    Q_PROPERTY(bool isVoiceInputEnabled READ isVoiceInputEnabled NOTIFY isVoiceInputEnabledChanged)
public:
    enum class RecordingState { idle, recording, waitingForResult, processing };
    Q_ENUM(RecordingState)

    enum class RecordCategory { all, polish, translate, memo };

    // How long after the release a missing final text is waited for.
    static constexpr int kResultTimeoutMs = 3000;
    // How many dictations back the window each was meant for is remembered (a reply for an
    // older one is kept on a card).
    static constexpr quint64 kMeantForKept = 16;
    // How long the sign-in notice stays on screen.
    static constexpr int kLoginNoticeMs = 2000;
    // Between the commit phase and the panel going out.
    static constexpr int kPanelOutDelayMs = 200;

    static inline const QString kDefaultSkillId = QStringLiteral("builtin-kestrin-command");
    static inline const QString kMemoSkillId = QStringLiteral("builtin-memo");
    static inline const QString kTranslateSkillId = QStringLiteral("builtin-translate");

    // speech: the recogniser in use (not owned). overlayState: nullptr = OverlayStateManager::shared().
    VoiceInputCoordinator(SpeechServiceProtocol* speech, TextInsertionService& textInserter,
                          OverlayWindowManager& overlayManager, VoiceInputServices services,
                          OverlayStateManager* overlayState = nullptr, QObject* parent = nullptr);
    ~VoiceInputCoordinator() override;

    // Wires the tool registry, the hotkey, the recogniser's callbacks and the sign-in observers.
    void setup();
    // Takes the new recogniser only while idle; otherwise the call has no effect.
    void updateSpeechService(SpeechServiceProtocol* speech);
    SpeechServiceProtocol* speechService() const { return m_speech; }

    RecordingState recordingState() const { return m_state; }
    bool isVoiceInputEnabled() const { return m_voiceInputEnabled; }
    std::optional<SkillModel> currentSkill() const { return m_currentSkill; }
    QString currentRawText() const { return m_currentRawText; }
    std::optional<ContextBehavior> savedContext() const { return m_savedContext; }
    quint64 generation() const { return m_generation; }

    // The hotkey callbacks (main thread).
    void handleHotkeyDown();
    void handleHotkeyUp(const std::optional<SkillModel>& skill);
    void handleSkillChanged(const std::optional<SkillModel>& skill);
    void handleEscCancel();

    // The recogniser callbacks (main thread); utterance 0 is the latest one.
    void handleFinalResult(const QString& text, quint64 utterance = 0);
    void handlePartialResult(const QString& text);
    // The utterance gives no final text: the dictation ends, and the user sees why and keeps the
    // words recognised so far.
    void handleRecognitionFailed(const SpeechFailure& failure, quint64 utterance = 0);
    // What the user is told for a failure.
    static QString failureDescription(const SpeechFailure& failure);

    // Sign-in observers.
    void handleUserDidLogin();
    void handleUserDidLogout();

    // Hand-over to processing of the recognised text.
    void processWithSkill(const std::optional<SkillModel>& skill, const QString& speechText);

    // ToolOutputHandler: the "provide_text" and "save_memo" tools.
    void handleTextOutput(const ToolContext& context) override;
    void handleMemoSave(const ToolContext& context) override;

    // The punctuation mode ("full", "no_end", "spaces") applied to a text about to be inserted.
    static QString applyPunctuationMode(const QString& text, const QString& mode);
    static RecordCategory categoryForSkill(const SkillModel& skill);
    static QString rawValue(RecordCategory category);

Q_SIGNALS:
    void recordingStateChanged(RecordingState state);
    void isVoiceInputEnabledChanged(bool enabled);
    // Persona notifications: "kestrinTwinStatusShouldRefresh" and "kestrinTwinDidLevelUp".
    void kestrinTwinStatusShouldRefresh();
    void kestrinTwinDidLevelUp(int newLevel);

private:
    void setupHotkey();
    void setupSpeechCallbacks();
    void setupAuthNotifications();
    void attachHandlers(SpeechServiceProtocol* speech);
    void setState(RecordingState state);

    void startProcessing(quint64 generation, const std::optional<SkillModel>& skill);
    void processPolish(quint64 generation, const QString& text);
    void insertAndRecord(quint64 generation, const QString& text, const SkillModel& skill,
                         const std::optional<QString>& originalText);
    // Typed into the window the dictation of that generation was meant for (0: into whatever
    // window is in front); a text that cannot get there is kept on a card. Once a later
    // dictation has begun, an unknown window is not taken for the right one.
    void insertTextAtCursor(quint64 generation, const QString& text);
    void endWithFailure(quint64 generation, const QString& description);
    bool saveUsageRecord(const QString& content, RecordCategory category, const std::optional<QString>& originalContent,
                         const std::optional<QString>& skillId, const std::optional<QString>& skillName);
    void reportUsage(const QString& text);
    void postStatusRefresh();
    void creditPersona(const QString& trimmed);
    QString skillName(const SkillModel& skill) const;
    // Ends a dictation: state idle and text cleared, only while it is the current one.
    bool finishDictation(quint64 generation);
    void commitAndHideLater(quint64 generation, int commitType);
    void orderPanelFront();
    void orderPanelOut();
    OverlayStateManager& overlay() const;
    // The generation of the skill run whose tool output arrives now: its ticket, else (a call
    // without one) the oldest run of the same words.
    quint64 takeSkillGeneration(const ToolContext& context);
    // A result of an earlier dictation's utterance, which a later key-down left waiting: it is
    // kept on a card, never typed into the window of the dictation now under way.
    bool takeOwedResult(quint64 utterance, const QString& finalText, const SpeechFailure* failure);

    SpeechServiceProtocol* m_speech;
    TextInsertionService& m_textInserter;
    OverlayWindowManager& m_overlayManager;
    VoiceInputServices m_services;
    OverlayStateManager* m_overlayState;

    std::optional<SkillModel> m_currentSkill;
    bool m_voiceInputEnabled = false;
    QString m_currentRawText;
    // The latest running text of the current dictation (kept for a failure's card).
    QString m_partialText;
    // The window in front at each dictation's key-down, by generation (the latest few).
    QHash<quint64, std::optional<RunningApplication>> m_meantFor;
    RecordingState m_state = RecordingState::idle;
    std::optional<ContextBehavior> m_savedContext;
    // Dictations are numbered from key-down; 0 is "none yet".
    quint64 m_generation = 0;
    bool m_recognizerStarted = false;
    // The recogniser's number for the current dictation's utterance (0: not started).
    quint64 m_utterance = 0;
    struct OwedResult {
        quint64 utterance;
        QString heard;  // its running text when the next dictation began
    };
    QList<OwedResult> m_owedResults;
    // A dictation was cancelled before its final text came: that text goes to the persona only.
    bool m_finalOwedToPersona = false;
    std::optional<SkillModel> m_waitingSkill;
    QTimer m_resultTimeout;
    // Skill executions under way: generation and spoken text, oldest first.
    QList<QPair<quint64, QString>> m_runningSkills;
};
