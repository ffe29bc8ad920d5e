#include "hotkey/HotkeyManager.h"

#include "platform/KeyCodes.h"
#include "settings/AppSettings.h"
#include "core/Log.h"

#include <QDebug>
#include <QPointer>

#include <thread>
#include <utility>

namespace {

void diag(const QString& line)
{
    qCDebug(lcHotkey).noquote() << line;
}
// Lines that name the keys pressed during a hold: off in default logs, like dictated text.
void keyDiag(const QString& line)
{
    qCDebug(lcKeys).noquote() << line;
}

QString skillName(const std::optional<SkillModel>& s, const char* none)
{
    return s ? s->name : QString::fromLatin1(none);
}

QString keySet(const QSet<quint16>& keys)
{
    QList<quint16> sorted(keys.cbegin(), keys.cend());
    std::sort(sorted.begin(), sorted.end());
    QStringList parts;
    for (quint16 k : sorted)
        parts << QString::number(k);
    return QLatin1Char('[') + parts.join(QLatin1String(", ")) + QLatin1Char(']');
}

}  // namespace

HotkeyManager::HotkeyManager(AppSettings& settings, GlobalKeySource& keySource, QObject* parent)
    : QObject(parent), m_settings(settings), m_keySource(keySource)
{
    m_pendingModifierDown.setSingleShot(true);
    // Qt rounds a timer's wait up to whole milliseconds, so it fires a little early and
    // finishModifierHold() waits out the rest exactly.
    m_pendingModifierDown.setInterval(kModifierDebounceMs - kConfirmationLeadMs);
    // A coarse timer may fire 5 % late: a sluggish hotkey.
    m_pendingModifierDown.setTimerType(Qt::PreciseTimer);
    connect(&m_pendingModifierDown, &QTimer::timeout, this, &HotkeyManager::finishModifierHold);
    m_permissionTimer.setInterval(kPermissionRetryMs);
    connect(&m_permissionTimer, &QTimer::timeout, this, [this] {
        const bool trusted = m_trustCheck ? m_trustCheck() : m_keySource.isAvailable();
        diag(QStringLiteral("[Hotkey] Key source check: %1").arg(trusted ? "usable" : "not usable"));
        if (!trusted)
            return;
        m_permissionTimer.stop();
        setupEventTap();
    });
    // A new hotkey is grabbed at once, not at the next key event.
    auto hotkeyChanged = [this] { updateGrabs(); };
    connect(&this->settings(), &AppSettings::hotkeyKeyCodeChanged, this, hotkeyChanged, Qt::QueuedConnection);
    connect(&this->settings(), &AppSettings::hotkeyModifiersChanged, this, hotkeyChanged, Qt::QueuedConnection);
    connect(this, &HotkeyManager::grabPlanChanged, this, [this] {
        if (m_isTapActive)
            m_keySource.setGrabPlan(grabPlan());
    });
    m_keyStateCheck.setInterval(kKeyStateCheckMs);
    connect(&m_keyStateCheck, &QTimer::timeout, this, &HotkeyManager::checkKeyState);
}

HotkeyManager::~HotkeyManager()
{
    if (m_isTapActive) {
        m_keySource.setFilter({});
        m_keySource.setGrabPlan({});
    }
}

AppSettings& HotkeyManager::settings() const
{
    return m_settings;
}

void HotkeyManager::setSkillLookup(HotkeySkillLookup lookup)
{
    m_lookup = std::move(lookup);
}

void HotkeyManager::setIsSuppressed(bool value)
{
    const bool resumed = m_isSuppressed && !value;
    m_isSuppressed = value;
    Q_EMIT isSuppressedChanged(value);
    // Releases while suppressed were not counted: check held keys before grabbing for them.
    if (resumed)
        checkKeyState();
    updateGrabs();
}

void HotkeyManager::setTrustCheck(std::function<bool()> check)
{
    m_trustCheck = std::move(check);
}

