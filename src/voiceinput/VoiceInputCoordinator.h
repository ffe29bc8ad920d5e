#pragma once

#include "skills/ToolRegistry.h"
#include "speech/SpeechServiceProtocol.h"
#include "voiceinput/VoiceInputServices.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>
#include <optional>

class OverlayStateManager;
class OverlayWindowManager;
class TextInsertionService;

// The dictation state machine. Each dictation is numbered at key-down (its generation, or
// ticket) and late events carry it: an earlier dictation still records its result and types it
// only into its own window, but changes the state only while current.
class VoiceInputCoordinator : public QObject, public ToolOutputHandler {
    Q_OBJECT
    Q_PROPERTY(RecordingState recordingState READ recordingState NOTIFY recordingStateChanged)
    Q_PROPERTY(bool isVoiceInputEnabled READ isVoiceInputEnabled NOTIFY isVoiceInputEnabledChanged)
public:
    enum class RecordingState { idle, recording, waitingForResult, processing };
    Q_ENUM(RecordingState)

    enum class RecordCategory { all, polish, translate, memo };

    // Wait for a final text after the release.
    static constexpr int kResultTimeoutMs = 3000;
    // Dictations back whose window is remembered; a reply for an older one goes on a card.
    static constexpr quint64 kMeantForKept = 16;
    static constexpr int kLoginNoticeMs = 2000;
    static constexpr int kPanelOutDelayMs = 200;
    // A hold whose focus reading is this late records without it (a loaded machine, a slow
    // accessibility bus): the words count more than the context, which may still come.
    static constexpr int kFocusContextWaitMs = 150;

    static inline const QString kDefaultSkillId = QStringLiteral("builtin-kestrin-command");
    static inline const QString kMemoSkillId = QStringLiteral("builtin-memo");
    static inline const QString kTranslateSkillId = QStringLiteral("builtin-translate");

    // `speech` is not owned. The overlay's phases go to `overlayManager`'s state.
    VoiceInputCoordinator(SpeechServiceProtocol* speech, TextInsertionService& textInserter,
                          OverlayWindowManager& overlayManager, VoiceInputServices services, QObject* parent = nullptr);
    ~VoiceInputCoordinator() override;

    void setup();
    // Installed at once while idle. During a dictation the latest one given is kept and installed
    // as the dictation ends (or before its recogniser starts), so no press ever records with a
    // recogniser the settings no longer name; speechServiceInstalled() says when.
    void updateSpeechService(SpeechServiceProtocol* speech);
    SpeechServiceProtocol* speechService() const { return m_speech; }

    RecordingState recordingState() const { return m_state; }
    bool isVoiceInputEnabled() const { return m_voiceInputEnabled; }
    std::optional<SkillModel> currentSkill() const { return m_currentSkill; }
    QString currentRawText() const { return m_currentRawText; }
    std::optional<ContextBehavior> savedContext() const { return m_savedContext; }
    quint64 generation() const { return m_generation; }

    // Reads the focus context for a press that may become a hold, while its window still has
    // the focus; the hold keeps that reading.
    void handlePressBegan(quint64 press);
    void handleHotkeyDown();
    void handleHotkeyUp(const std::optional<SkillModel>& skill);
    void handleSkillChanged(const std::optional<SkillModel>& skill);
    void handleEscCancel();
    // A hold that counted but was seen too late to record.
    void handleHoldMissed();

    // Main thread; utterance 0 is the latest one.
    void handleFinalResult(const QString& text, quint64 utterance = 0);
    void handlePartialResult(const QString& text);
    // The user sees why and keeps the words recognised so far.
    void handleRecognitionFailed(const SpeechFailure& failure, quint64 utterance = 0);
    // The recogniser is still working on the final text awaited: its bound starts again.
    void handleRecognizerProgress();
    static QString failureDescription(const SpeechFailure& failure);

    void handleUserDidLogin();
    void handleUserDidLogout();

    void processWithSkill(const std::optional<SkillModel>& skill, const QString& speechText);

    // The orderly quit: a reply still awaited can no longer be typed, so each such dictation's
    // words, as spoken, are saved as its record. Late replies are ignored from then on.
    void keepUnfinishedBeforeQuit();

    // The "provide_text" and "save_memo" tools.
    void handleTextOutput(const ToolContext& context) override;
    void handleMemoSave(const ToolContext& context) override;

