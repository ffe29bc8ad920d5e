#include "voiceinput/TextInsertionService.h"

#include "settings/AppSettings.h"
#include "core/Log.h"
#include "core/OutsideText.h"

#include <QDateTime>
#include <QDebug>
#include <QTimer>

namespace {
qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// Without window ids, the same application counts as the same front.
bool sameFront(const std::optional<RunningApplication>& a, const std::optional<RunningApplication>& b)
{
    if (!a || !b)
        return !a && !b;
    if (a->windowId != 0 && b->windowId != 0)
        return a->windowId == b->windowId;
    return a->bundleId == b->bundleId && a->pid == b->pid;
}
}  // namespace

TextInsertionService::TextInsertionService(ClipboardService& clipboard, Pasteboard& selection, KeySynthesizer& keys,
                                           FrontmostApplication& frontmost, QObject* parent)
    : QObject(parent), m_clipboard(clipboard), m_selection(selection), m_keys(keys), m_frontmost(frontmost)
{
    m_pasteBound.setSingleShot(true);
    connect(&m_pasteBound, &QTimer::timeout, this, &TextInsertionService::pasteBoundPassed);
}

TextInsertionService::~TextInsertionService() = default;

namespace {
using Chord = TextInsertionService::PasteChord;
struct PasteRule {
    const char* windowClass;  // WM_CLASS class or instance, lower case
    Chord chord;
    bool primary = false;  // pastes the PRIMARY selection, not the clipboard
};
constexpr PasteRule kPasteRules[] = {
    // Control+V scrolls (scroll-up-command); Shift+Insert yanks the clipboard.
    {"emacs", Chord::shiftInsert},
    // Neither Control+V nor Control+Shift+V pastes here by default.
    {"xterm", Chord::shiftInsert, true},
    {"uxterm", Chord::shiftInsert, true},
    {"rxvt", Chord::shiftInsert, true},
    {"urxvt", Chord::shiftInsert, true},
    {"rxvt-unicode", Chord::shiftInsert, true},
    // Control+V is a control character in these.
    {"gnome-terminal", Chord::controlShiftV},
    {"gnome-terminal-server", Chord::controlShiftV},
    {"konsole", Chord::controlShiftV},
    {"xfce4-terminal", Chord::controlShiftV},
    {"terminator", Chord::controlShiftV},
    {"tilix", Chord::controlShiftV},
    {"alacritty", Chord::controlShiftV},
    {"kitty", Chord::controlShiftV},
    {"st-256color", Chord::controlShiftV},
    {"lxterminal", Chord::controlShiftV},
    {"mate-terminal", Chord::controlShiftV},
    {"qterminal", Chord::controlShiftV},
    {"terminology", Chord::controlShiftV},
    {"wezterm", Chord::controlShiftV},
    {"org.wezfurlong.wezterm", Chord::controlShiftV},
    {"foot", Chord::controlShiftV},
    {"guake", Chord::controlShiftV},
    {"tilda", Chord::controlShiftV},
    {"yakuake", Chord::controlShiftV},
    {"sakura", Chord::controlShiftV},
    {"kgx", Chord::controlShiftV},
    {"org.gnome.console", Chord::controlShiftV},
    {"org.gnome.terminal", Chord::controlShiftV},
    {"com.mitchellh.ghostty", Chord::controlShiftV},
};

const PasteRule* ruleFor(const QString& windowClass)
{
    const QString lower = windowClass.trimmed().toLower();
    for (const PasteRule& rule : kPasteRules) {
        if (lower == QLatin1String(rule.windowClass))
            return &rule;
    }
    return nullptr;
}
}  // namespace

TextInsertionService::PasteChord TextInsertionService::pasteChordFor(const QString& windowClass)
{
    const QString lower = windowClass.trimmed().toLower();
    if (lower.isEmpty())
        return PasteChord::controlV;
    if (const PasteRule* rule = ruleFor(lower))
        return rule->chord;
    if (lower.endsWith(QStringLiteral("terminal")))
        return PasteChord::controlShiftV;
    return PasteChord::controlV;
}

bool TextInsertionService::pastesPrimary(const QString& windowClass)
{
    const PasteRule* rule = ruleFor(windowClass);
    return rule && rule->primary;
}