void HotkeyManager::setTapState(bool active, const QString& error)
{
    if (active != m_isTapActive) {
        m_isTapActive = active;
        Q_EMIT isTapActiveChanged(active);
    }
    if (error != m_tapError) {
        m_tapError = error;
        Q_EMIT tapErrorChanged(error);
    }
}

bool HotkeyManager::setupEventTap()
{
    if (m_isTapActive)
        return true;
    if (!m_keySourceConnected) {
        m_keySourceConnected = true;
        connect(&m_keySource, &GlobalKeySource::failed, this, &HotkeyManager::keySourceFailed);
        connect(&m_keySource, &GlobalKeySource::grabRefused, this, [this](const QString& error) {
            qCWarning(lcHotkey).noquote()
                << "[Hotkey] ⚠️ Hotkey taken by another client, presses are left to it: " + error;
            // Only the single-key hotkey is grabbed by key: the refusal is of that key.
            m_takenKeys = grabPlan().keys;
            setHotkeyTaken(true);
            setTapState(m_isTapActive, error);
        });
        // Queued: the source says so while it reads its events.
        connect(&m_keySource, &GlobalKeySource::keyStateMayBeStale, this, &HotkeyManager::checkKeyState,
                Qt::QueuedConnection);
    }
    if (!m_keySource.start()) {
        const QString error = m_keySource.errorString();
        keySourceFailed(error.isEmpty() ? QStringLiteral("key source unavailable") : error);
        return false;
    }
    m_keySource.setFilter([this](const GlobalKeyEvent& e) { return handleEvent(e) == Disposition::swallow; });
    setTapState(true, QString());
    m_lastPlan = {};
    m_keySource.setGrabPlan(grabPlan());
    qCInfo(lcHotkey).noquote() << "[Hotkey] Event tap started - " + settings().hotkeyDisplay();
    return true;
}

void HotkeyManager::keySourceFailed(const QString& error)
{
    if (!m_isTapActive && m_tapError == error)
        return;  // already reported
    qCWarning(lcHotkey).noquote() << "[Hotkey] ❌ Hotkey unavailable: " + error;
    // No release can come any more: a hold in progress is cancelled, never left recording.
    const bool wasHolding = m_isHotkeyPressed || m_activeCombo.has_value();
    clearHoldState();
    setTapState(false, error);
    updateGrabs();
    if (wasHolding)
        Q_EMIT escCancel();
}

void HotkeyManager::clearHoldState()
{
    m_armedPress = 0;
    m_isHotkeyPressed = false;
    m_simulatedHold = false;
    m_remoteHold = false;
    m_currentSkill.reset();
    m_activeModifierKeys.clear();
    m_pressedKeys.clear();
    m_activeCombo.reset();
    m_pendingModifierDown.stop();
}

void HotkeyManager::startPermissionRetry()
{
    m_permissionTimer.stop();
    m_permissionTimer.start();
}

void HotkeyManager::setupModeSwitchObserver()
{
    if (m_modeObserverInstalled)
        return;
    m_modeObserverInstalled = true;
    // Also for an unchanged value; on the GUI thread.
    connect(
        &settings(), &AppSettings::hotkeyModeChanged, this, [this](HotkeyMode) { handleModeSwitchDuringRecording(); },
        Qt::QueuedConnection);
}

void HotkeyManager::handleModeSwitchDuringRecording()
{
    const bool wasHolding = m_isHotkeyPressed || m_activeCombo.has_value();
    if (wasHolding)
        diag(QStringLiteral("[Hotkey] Mode switched during a hold, cancelling"));
    if (wasHolding)
        Q_EMIT escCancel();
    clearHoldState();
    updateGrabs();
}

bool HotkeyManager::isModifierKeyDown(quint16 keyCode, quint64 flags)
{
    if (keyCode == KeyCodes::capsLock)
        return false;
    const quint64 bit = KeyCodes::modifierFlagForKeyCode(keyCode);
    return bit != 0 && (flags & ModifierFlag::relevantMask & bit) != 0;
}

std::optional<SkillModel> HotkeyManager::skillForKeyCode(quint16 keyCode) const
{
    return m_lookup.skillForKeyCode ? m_lookup.skillForKeyCode(keyCode) : std::nullopt;
}