    // `mode`: "full", "no_end" or "spaces".
    static QString applyPunctuationMode(const QString& text, const QString& mode);
    static RecordCategory categoryForSkill(const SkillModel& skill);
    static QString rawValue(RecordCategory category);

Q_SIGNALS:
    void recordingStateChanged(RecordingState state);
    void isVoiceInputEnabledChanged(bool enabled);
    void kestrinTwinStatusShouldRefresh();
    void kestrinTwinDidLevelUp(int newLevel);
    void speechServiceInstalled(SpeechServiceProtocol* speech);

private:
    void setupHotkey();
    void setupSpeechCallbacks();
    void setupAuthNotifications();
    void attachHandlers(SpeechServiceProtocol* speech);
    void installSpeechService(SpeechServiceProtocol* speech);
    void installPendingSpeechService();
    void setState(RecordingState state);
    struct FocusRead;
    std::shared_ptr<FocusRead> startFocusRead(quint64 press);
    void focusContextArrived(quint64 generation, const ContextBehavior& behavior);
    void startRecognizer();

    void processDictation(quint64 generation, const std::optional<SkillModel>& skill, const QString& speechText,
                          const std::optional<ContextBehavior>& context);
    void processPolish(quint64 generation, const QString& text);
    void insertAndRecord(quint64 generation, const QString& text, const SkillModel& skill,
                         const std::optional<QString>& originalText);
    // 0: the front window. Text that cannot get to its window goes on a card.
    void insertTextAtCursor(quint64 generation, const QString& text);
    void endWithFailure(quint64 generation, const QString& description);
    bool saveUsageRecord(const QString& content, RecordCategory category, const std::optional<QString>& originalContent,
                         const std::optional<QString>& skillId, const std::optional<QString>& skillName);
    void reportUsage(const QString& text);
    void postStatusRefresh();
    void creditPersona(const QString& trimmed);
    QString skillName(const SkillModel& skill) const;
    // No-op unless `generation` is the current dictation.
    bool finishDictation(quint64 generation);
    void commitAndHideLater(quint64 generation, int commitType);
    void orderPanelFront();
    void orderPanelOut();
    OverlayStateManager& overlay() const;
    // Without a ticket: the oldest run of the same words.
    quint64 takeSkillGeneration(const ToolContext& context);
    // What an earlier dictation still owes goes on a card, never into the current window.
    bool takeOwedResult(quint64 utterance, const QString& finalText, const SpeechFailure* failure);

    SpeechServiceProtocol* m_speech;
    // A recogniser change that came during a dictation, not yet installed.
    std::optional<SpeechServiceProtocol*> m_pendingSpeech;
    TextInsertionService& m_textInserter;
    OverlayWindowManager& m_overlayManager;
    VoiceInputServices m_services;

    std::optional<SkillModel> m_currentSkill;
    bool m_voiceInputEnabled = false;
    QString m_currentRawText;
    // For a failure's card.
    QString m_partialText;
    // The front window at key-down, by generation.
    QHash<quint64, std::optional<RunningApplication>> m_meantFor;
    // The record saved for the text last handed to the inserter: History holds only typed text.
    struct InsertedRecord {
        QString text;
        std::optional<QUuid> id;
    };
    std::shared_ptr<InsertedRecord> m_lastInserted;
    RecordingState m_state = RecordingState::idle;
    std::optional<ContextBehavior> m_savedContext;
    // The reading of the latest press not yet taken by a hold.
    std::shared_ptr<FocusRead> m_pressRead;
    // 0: none yet.
    quint64 m_generation = 0;
    bool m_recognizerStarted = false;
    // 0: not started.
    quint64 m_utterance = 0;
    // An utterance released before the next press whose final text is still to come; it is
    // processed as its own dictation when it arrives.
    struct OwedResult {
        quint64 utterance;
        QString heard;
        quint64 generation;
        std::optional<SkillModel> skill;
        std::optional<ContextBehavior> context;
        // Its card was shown at the final-text bound: a failure that follows says nothing new.
        bool told = false;
    };
    QList<OwedResult> m_owedResults;
    bool m_finalOwedToPersona = false;
    std::optional<SkillModel> m_waitingSkill;
    QTimer m_resultTimeout;
    // Since the release whose final text is awaited.
    QElapsedTimer m_resultWait;
    QTimer m_focusContextWait;
    struct RunningRequest {
        quint64 generation;
        QString speech;
        std::optional<SkillModel> skill;  // none: a polish request
    };
    // Skill runs, oldest first.
    QList<RunningRequest> m_runningSkills;
    QList<RunningRequest> m_runningPolish;
    // Set by the orderly quit.
    bool m_quitting = false;
};