bool TextInsertionService::isTerminalWindowClass(const QString& windowClass)
{
    return pasteChordFor(windowClass) == PasteChord::controlShiftV || pastesPrimary(windowClass);
}

quint16 TextInsertionService::pasteKeyCode(PasteChord chord)
{
    return chord == PasteChord::shiftInsert ? kKeyCodeInsert : kKeyCodeV;
}

quint64 TextInsertionService::pasteModifierFlags(PasteChord chord)
{
    switch (chord) {
    case PasteChord::controlV: return ModifierFlag::control;
    case PasteChord::controlShiftV: return ModifierFlag::control | ModifierFlag::shift;
    case PasteChord::shiftInsert: return ModifierFlag::shift;
    }
    return ModifierFlag::control;
}

QString TextInsertionService::chordName(PasteChord chord)
{
    switch (chord) {
    case PasteChord::controlV: return QStringLiteral("Control+V");
    case PasteChord::controlShiftV: return QStringLiteral("Control+Shift+V");
    case PasteChord::shiftInsert: return QStringLiteral("Shift+Insert");
    }
    return QStringLiteral("Control+V");
}

quint64 TextInsertionService::sendModifiers(SendMethod method)
{
    switch (method) {
    case SendMethod::enter: return 0;
    case SendMethod::cmdEnter: return ModifierFlag::control;
    case SendMethod::shiftEnter: return ModifierFlag::shift;
    }
    return 0;
}

QString TextInsertionService::sendLabel(SendMethod method)
{
    switch (method) {
    case SendMethod::enter: return QStringLiteral("Enter");
    case SendMethod::cmdEnter: return QStringLiteral("⌘ Enter");
    case SendMethod::shiftEnter: return QStringLiteral("⇧ Enter");
    }
    return QStringLiteral("Enter");
}

void TextInsertionService::insertFor(const QString& asked, const Target& target)
{
    const QString text = OutsideText::typeable(asked);  // every text typed passes here
    qCInfo(lcVoiceInput).noquote() << "[Insert] ========== INSERTING ==========";
    qCDebug(lcText).noquote() << "[Insert] Text:" << text;
    if (text.isEmpty()) {
        qCInfo(lcVoiceInput).noquote() << "[Insert] Empty text, skipping";
        return;
    }
    Request request;
    request.text = text;
    request.target = target;
    request.askedFront = target.pinned ? target.window : m_frontmost.current();
    std::optional<QString> bundleId;
    if (request.askedFront && !request.askedFront->bundleId.isEmpty())
        bundleId = request.askedFront->bundleId;
    AppSettings& settings = AppSettings::shared();
    request.autoSend = settings.shouldAutoEnter(bundleId);
    request.method = settings.sendMethod(bundleId);
    qCInfo(lcVoiceInput).noquote() << "[Insert] Front app:" << bundleId.value_or(QStringLiteral("unknown"))
                                   << ", Auto-enter:" << (request.autoSend ? "true" : "false")
                                   << ", Method:" << rawValue(request.method);

    const bool wasBusy = isBusy();
    m_queue.enqueue(request);
    if (m_active) {
        qCInfo(lcVoiceInput).noquote() << "[Insert] Another insertion is under way, queued (" << m_queue.size()
                                       << " waiting)";
        return;
    }
    if (!wasBusy)
        Q_EMIT busyChanged(true);
    startNext();
}

void TextInsertionService::startNext()
{
    if (m_quitting)
        return;
    if (m_queue.isEmpty()) {
        m_active = false;
        Q_EMIT busyChanged(false);
        return;
    }
    m_active = true;
    m_job = Job{};
    m_job.request = m_queue.dequeue();
    m_job.autoSend = m_job.request.autoSend;

    m_job.startedAtMs = nowMs();
    ++m_jobId;
    m_pasteBound.start(kPasteBoundMs);
    // The user's clipboard stays as it is until the backup is in.
    m_clipboard.backup(kBackupDeadlineMs, this, [this, id = m_jobId](const ClipboardService::BackupToken& backup) {
        if (id == m_jobId)
            writeText(backup);
    });
}