std::optional<SkillModel> HotkeyManager::getSkillFromKeyCode(quint16 keyCode) const
{
    // A key the table lacks is "another key": it never names a binding.
    if (KeyCodes::isModifierKeyCode(keyCode) || KeyCodes::isUnmappedKey(keyCode))
        return std::nullopt;
    return skillForKeyCode(keyCode);
}

void HotkeyManager::post(std::function<void()> fn)
{
    QPointer<HotkeyManager> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, fn = std::move(fn)] {
            if (self)
                fn();
        },
        Qt::QueuedConnection);
}

void HotkeyManager::armPress()
{
    if (m_armedPress != 0)
        return;
    m_armedPress = ++m_pressCount;
    Q_EMIT pressBegan(m_armedPress);
}

void HotkeyManager::start(bool posted)
{
    // A hold nothing announced (a simulated press, a hotkey without modifiers) is told now.
    armPress();
    m_holdPress = std::exchange(m_armedPress, 0);
    m_isHotkeyPressed = true;
    m_simulatedHold = false;
    m_remoteHold = false;
    m_currentSkill.reset();
    m_activeModifierKeys.clear();
    auto call = [this] { Q_EMIT hotkeyDown(); };
    posted ? post(call) : call();
}

void HotkeyManager::select(const SkillModel& skill, bool posted)
{
    if (m_currentSkill && m_currentSkill->id == skill.id)
        return;
    m_currentSkill = skill;
    auto call = [this, skill] { Q_EMIT skillChanged(skill); };
    posted ? post(call) : call();
}

void HotkeyManager::release(bool posted)
{
    m_isHotkeyPressed = false;
    m_simulatedHold = false;
    m_remoteHold = false;
    const std::optional<SkillModel> skill = m_currentSkill;
    m_currentSkill.reset();
    m_activeModifierKeys.clear();
    auto call = [this, skill] { Q_EMIT hotkeyUp(skill); };
    posted ? post(call) : call();
}

void HotkeyManager::cancel(bool posted)
{
    m_isHotkeyPressed = false;
    m_simulatedHold = false;
    m_remoteHold = false;
    m_currentSkill.reset();
    m_activeModifierKeys.clear();
    auto call = [this] { Q_EMIT escCancel(); };
    posted ? post(call) : call();
}

void HotkeyManager::confirmModifierDown()
{
    diag(QStringLiteral("[Hotkey] Modifier held %1 ms: DOWN").arg(kModifierDebounceMs));
    if (!m_isHotkeyPressed)
        start(false);
    updateGrabs();
}

void HotkeyManager::finishModifierHold()
{
    // A short, bounded wait: at most kConfirmationLeadMs plus rounding.
    const qint64 holdNs = qint64(kModifierDebounceMs) * 1000000;
    const qint64 boundNs = qint64(kConfirmationLeadMs + 1) * 1000000;
    while (m_pendingSince.isValid()) {
        const qint64 left = holdNs - m_pendingSince.nsecsElapsed();
        if (left <= 0 || left > boundNs)
            break;
        std::this_thread::yield();
    }
    confirmModifierDown();
}

void HotkeyManager::firePendingConfirmationForTest()
{
    if (!m_pendingModifierDown.isActive())
        return;
    m_pendingModifierDown.stop();
    confirmModifierDown();
}

HotkeyManager::Disposition HotkeyManager::handleEvent(const GlobalKeyEvent& e)
{
    if (m_isSuppressed)
        return Disposition::pass;
    // The client holding the hotkey gets the press (a window menu takes the focus): a dictation
    // started beside it could type nowhere.
    if (m_hotkeyTaken && !m_isHotkeyPressed && settings().hotkeyMode() == HotkeyMode::singleKey)
        return Disposition::pass;
    const quint64 flags = e.flags & ModifierFlag::relevantMask;
    Disposition d;
    if (settings().hotkeyMode() == HotkeyMode::comboKey) {
        d = handleComboKeyEvent(e, flags);
    } else if (e.type == Type::keyDown && e.keyCode == KeyCodes::escape && m_isHotkeyPressed) {
        diag(QStringLiteral("[Hotkey] ESC during hold, cancelling"));
        m_pendingModifierDown.stop();
        cancel(true);
        d = Disposition::swallow;
    } else {
        const quint16 hotkey = settings().hotkeyKeyCode();
        d = KeyCodes::isModifierKeyCode(hotkey) ? handleModifierOnlyHotkey(e, hotkey, flags)
                                                : handleModifierPlusKeyHotkey(e, hotkey, flags);
    }
    updateGrabs();
    return d;
}

