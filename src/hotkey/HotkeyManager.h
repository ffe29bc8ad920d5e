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

// Tests give a table of skills.
struct HotkeySkillLookup {
    std::function<std::optional<SkillModel>(quint16 keyCode)> skillForKeyCode;
    // combination -> skill id
    std::function<QHash<ComboHotkey, QString>()> comboBindings;
    // in load order
    std::function<QList<SkillModel>()> skills;
};

// The key source feeds handleEvent() and takes the grabs grabPlan() asks for, so swallowed
// events never reach the focused application.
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
    static constexpr int kConfirmationLeadMs = 2;
    static constexpr int kPermissionRetryMs = 2000;
    // So that a missed release never keeps the keyboard grabbed.
    static constexpr int kKeyStateCheckMs = 250;

    // settings and keySource outlive this.
    HotkeyManager(AppSettings& settings, GlobalKeySource& keySource, QObject* parent = nullptr);
    ~HotkeyManager() override;

    void setSkillLookup(HotkeySkillLookup lookup);

    // While the hotkey recorder has focus every event passes untouched.
    bool isSuppressed() const { return m_isSuppressed; }
    void setIsSuppressed(bool value);

    // Every later hotkey-mode assignment resets the hold state.
    void setupModeSwitchObserver();
    // Not retried; see startPermissionRetry().
    bool setupEventTap();
    void startPermissionRetry();
    // Default: the key source's isAvailable().
    void setTrustCheck(std::function<bool()> check);

    // Also set while another application holds a key of the hotkey.
    bool isTapActive() const { return m_isTapActive; }
    QString tapError() const { return m_tapError; }
    // Another client, often the window manager (Alt+Space), holds the single-key hotkey; a press
    // then starts nothing, matching the tray's "unavailable".
    bool isHotkeyTaken() const { return m_hotkeyTaken; }

    Disposition handleEvent(const GlobalKeyEvent& event);

    // For the external-keyboard layer.
    void simulateHotkeyDown();
    void simulateHotkeyUp();
    // Held from outside (a compositor's key binding) with no key of ours down: the key-state
    // check leaves it alone, and it ends at endRemoteHold() (or any end of a hold).
    void startRemoteHold();
    void endRemoteHold();
    bool isRemoteHold() const { return m_remoteHold; }

    KeyGrabPlan grabPlan() const;

    static bool isModifierKeyDown(quint16 keyCode, quint64 flags);

    // For the key adaptor and tests.
    bool isHotkeyPressed() const { return m_isHotkeyPressed; }
    bool isConfirmationPending() const { return m_pendingModifierDown.isActive(); }
    std::optional<SkillModel> currentSkill() const { return m_currentSkill; }
    // The press, as told by pressBegan(), of the latest hold; kept after it ends, for the
    // callbacks posted from it. 0 before any hold.
    quint64 holdPress() const { return m_holdPress; }
    QSet<quint16> pressedKeys() const { return m_pressedKeys; }
    std::optional<ComboHotkey> activeCombo() const { return m_activeCombo; }
    QSet<quint16> activeModifierKeys() const { return m_activeModifierKeys; }
    bool isKeyStateCheckRunning() const { return m_keyStateCheck.isActive(); }
    void firePendingConfirmationForTest();

    // Ends what a missed release left behind.
    void checkKeyState();

Q_SIGNALS:
    // A press that may become a hold, before any grab takes the keyboard: a window loses its
    // focus to the grab (GTK at once), so what it has focused must be read now. Emitted directly;
    // a hold that follows has this number as currentPress().
    void pressBegan(quint64 press);
    // Queued from inside a key event, so the event is answered first.
    void hotkeyDown();
    void hotkeyUp(const std::optional<SkillModel>& skill);
    void skillChanged(const std::optional<SkillModel>& skill);
    void escCancel();
    // A lone modifier held long enough whose hold was only seen at its release (a busy event
    // loop): it never started.
    void holdMissed();

    void isSuppressedChanged(bool value);
    void isTapActiveChanged(bool value);
    void tapErrorChanged(const QString& value);
    void isHotkeyTakenChanged(bool value);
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
    void clearHoldState();
    void armPress();
    QSet<quint16> comboMembers() const;

    AppSettings& m_settings;
    GlobalKeySource& m_keySource;
    HotkeySkillLookup m_lookup;
    std::function<bool()> m_trustCheck;

    bool m_isHotkeyPressed = false;
    std::optional<SkillModel> m_currentSkill;
    QSet<quint16> m_pressedKeys;
    std::optional<ComboHotkey> m_activeCombo;
    bool m_isSuppressed = false;
    QTimer m_pendingModifierDown;
    QElapsedTimer m_pendingSince;
    // The server's time of the pending press; 0: unknown.
    quint64 m_pendingServerTimeMs = 0;
    QSet<quint16> m_activeModifierKeys;
    QTimer m_permissionTimer;
    QTimer m_keyStateCheck;
    bool m_checkingKeyState = false;
    bool m_simulatedHold = false;
    bool m_remoteHold = false;
    bool m_keySourceConnected = false;
    bool m_modeObserverInstalled = false;
    bool m_isTapActive = false;
    QString m_tapError;
    KeyGrabPlan m_lastPlan;
    bool m_hotkeyTaken = false;
    QList<KeyGrabPlan::Key> m_takenKeys;
    quint64 m_pressCount = 0;
    // Told, and not yet a hold.
    quint64 m_armedPress = 0;
    quint64 m_holdPress = 0;
};