void TextInsertionService::writeText(const ClipboardService::BackupToken& backup)
{
    if (m_quitting)
        return;
    m_job.backup = backup;
    qCInfo(lcVoiceInput).noquote()
        << QStringLiteral("[Insert] Clipboard backed up (%1 items)").arg(m_job.backup.items.size());
    if (!backup.missed.isEmpty()) {
        // Gone once our text is written: the user must hear of it.
        qCWarning(lcVoiceInput).noquote()
            << "[Insert] ⚠️ Clipboard backup incomplete, the owner was too slow; left out:"
            << backup.missed.join(QStringLiteral(", "));
        Q_EMIT clipboardPartlyKept(backup.missed);
    }
    // Served to the window's program alone where the platform can: a paste that lands in another
    // window, or a clipboard manager reading, gets none of it, and the window's own fetch is seen.
    // With no window known every program's fetch counts, as the window's may be any.
    const quint64 window = m_job.request.askedFront ? m_job.request.askedFront->windowId : 0;
    const std::optional<qint64> served = m_clipboard.writeFor(m_job.request.text, window, backup);
    m_job.served = served.has_value();
    m_job.expectedChangeCount = served ? *served : m_clipboard.write(m_job.request.text);
    qCInfo(lcVoiceInput).noquote() << "[Insert] Clipboard set with TransientType, changeCount:"
                                   << m_job.expectedChangeCount;
    if (m_job.served && window != 0)
        qCInfo(lcVoiceInput).noquote() << "[Insert] The text is served only to the program of window"
                                       << QStringLiteral("0x%1").arg(window, 0, 16);

    // The paste keeps its time from the start, however long the backup took.
    const qint64 pasteAt = m_job.startedAtMs + kPasteDelayMs;
    const qint64 deadline = pasteAt + kModifierReleaseTimeoutMs;
    // A coarse timer may fire up to 5 % late.
    later(int(qMax<qint64>(0, pasteAt - nowMs())), [this, deadline] { waitForModifiersThenPaste(deadline); });
}

std::optional<TextInsertionService::NotPasted> TextInsertionService::keysBusy()
{
    // A chord posted while the user still holds a modifier would merge with it; one posted while
    // a grab is up goes to that grab: our own (a hold), or another program's open menu, where a
    // mnemonic could fire.
    if ((m_keys.heldModifiers() & ModifierFlag::relevantMask) != 0)
        return NotPasted::keysHeld;
    if (m_keyboardInUse && m_keyboardInUse())
        return NotPasted::keysHeld;
    if (!m_keys.keyboardHeldByOther())
        return std::nullopt;
    if (!m_job.toldOtherGrab) {
        m_job.toldOtherGrab = true;
        qCInfo(lcVoiceInput).noquote() << "[Insert] Another program holds the keyboard: the paste waits for it";
    }
    return NotPasted::keyboardHeld;
}

void TextInsertionService::keysNeverFree(NotPasted why)
{
    if (why == NotPasted::keyboardHeld)
        qCWarning(lcVoiceInput).noquote()
            << "[Insert] ⚠️ Another program held the keyboard, no keys sent: not pasted";
    else
        qCWarning(lcVoiceInput).noquote() << "[Insert] ⚠️ Keys still held, paste given up: not pasted";
    // A copy or a selection made during the wait is the user's newest; it stays.
    restoreSelectionIfOurs();
    if (m_clipboard.pasteboard().changeCount() == m_job.expectedChangeCount)
        m_clipboard.restore(m_job.backup);
    giveUp(why);
}

void TextInsertionService::waitForModifiersThenPaste(qint64 deadlineMs)
{
    if (m_quitting)
        return;
    m_job.keysDeadlineMs = deadlineMs;
    const std::optional<NotPasted> busy = keysBusy();
    if (!busy) {
        paste();
        return;
    }
    if (nowMs() >= deadlineMs) {
        keysNeverFree(*busy);
        return;
    }
    later(kModifierPollIntervalMs, [this, deadlineMs] { waitForModifiersThenPaste(deadlineMs); });
}

// Each step runs only while its job is the current one: a job ended early (its bound, a quit)
// leaves timers and replies behind that must not act on the next.
void TextInsertionService::later(int ms, std::function<void()> step)
{
    QTimer::singleShot(ms, Qt::PreciseTimer, this, [this, id = m_jobId, step = std::move(step)] {
        if (id == m_jobId && !m_quitting)
            step();
    });
}