// A second modifier tapped during a hold: its press passes, and its release selects the skill
// bound to it (swallowed) or passes when none is.
HotkeyManager::Disposition HotkeyManager::handleSkillModifierTap(quint16 k, quint64 flags)
{
    if (isModifierKeyDown(k, flags)) {
        m_activeModifierKeys.insert(k);
        return Disposition::pass;
    }
    if (m_activeModifierKeys.contains(k)) {
        m_activeModifierKeys.remove(k);
        if (auto skill = skillForKeyCode(k)) {
            keyDiag(QStringLiteral("[Hotkey] Skill tap (keyCode=%1): %2").arg(k).arg(skill->name));
            select(*skill, true);
            return Disposition::swallow;
        }
    }
    return Disposition::pass;
}

HotkeyManager::Disposition HotkeyManager::handleModifierOnlyHotkey(const GlobalKeyEvent& e, quint16 hotkey,
                                                                   quint64 flags)
{
    const quint16 k = e.keyCode;
    if (e.type == Type::keyDown) {
        if (m_pendingModifierDown.isActive()) {
            m_pendingModifierDown.stop();
            m_armedPress = 0;
            return Disposition::pass;
        }
        if (m_isHotkeyPressed) {
            if (auto skill = getSkillFromKeyCode(k)) {
                keyDiag(QStringLiteral("[Hotkey] Skill via keyDown (keyCode=%1): %2").arg(k).arg(skill->name));
                select(*skill, true);
                return Disposition::swallow;
            }
            keyDiag(
                QStringLiteral("[Hotkey] Non-skill keyDown (keyCode=%1) during modifier hotkey, cancelling").arg(k));
            cancel(true);
            return Disposition::pass;
        }
        return Disposition::pass;
    }
    if (e.type == Type::keyUp)
        return Disposition::pass;

    // Flags changed.
    const bool hotkeyDown = isModifierKeyDown(hotkey, flags);
    if (hotkeyDown) {
        if (!m_isHotkeyPressed && !m_pendingModifierDown.isActive()) {
            m_pendingModifierDown.start();
            m_pendingSince.start();
            m_pendingServerTimeMs = e.serverTimeMs;
            armPress();
            return Disposition::pass;
        }
        if (m_pendingModifierDown.isActive())
            return Disposition::pass;
        // Pressed.
        if (KeyCodes::isModifierKeyCode(k) && k != hotkey)
            return handleSkillModifierTap(k, flags);
        return Disposition::pass;
    }
    if (m_pendingModifierDown.isActive()) {
        m_pendingModifierDown.stop();
        // A busy event loop may read the release before the timer fires: the key's own times say
        // whether it was held long enough.
        const bool timed = m_pendingServerTimeMs != 0 && e.serverTimeMs >= m_pendingServerTimeMs;
        const bool heldLongEnough = timed ? e.serverTimeMs - m_pendingServerTimeMs >= quint64(kModifierDebounceMs)
                                          : m_pendingSince.elapsed() >= kModifierDebounceMs;
        if (!heldLongEnough) {
            m_armedPress = 0;
            return Disposition::pass;
        }
        // Nothing was recorded during it; the user hears why instead of nothing at all.
        m_armedPress = 0;
        qCWarning(lcHotkey).noquote() << "[Hotkey] ⚠️ A hold was seen only at its release";
        post([this] { Q_EMIT holdMissed(); });
        return Disposition::pass;
    }
    if (m_isHotkeyPressed) {
        diag(QStringLiteral("[Hotkey] UP, final skill: %1").arg(skillName(m_currentSkill, "polish")));
        release(true);
        return Disposition::swallow;
    }
    return Disposition::pass;
}

