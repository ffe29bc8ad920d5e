#pragma once

#include "platform/GlobalKeySource.h"
#include "settings/SettingsTypes.h"
#include "skills/SkillModel.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QElapsedTimer>
#include <QTimer>

#include <functional>
#include <optional>

class AppSettings;

Q_DECLARE_METATYPE(std::optional<SkillModel>)

// The three reads the hotkey layer makes of the skill registry. The application wires them to
// SkillManager::shared(); tests give a table of skills.
struct HotkeySkillLookup {
    // The skill whose single-key binding is that key code.
    std::function<std::optional<SkillModel>(quint16 keyCode)> skillForKeyCode;
    // Combination -> skill id.
    std::function<QHash<ComboHotkey, QString>()> comboBindings;
    // The loaded skills, in load order.
    std::function<QList<SkillModel>()> skills;
};

// The system-wide push-to-talk detector: turns every key event of the session into the four
// dictation callbacks and decides whether the event reaches the focused application.
//
// The decision core is handleEvent(); the platform's key source (GlobalKeySource) feeds it and
// takes the grabs that grabPlan() asks for, so that swallowed events never reach the application.
class HotkeyManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isSuppressed READ isSuppressed WRITE setIsSuppressed NOTIFY isSuppressedChanged)
    Q_PROPERTY(bool isTapActive READ isTapActive NOTIFY isTapActiveChanged)
    Q_PROPERTY(QString tapError READ tapError NOTIFY tapErrorChanged)
    Q_PROPERTY(bool isHotkeyTaken READ isHotkeyTaken NOTIFY isHotkeyTakenChanged)

public:
    enum class Disposition { pass, swallow };

    // Hold time of a lone modifier before it counts as the hotkey.
    static constexpr int kModifierDebounceMs = 300;
    // The confirmation timer fires this much early; the hold's end is then waited out exactly.
    static constexpr int kConfirmationLeadMs = 2;
    // Poll interval while the key source is not usable yet.
    static constexpr int kPermissionRetryMs = 2000;
    // While a hold or a grab is in progress, how often the keys are checked against the real
    // keyboard, so that a missed release never keeps the keyboard grabbed.
    static constexpr int kKeyStateCheckMs = 250;

    // settings: nullptr means AppSettings::shared(), read at every event; keySource: nullptr
    // means GlobalKeySource::shared().
    explicit HotkeyManager(AppSettings* settings = nullptr, GlobalKeySource* keySource = nullptr,
                           QObject* parent = nullptr);
    ~HotkeyManager() override;

    void setSkillLookup(HotkeySkillLookup lookup);

    // While true every event passes untouched (the hotkey recorder has focus).
    bool isSuppressed() const { return m_isSuppressed; }
    void setIsSuppressed(bool value);

    // Subscribes to hotkey-mode changes: every later assignment resets the hold state.
    void setupModeSwitchObserver();
    // Starts the key source; false (and tapError) when it cannot. Not retried.
    bool setupEventTap();
    // Polls every 2 s until the key source is usable, then calls setupEventTap().
    void startPermissionRetry();
    // Replaces the usability check the retry polls (default: the key source's isAvailable()).
    void setTrustCheck(std::function<bool()> check);

    // Whether the key capture runs, and why not (or why it is degraded: a key of the hotkey
    // that another application holds). A failure after start (the connection lost) turns
    // isTapActive false; the tray and the log say so.
    bool isTapActive() const { return m_isTapActive; }
    QString tapError() const { return m_tapError; }
    // The single-key hotkey could not be grabbed: another client (most often the window manager,
    // which takes Alt+Space for its window menu) holds it and gets every press. A press then
    // starts nothing here, so the tray's "unavailable" and what a press does agree; recording
    // another hotkey (or switching to combinations) clears it, and a refused grab of the new
    // key sets it again.
    bool isHotkeyTaken() const { return m_hotkeyTaken; }

    // The decision core: one event in, pass or swallow out.
    Disposition handleEvent(const GlobalKeyEvent& event);

    // External-keyboard layer: start / end a hold as if the hotkey went down / up.
    void simulateHotkeyDown();
    void simulateHotkeyUp();

    // The grabs the current state needs (see GlobalKeySource).
    KeyGrabPlan grabPlan() const;

    // True when the key code is a modifier whose kind's bit is set in the reduced flags.
    static bool isModifierKeyDown(quint16 keyCode, quint64 flags);

    // State, for the key adaptor and tests.
    bool isHotkeyPressed() const { return m_isHotkeyPressed; }
    bool isConfirmationPending() const { return m_pendingModifierDown.isActive(); }
    std::optional<SkillModel> currentSkill() const { return m_currentSkill; }
    QSet<quint16> pressedKeys() const { return m_pressedKeys; }
    std::optional<ComboHotkey> activeCombo() const { return m_activeCombo; }
    QSet<quint16> activeModifierKeys() const { return m_activeModifierKeys; }
    bool isKeyStateCheckRunning() const { return m_keyStateCheck.isActive(); }
    // Runs the pending modifier confirmation now (tests drive the timer instead of waiting).
    void firePendingConfirmationForTest();

    // Checks the held keys against the real keyboard and ends what a missed release left
    // behind (a key still counted as held, a hold, a grab). Runs on a timer while needed and
    // when the key source says releases may have been missed.
    void checkKeyState();