// The steps before the paste wait on other threads (the clipboard owners' answers); whatever holds
// them, the job ends here and the next one starts.
void TextInsertionService::pasteBoundPassed()
{
    if (m_quitting || !m_active)
        return;
    qCWarning(lcVoiceInput).noquote() << QStringLiteral(
                                             "[Insert] ⚠️ The paste was not reached within %1s: not typed")
                                             .arg(QString::number(double(kPasteBoundMs) / 1000.0, 'f', 1));
    restoreSelectionIfOurs();
    if (m_job.expectedChangeCount != 0 && m_clipboard.pasteboard().changeCount() == m_job.expectedChangeCount)
        m_clipboard.restore(m_job.backup);
    giveUp(NotPasted::stalled);
}

void TextInsertionService::giveUp(NotPasted why)
{
    const QString text = m_job.request.text;
    const auto undelivered = m_job.request.target.undelivered;
    finishJob();
    if (undelivered)
        undelivered(text, why);
}

void TextInsertionService::paste()
{
    // A copy made since our write would be what the window receives: a password, private text.
    const qint64 current = m_clipboard.pasteboard().changeCount();
    if (current != m_job.expectedChangeCount) {
        qCWarning(lcVoiceInput).noquote()
            << QStringLiteral(
                   "[Insert] ⚠️ Clipboard changed by another app before the paste (changeCount: %1 != %2): "
                   "not pasted, the other app's copy stays")
                   .arg(current)
                   .arg(m_job.expectedChangeCount);
        giveUp(NotPasted::clipboardChanged);
        return;
    }
    m_job.pasteTarget = m_frontmost.current();
    const Target& target = m_job.request.target;
    const bool unknown = !m_job.pasteTarget && !target.window;
    if (target.pinned &&
        (!sameFront(m_job.pasteTarget, target.window) || (unknown && target.superseded && target.superseded()))) {
        qCWarning(lcVoiceInput).noquote()
            << "[Insert] ⚠️ The window the text was meant for is not in front any more: not pasted";
        m_clipboard.restore(m_job.backup);
        giveUp(NotPasted::windowChanged);
        return;
    }
    const QString windowClass = m_job.pasteTarget ? m_job.pasteTarget->windowClass : QString();
    if (m_job.autoSend && !sameFront(m_job.pasteTarget, m_job.request.askedFront)) {
        // The text still goes where the user is now, but no send key follows it there.
        qCInfo(lcVoiceInput).noquote()
            << "[Insert] ⚠️ Another window is in front than when the text was asked for, "
               "auto-send skipped";
        m_job.autoSend = false;
    }
    m_job.chord = pasteChordFor(windowClass);
    if (m_job.served)  // the window in front now, which a pinned target has just matched
        m_clipboard.pasteboard().setRecipient(m_job.pasteTarget ? m_job.pasteTarget->windowId : 0);
    if (!pastesPrimary(windowClass)) {
        pressPaste();
        return;
    }
    m_job.usedSelection = true;
    ClipboardService(m_selection)
        .backup(kBackupDeadlineMs, this, [this, id = m_jobId](const ClipboardService::BackupToken& backup) {
            if (m_quitting || id != m_jobId)
                return;
            writeSelection(backup);
            waitThenPressPaste();
        });
}

void TextInsertionService::writeSelection(const ClipboardService::BackupToken& backup)
{
    m_job.selectionBackup = backup;
    // Served like the clipboard: a clipboard manager that records PRIMARY, or a paste that lands
    // in another program, gets the user's own selection.
    const quint64 window = m_job.pasteTarget ? m_job.pasteTarget->windowId : 0;
    ClipboardService primary(m_selection);
    const std::optional<qint64> served = primary.writeFor(m_job.request.text, window, backup);
    m_job.selectionServed = served.has_value();
    m_job.expectedSelectionChangeCount = served ? *served : primary.write(m_job.request.text);
    if (m_job.selectionServed && window != 0)
        qCInfo(lcVoiceInput).noquote() << "[Insert] PRIMARY is served only to the program of window"
                                       << QStringLiteral("0x%1").arg(window, 0, 16);
}