HotkeyManager::Disposition HotkeyManager::handleModifierPlusKeyHotkey(const GlobalKeyEvent& e, quint16 hotkey,
                                                                      quint64 flags)
{
    const quint16 k = e.keyCode;
    const quint64 required = settings().hotkeyModifiers() & ModifierFlag::relevantMask;
    const bool held = (flags & required) == required;
    switch (e.type) {
    case Type::keyDown:
        if (!m_isHotkeyPressed) {
            if (k == hotkey && held) {
                keyDiag(QStringLiteral("[Hotkey] DOWN: key=%1").arg(hotkey));
                start(true);
                return Disposition::swallow;
            }
            return Disposition::pass;
        }
        if (k == hotkey)
            return Disposition::pass;  // auto-repeat
        if (auto skill = getSkillFromKeyCode(k)) {
            keyDiag(QStringLiteral("[Hotkey] Skill via keyDown (keyCode=%1): %2").arg(k).arg(skill->name));
            select(*skill, true);
            return Disposition::swallow;
        }
        return Disposition::pass;
    case Type::keyUp:
        if (m_isHotkeyPressed && k == hotkey) {
            keyDiag(
                QStringLiteral("[Hotkey] UP: key=%1, skill: %2").arg(hotkey).arg(skillName(m_currentSkill, "polish")));
            release(true);
            return Disposition::swallow;
        }
        return Disposition::pass;
    case Type::flagsChanged:
        // The key's own press activates its grab: the modifiers held first announce the press.
        if (!m_isHotkeyPressed && required != 0) {
            if (held)
                armPress();
            else
                m_armedPress = 0;
        }
        if (m_isHotkeyPressed && required != 0 && !held) {
            diag(QStringLiteral("[Hotkey] Modifiers released: UP"));
            release(true);
            return Disposition::pass;
        }
        if (m_isHotkeyPressed && held && KeyCodes::isModifierKeyCode(k))
            return handleSkillModifierTap(k, flags);
        return Disposition::pass;
    }
    return Disposition::pass;
}