Q_SIGNALS:
    // The four dictation events (the voice-input coordinator listens). From inside a key event
    // they are emitted queued, after the event has been answered; the confirmation of a
    // modifier-only hold, the mode switch and the simulated presses emit them directly.
    void hotkeyDown();
    void hotkeyUp(const std::optional<SkillModel>& skill);
    void skillChanged(const std::optional<SkillModel>& skill);
    void escCancel();

    void isSuppressedChanged(bool value);
    void isTapActiveChanged(bool value);
    void tapErrorChanged(const QString& value);
    void isHotkeyTakenChanged(bool value);
    // The hold state changed in a way that changes grabPlan().
    void grabPlanChanged();

private:
    using Type = GlobalKeyEvent::Type;

    AppSettings& settings() const;
    Disposition handleSkillModifierTap(quint16 keyCode, quint64 flags);
    Disposition handleModifierOnlyHotkey(const GlobalKeyEvent& e, quint16 hotkey, quint64 flags);
    Disposition handleModifierPlusKeyHotkey(const GlobalKeyEvent& e, quint16 hotkey, quint64 flags);
    Disposition handleComboKeyEvent(const GlobalKeyEvent& e, quint64 flags);
    void handleModeSwitchDuringRecording();
    std::optional<SkillModel> getSkillFromKeyCode(quint16 keyCode) const;
    std::optional<SkillModel> skillForKeyCode(quint16 keyCode) const;

    void start(bool posted);
    void select(const SkillModel& skill, bool posted);
    void release(bool posted);
    void cancel(bool posted);
    void confirmModifierDown();
    void finishModifierHold();
    void post(std::function<void()> fn);
    void updateGrabs();
    void setTapState(bool active, const QString& error);
    void setHotkeyTaken(bool taken);
    void keySourceFailed(const QString& error);
    // Every hold of either kind, the pressed keys and a pending confirmation, gone.
    void clearHoldState();

    AppSettings* m_settings = nullptr;
    QPointer<GlobalKeySource> m_keySource;
    HotkeySkillLookup m_lookup;
    std::function<bool()> m_trustCheck;

    bool m_isHotkeyPressed = false;
    std::optional<SkillModel> m_currentSkill;
    QSet<quint16> m_pressedKeys;
    std::optional<ComboHotkey> m_activeCombo;
    bool m_isSuppressed = false;
    QTimer m_pendingModifierDown;
    QElapsedTimer m_pendingSince;  // when the pending confirmation was scheduled
    QSet<quint16> m_activeModifierKeys;
    QTimer m_permissionTimer;
    QTimer m_keyStateCheck;
    bool m_checkingKeyState = false;
    bool m_simulatedHold = false;  // the hold came from simulateHotkeyDown()
    bool m_keySourceConnected = false;
    bool m_modeObserverInstalled = false;
    bool m_isTapActive = false;
    QString m_tapError;
    KeyGrabPlan m_lastPlan;
    bool m_hotkeyTaken = false;
    QList<KeyGrabPlan::Key> m_takenKeys;  // the plan's keys when the grab was refused
};