void TextInsertionService::waitThenPressPaste()
{
    if (m_quitting)
        return;
    // The selection's backup took a while: a hold, or another program's menu, may have begun meanwhile.
    if (const std::optional<NotPasted> busy = keysBusy()) {
        if (nowMs() < m_job.keysDeadlineMs) {
            later(kModifierPollIntervalMs, [this] { waitThenPressPaste(); });
            return;
        }
        keysNeverFree(*busy);
        return;
    }
    // The window may have changed while the selection was backed up.
    const std::optional<RunningApplication> front = m_frontmost.current();
    if (!sameFront(front, m_job.pasteTarget)) {
        qCWarning(lcVoiceInput).noquote()
            << "[Insert] ⚠️ Another window came to the front while the PRIMARY selection was set: not pasted";
        restoreSelectionIfOurs();
        if (m_clipboard.pasteboard().changeCount() == m_job.expectedChangeCount)
            m_clipboard.restore(m_job.backup);
        giveUp(NotPasted::windowChanged);
        return;
    }
    pressPaste();
}

void TextInsertionService::pressPaste()
{
    m_pasteBound.stop();
    if (m_job.usedSelection && m_selection.changeCount() != m_job.expectedSelectionChangeCount) {
        // Selected text is what xterm pastes; the user's new selection stays.
        qCWarning(lcVoiceInput).noquote()
            << "[Insert] ⚠️ PRIMARY selection changed before the paste: not pasted, the new selection stays";
        if (m_clipboard.pasteboard().changeCount() == m_job.expectedChangeCount)
            m_clipboard.restore(m_job.backup);
        giveUp(NotPasted::clipboardChanged);
        return;
    }
    qCInfo(lcVoiceInput).noquote() << QStringLiteral("[Insert] Sending %1%2...")
                                          .arg(chordName(m_job.chord), m_job.usedSelection
                                                                           ? QStringLiteral(" (PRIMARY selection)")
                                                                           : QString());
    // A clipboard manager may have read the text already; only fetches after the keys count.
    const Pasteboard& read = m_job.usedSelection ? m_selection : m_clipboard.pasteboard();
    m_job.fetchesBeforePaste = read.fetchCount();
    m_job.keysAtMs = nowMs();
    m_job.chordDown = m_keys.pressChord(pasteKeyCode(m_job.chord), pasteModifierFlags(m_job.chord));
    if (!m_job.chordDown)
        qCWarning(lcVoiceInput).noquote() << "[Insert] ❌ Paste keys could not be posted";
    m_job.pasteAtMs = nowMs();
    later(kKeyUpDelayMs, [this] { afterPaste(); });
}

void TextInsertionService::afterPaste()
{
    if (m_quitting)
        return;
    if (m_job.chordDown)
        m_keys.releaseChord(pasteKeyCode(m_job.chord), pasteModifierFlags(m_job.chord));
    qCInfo(lcVoiceInput).noquote() << "[Insert] Paste done";
    // Both follow-ups count from the chord's key-up.
    later(kRestoreCheckDelayMs, [this] { checkAndRestore(); });
    if (m_job.autoSend) {
        qCInfo(lcVoiceInput).noquote() << "[Insert] Sending" << sendLabel(m_job.request.method) << "via XTest...";
        later(kAutoSendDelayMs, [this] { sendKey(); });
    }
    qCInfo(lcVoiceInput).noquote() << "[Insert] ========== DONE ==========";
}

void TextInsertionService::sendKey()
{
    if (m_quitting)
        return;
    const std::optional<RunningApplication> front = m_frontmost.current();
    if (!sameFront(front, m_job.pasteTarget) || !sameFront(front, m_job.request.askedFront)) {
        qCInfo(lcVoiceInput).noquote() << "[Insert] ⚠️ Another window came to the front since the paste, "
                                          "auto-send skipped";
        return;
    }
    const bool ok = m_keys.postKeyChord(kKeyCodeReturn, sendModifiers(m_job.request.method));
    qCInfo(lcVoiceInput).noquote() << "[Insert]" << sendLabel(m_job.request.method)
                                   << (ok ? "sent via XTest" : "could not be posted");
}