HotkeyManager::Disposition HotkeyManager::handleComboKeyEvent(const GlobalKeyEvent& e, quint64 flags)
{
    const quint16 k = e.keyCode;
    bool isDown;
    bool realKeyDown = false;
    if (e.type == Type::keyDown) {
        isDown = true;
        realKeyDown = true;
    } else if (e.type == Type::keyUp) {
        isDown = false;
    } else if (KeyCodes::isModifierKeyCode(k)) {
        isDown = isModifierKeyDown(k, flags);
    } else {
        return Disposition::pass;
    }

    if (isDown) {
        if (realKeyDown && k == KeyCodes::escape && m_activeCombo) {
            diag(QStringLiteral("[Hotkey] ESC during combo hold, cancelling"));
            m_activeCombo.reset();
            m_pressedKeys.clear();
            m_currentSkill.reset();
            post([this] { Q_EMIT escCancel(); });
            return Disposition::swallow;
        }
        m_pressedKeys.insert(k);
        // The first key of a combination is grabbed at once, so the press is announced here.
        if (!m_activeCombo && comboMembers().contains(k))
            armPress();
        if (m_activeCombo) {
            return (k == m_activeCombo->key1 || k == m_activeCombo->key2) ? Disposition::swallow : Disposition::pass;
        }
        const QHash<ComboHotkey, QString> bindings =
            m_lookup.comboBindings ? m_lookup.comboBindings() : QHash<ComboHotkey, QString>();
        if (!bindings.isEmpty()) {
            const QList<SkillModel> skills = m_lookup.skills ? m_lookup.skills() : QList<SkillModel>();
            for (auto it = bindings.cbegin(); it != bindings.cend(); ++it) {
                const ComboHotkey c = it.key();
                if (!m_pressedKeys.contains(c.key1) || !m_pressedKeys.contains(c.key2))
                    continue;
                const auto skill = std::find_if(skills.cbegin(), skills.cend(),
                                                [&](const SkillModel& s) { return s.id == it.value(); });
                if (skill == skills.cend())
                    continue;  // bound to a deleted skill
                m_currentSkill = *skill;
                m_activeCombo = c;
                armPress();
                m_holdPress = std::exchange(m_armedPress, 0);
                keyDiag(QStringLiteral("[Hotkey] COMBO DOWN: %1+%2 → %3").arg(c.key1).arg(c.key2).arg(skill->name));
                post([this] { Q_EMIT hotkeyDown(); });
                return Disposition::swallow;
            }
        }
        if (const auto d = settings().defaultComboHotkey()) {
            keyDiag(QStringLiteral("[Hotkey] Checking default combo: %1+%2, pressed: %3")
                        .arg(d->key1)
                        .arg(d->key2)
                        .arg(keySet(m_pressedKeys)));
            if (m_pressedKeys.contains(d->key1) && m_pressedKeys.contains(d->key2)) {
                m_activeCombo = *d;
                m_currentSkill.reset();
                armPress();
                m_holdPress = std::exchange(m_armedPress, 0);
                keyDiag(QStringLiteral("[Hotkey] DEFAULT COMBO DOWN: %1+%2").arg(d->key1).arg(d->key2));
                post([this] { Q_EMIT hotkeyDown(); });
                return Disposition::swallow;
            }
        }
        return Disposition::pass;
    }

    m_pressedKeys.remove(k);
    if (!m_activeCombo && !m_pressedKeys.intersects(comboMembers()))
        m_armedPress = 0;
    if (m_activeCombo && (k == m_activeCombo->key1 || k == m_activeCombo->key2)) {
        keyDiag(QStringLiteral("[Hotkey] COMBO UP: %1+%2, skill: %3")
                    .arg(m_activeCombo->key1)
                    .arg(m_activeCombo->key2)
                    .arg(skillName(m_currentSkill, "nil")));
        m_activeCombo.reset();
        const std::optional<SkillModel> skill = m_currentSkill;
        m_currentSkill.reset();
        post([this, skill] { Q_EMIT hotkeyUp(skill); });
        return Disposition::swallow;
    }
    return Disposition::pass;
}

void HotkeyManager::simulateHotkeyDown()
{
    if (m_isHotkeyPressed)
        return;
    diag(QStringLiteral("[Hotkey] DOWN (HID simulate)"));
    // A press of this keyboard announced nothing for the other one.
    m_armedPress = 0;
    start(false);
    m_simulatedHold = true;
    updateGrabs();
}

void HotkeyManager::simulateHotkeyUp()
{
    if (!m_isHotkeyPressed)
        return;
    m_isHotkeyPressed = false;
    m_simulatedHold = false;
    m_remoteHold = false;
    diag(QStringLiteral("[Hotkey] UP (HID simulate), skill: %1").arg(skillName(m_currentSkill, "polish")));
    const std::optional<SkillModel> skill = m_currentSkill;
    Q_EMIT hotkeyUp(skill);
    m_currentSkill.reset();
    m_activeModifierKeys.clear();
    updateGrabs();
}

void HotkeyManager::startRemoteHold()
{
    if (m_isHotkeyPressed)
        return;
    simulateHotkeyDown();
    m_remoteHold = m_isHotkeyPressed;
}

void HotkeyManager::endRemoteHold()
{
    simulateHotkeyUp();
}

KeyGrabPlan HotkeyManager::grabPlan() const
{
    KeyGrabPlan plan;
    if (m_isSuppressed)
        return plan;
    if (settings().hotkeyMode() == HotkeyMode::comboKey) {
        if (m_activeCombo) {
            plan.keyboard = true;
            return plan;
        }
        // Part of a combination: the completing key must be kept from the window.
        plan.keyboard = m_pressedKeys.intersects(comboMembers());
        return plan;
    }
    const quint16 hotkey = settings().hotkeyKeyCode();
    if (!KeyCodes::isModifierKeyCode(hotkey))
        plan.keys.append({hotkey, settings().hotkeyModifiers() & ModifierFlag::relevantMask});
    plan.keyboard = m_isHotkeyPressed;
    return plan;
}