// The user's clipboard goes back unless another program took the clipboard meanwhile: then that
// copy is the user's newest and stays.
void TextInsertionService::restoreClipboardIfOurs(qint64 current, bool timedOut, const QString& elapsed)
{
    if (current != m_job.expectedChangeCount) {
        qCInfo(lcVoiceInput).noquote()
            << QStringLiteral("[Insert] Clipboard changed by another app (changeCount: %1 != %2), skip restore")
                   .arg(current)
                   .arg(m_job.expectedChangeCount);
        return;
    }
    if (timedOut)
        qCInfo(lcVoiceInput).noquote()
            << QStringLiteral("[Insert] Clipboard restore timeout (%1s), force restoring").arg(elapsed);
    else
        qCInfo(lcVoiceInput).noquote() << "[Insert] Clipboard restore after" << elapsed + QStringLiteral("s");
    m_clipboard.restore(m_job.backup);
}

void TextInsertionService::checkAndRestore()
{
    if (m_quitting)
        return;
    if (m_job.usedSelection ? m_job.selectionServed : m_job.served) {
        checkServedAndRestore();
        return;
    }
    const qint64 elapsedMs = nowMs() - m_job.pasteAtMs;
    const QString elapsed = QString::number(double(elapsedMs) / 1000.0, 'f', 1);
    const qint64 current = m_clipboard.pasteboard().changeCount();
    const bool clipboardOurs = current == m_job.expectedChangeCount;
    const bool selectionOurs = m_job.usedSelection && m_selection.changeCount() == m_job.expectedSelectionChangeCount;
    // A window that reads late (busy, slow, a loaded machine) would get the old contents: wait
    // for its fetch where the platform shows it, up to a bound.
    const Pasteboard& read = m_job.usedSelection ? m_selection : m_clipboard.pasteboard();
    const bool stillOurs = m_job.usedSelection ? selectionOurs : clipboardOurs;
    const bool seesFetches = read.fetchCount() >= 0;
    const bool fetched = read.fetchCount() > m_job.fetchesBeforePaste;
    const bool timedOut = elapsedMs >= kRestoreMaxTimeoutMs;
    const bool waiting = stillOurs && m_job.chordDown && seesFetches;
    if (waiting && !fetched && !timedOut) {
        later(kRestorePollIntervalMs, [this] { checkAndRestore(); });
        return;
    }
    if (waiting && fetched)
        qCInfo(lcVoiceInput).noquote() << "[Insert] The window fetched the text after" << elapsed + QStringLiteral("s");
    else if (waiting)
        qCWarning(lcVoiceInput).noquote()
            << "[Insert] ⚠️ No window fetched the text within" << elapsed + QStringLiteral("s");

    restoreClipboardIfOurs(current, timedOut, elapsed);
    // Likewise: put back unless somebody selected something meanwhile.
    if (m_job.usedSelection && !restoreSelectionIfOurs())
        qCInfo(lcVoiceInput).noquote() << "[Insert] PRIMARY selection changed meanwhile, skip restore";
    if (waiting && !fetched) {
        qCWarning(lcVoiceInput).noquote() << "[Insert] ⚠️ The window did not receive the text: not typed";
        giveUp(m_keys.keyboardHeldByOther() ? NotPasted::keyboardHeld : NotPasted::notFetched);
        return;
    }
    finishJob();
}

bool TextInsertionService::restoreSelectionIfOurs()
{
    if (!m_job.usedSelection || m_job.expectedSelectionChangeCount == 0 ||
        m_selection.changeCount() != m_job.expectedSelectionChangeCount)
        return false;
    if (m_job.selectionBackup.items.isEmpty())
        m_selection.setItems({});
    else
        ClipboardService(m_selection).restore(m_job.selectionBackup);
    return true;
}

void TextInsertionService::checkServedAndRestore()
{
    if (m_quitting)
        return;
    const Pasteboard& watched = m_job.usedSelection ? m_selection : m_clipboard.pasteboard();
    const Pasteboard::Serving serving = watched.serving();
    const qint64 elapsedMs = nowMs() - m_job.pasteAtMs;
    const QString elapsed = QString::number(double(elapsedMs) / 1000.0, 'f', 1);
    std::optional<qint64> fetchedAtMs;
    bool othersAsked = false;
    for (const Pasteboard::Fetch& fetch : serving.fetches) {
        if (fetch.atMs < m_job.keysAtMs)
            continue;  // a clipboard manager reading at the write, the window before the keys
        if (fetch.byRecipient && fetch.text && !fetchedAtMs)
            fetchedAtMs = fetch.atMs;
        else if (!fetch.byRecipient)
            othersAsked = true;
    }
    // After the loss every fetch goes to the new owner.
    const bool lostFirst = serving.lostAtMs >= 0 && (!fetchedAtMs || serving.lostAtMs < *fetchedAtMs);
    const bool timedOut = elapsedMs >= kRestoreMaxTimeoutMs;
    if (!fetchedAtMs && !lostFirst && m_job.chordDown && !timedOut) {
        later(kRestorePollIntervalMs, [this] { checkServedAndRestore(); });
        return;
    }
    if (lostFirst) {
        // Not restored: the selection is the other program's now.
        qCWarning(lcVoiceInput).noquote()
            << QStringLiteral(
                   "[Insert] ⚠️ Another app took the %1 before the window fetched the text: not typed, "
                   "the window may have received the other app's copy")
                   .arg(m_job.usedSelection ? QStringLiteral("PRIMARY selection") : QStringLiteral("clipboard"));
        // There the clipboard only held a copy of the text for the paste.
        if (m_job.usedSelection)
            restoreClipboardIfOurs(m_clipboard.pasteboard().changeCount(), timedOut, elapsed);
        giveUp(NotPasted::copiedBeforeFetch);
        return;
    }

    std::optional<NotPasted> failure;
    if (fetchedAtMs) {
        const qint64 fetchMs = qMax<qint64>(0, *fetchedAtMs - m_job.pasteAtMs);
        qCInfo(lcVoiceInput).noquote() << "[Insert] The window fetched the text after"
                                       << QString::number(double(fetchMs) / 1000.0, 'f', 1) + QStringLiteral("s");
    } else if (!m_job.chordDown) {
        failure = NotPasted::notFetched;
    } else {
        qCWarning(lcVoiceInput).noquote()
            << "[Insert] ⚠️ No window fetched the text within" << elapsed + QStringLiteral("s");
        if (othersAsked)
            failure = NotPasted::pastedElsewhere;
        else if (m_keys.keyboardHeldByOther())
            failure = NotPasted::keyboardHeld;
        else
            failure = NotPasted::notFetched;
    }

    restoreClipboardIfOurs(m_clipboard.pasteboard().changeCount(), timedOut, elapsed);
    if (m_job.usedSelection && !restoreSelectionIfOurs())
        qCInfo(lcVoiceInput).noquote() << "[Insert] PRIMARY selection changed meanwhile, skip restore";
    if (!failure) {
        finishJob();
        return;
    }
    qCWarning(lcVoiceInput).noquote() << "[Insert] ⚠️ The window did not receive the text: not typed";
    giveUp(*failure);
}

void TextInsertionService::restoreBeforeQuit()
{
    if (!m_active)
        return;
    if (m_job.chordDown)
        m_keys.releaseChord(pasteKeyCode(m_job.chord), pasteModifierFlags(m_job.chord));
    const bool written = m_job.expectedChangeCount != 0;
    if (written && m_clipboard.pasteboard().changeCount() == m_job.expectedChangeCount) {
        qCInfo(lcVoiceInput).noquote() << "[Insert] Quitting before the clipboard was restored: restored now";
        m_clipboard.restore(m_job.backup);
    }
    restoreSelectionIfOurs();
    if (!m_queue.isEmpty())
        qCInfo(lcVoiceInput).noquote() << "[Insert] Quitting with" << m_queue.size() << "insertions not started";
    m_queue.clear();
    m_job = Job{};
    m_active = false;
    // Timers of the job still pending find no job.
    m_quitting = true;
}

void TextInsertionService::finishJob()
{
    m_pasteBound.stop();
    ++m_jobId;  // whatever of this job is still pending finds it gone
    if (m_job.served)  // what was served stays on the clipboard for every program
        m_clipboard.pasteboard().endServing();
    // PRIMARY was given back (or left with no owner) while ours: this ends a serving that was lost.
    if (m_job.selectionServed)
        m_selection.endServing();
    m_job = Job{};
    Q_EMIT insertionFinished();
    startNext();
}