QSet<quint16> HotkeyManager::comboMembers() const
{
    QSet<quint16> members;
    if (m_lookup.comboBindings) {
        const auto bindings = m_lookup.comboBindings();
        for (auto it = bindings.cbegin(); it != bindings.cend(); ++it)
            members << it.key().key1 << it.key().key2;
    }
    if (const auto d = settings().defaultComboHotkey())
        members << d->key1 << d->key2;
    return members;
}

void HotkeyManager::checkKeyState()
{
    if (m_checkingKeyState || !m_isTapActive || m_isSuppressed)
        return;
    m_checkingKeyState = true;
    const std::optional<QSet<quint16>> down = m_keySource.keysDown();
    m_checkingKeyState = false;
    if (!down)
        return;
    quint64 flags = 0;
    for (quint16 k : *down)
        flags |= KeyCodes::modifierFlagForKeyCode(k);
    bool missed = false;
    // Each key counted as held but up is released through the decision core.
    auto releaseOf = [&](quint16 k) {
        missed = true;
        keyDiag(QStringLiteral("[Hotkey] Release of keyCode=%1 was missed").arg(k));
        GlobalKeyEvent e;
        e.keyCode = k;
        e.flags = flags;
        e.type = KeyCodes::isModifierKeyCode(k) ? Type::flagsChanged : Type::keyUp;
        handleEvent(e);
    };
    if (settings().hotkeyMode() == HotkeyMode::comboKey) {
        for (quint16 k : m_pressedKeys - *down)
            releaseOf(k);
    } else if ((m_isHotkeyPressed && !m_simulatedHold) || m_pendingModifierDown.isActive()) {
        const quint16 hotkey = settings().hotkeyKeyCode();
        if (KeyCodes::isModifierKeyCode(hotkey)) {
            if (!isModifierKeyDown(hotkey, flags))
                releaseOf(hotkey);
        } else if (!down->contains(hotkey)) {
            releaseOf(hotkey);
        } else {
            const quint64 required = settings().hotkeyModifiers() & ModifierFlag::relevantMask;
            if ((flags & required) != required) {
                missed = true;
                handleEvent(GlobalKeyEvent{Type::flagsChanged, hotkey, flags, false, 0, hotkey});
            }
        }
    }
    // A simulated hold is for keys of another keyboard: over once no key at all is down.
    if (m_isHotkeyPressed && m_simulatedHold && !m_remoteHold && down->isEmpty()) {
        missed = true;
        simulateHotkeyUp();
    }
    if (missed)
        qCInfo(lcHotkey).noquote()
            << "[Hotkey] ⚠️ A key release was missed: the hold was checked against the keyboard";
    updateGrabs();
}

void HotkeyManager::updateGrabs()
{
    const bool holding =
        m_isHotkeyPressed || m_pendingModifierDown.isActive() || m_activeCombo.has_value() || !m_pressedKeys.isEmpty();
    if (m_isTapActive && !m_isSuppressed && holding) {
        if (!m_keyStateCheck.isActive())
            m_keyStateCheck.start();
    } else {
        m_keyStateCheck.stop();
    }
    const KeyGrabPlan plan = grabPlan();
    if (plan == m_lastPlan)
        return;
    m_lastPlan = plan;
    // The old keys' refusal says nothing about the keys about to be grabbed.
    if (m_hotkeyTaken && !m_isSuppressed && plan.keys != m_takenKeys) {
        m_takenKeys.clear();
        setHotkeyTaken(false);
        if (m_isTapActive)  // a failed source keeps its own error
            setTapState(true, QString());
    }
    Q_EMIT grabPlanChanged();
}

void HotkeyManager::setHotkeyTaken(bool taken)
{
    if (taken == m_hotkeyTaken)
        return;
    m_hotkeyTaken = taken;
    Q_EMIT isHotkeyTakenChanged(taken);
}
