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

TextInsertionService::TextInsertionService(ClipboardService& clipboard, KeySynthesizer& keys,
                                           FrontmostApplication& frontmost, QObject* parent)
    : QObject(parent), m_clipboard(clipboard), m_keys(keys), m_frontmost(frontmost)
{}

TextInsertionService::~TextInsertionService() = default;

namespace {
struct PasteRule {
    const char* windowClass;  // WM_CLASS class or instance, lower case
    TextInsertionService::PasteChord chord;
};
using Chord = TextInsertionService::PasteChord;
constexpr PasteRule kPasteRules[] = {
    // Neither Control+V nor Control+Shift+V pastes here by default.
    {"xterm", Chord::shiftInsert},
    {"uxterm", Chord::shiftInsert},
    {"rxvt", Chord::shiftInsert},
    {"urxvt", Chord::shiftInsert},
    {"rxvt-unicode", Chord::shiftInsert},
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
}  // namespace

TextInsertionService::PasteChord TextInsertionService::pasteChordFor(const QString& windowClass)
{
    const QString lower = windowClass.trimmed().toLower();
    if (lower.isEmpty())
        return PasteChord::controlV;
    for (const PasteRule& rule : kPasteRules) {
        if (lower == QLatin1String(rule.windowClass))
            return rule.chord;
    }
    if (lower.endsWith(QStringLiteral("terminal")))
        return PasteChord::controlShiftV;
    return PasteChord::controlV;
}

bool TextInsertionService::isTerminalWindowClass(const QString& windowClass)
{
    return pasteChordFor(windowClass) != PasteChord::controlV;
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
    if (m_queue.isEmpty()) {
        m_active = false;
        Q_EMIT busyChanged(false);
        return;
    }
    m_active = true;
    m_job = Job{};
    m_job.request = m_queue.dequeue();
    m_job.autoSend = m_job.request.autoSend;

    m_job.backup = m_clipboard.backup();
    qCInfo(lcVoiceInput).noquote() << "[Insert] Clipboard backed up (" << m_job.backup.items.size() << "items)";
    m_job.expectedChangeCount = m_clipboard.write(m_job.request.text);
    qCInfo(lcVoiceInput).noquote() << "[Insert] Clipboard set with TransientType, changeCount:"
                                   << m_job.expectedChangeCount;

    const qint64 deadline = nowMs() + kPasteDelayMs + kModifierReleaseTimeoutMs;
    // A coarse timer may fire up to 5 % late.
    QTimer::singleShot(kPasteDelayMs, Qt::PreciseTimer, this,
                       [this, deadline] { waitForModifiersThenPaste(deadline); });
}

void TextInsertionService::waitForModifiersThenPaste(qint64 deadlineMs)
{
    // A chord posted while the user still holds a modifier would merge with it.
    if ((m_keys.heldModifiers() & ModifierFlag::relevantMask) == 0) {
        paste();
        return;
    }
    if (nowMs() >= deadlineMs) {
        // The text stays on the clipboard for a paste by hand.
        qCWarning(lcVoiceInput).noquote()
            << "[Insert] ⚠️ Modifiers still held, paste given up; the text stays on the clipboard";
        finishJob();
        return;
    }
    QTimer::singleShot(kModifierPollIntervalMs, this, [this, deadlineMs] { waitForModifiersThenPaste(deadlineMs); });
}

void TextInsertionService::paste()
{
    m_job.pasteTarget = m_frontmost.current();
    const Target& target = m_job.request.target;
    const bool unknown = !m_job.pasteTarget && !target.window;
    if (target.pinned &&
        (!sameFront(m_job.pasteTarget, target.window) || (unknown && target.superseded && target.superseded()))) {
        qCWarning(lcVoiceInput).noquote()
            << "[Insert] ⚠️ The window the text was meant for is not in front any more: not pasted";
        if (m_clipboard.pasteboard().changeCount() == m_job.expectedChangeCount)
            m_clipboard.restore(m_job.backup);
        const QString text = m_job.request.text;
        const auto undelivered = m_job.request.target.undelivered;
        finishJob();
        if (undelivered)
            undelivered(text);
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
    if (m_job.chord == PasteChord::shiftInsert) {
        ClipboardService selection(Pasteboard::selection());
        m_job.selectionBackup = selection.backup();
        m_job.expectedSelectionChangeCount = selection.write(m_job.request.text);
        m_job.usedSelection = true;
        qCInfo(lcVoiceInput).noquote() << "[Insert] Sending Shift+Insert (PRIMARY selection)...";
    } else {
        qCInfo(lcVoiceInput).noquote() << "[Insert] Sending Cmd+V...";
    }
    m_job.chordDown = m_keys.pressChord(pasteKeyCode(m_job.chord), pasteModifierFlags(m_job.chord));
    if (!m_job.chordDown)
        qCWarning(lcVoiceInput).noquote() << "[Insert] ❌ Paste keys could not be posted";
    m_job.pasteAtMs = nowMs();
    QTimer::singleShot(kKeyUpDelayMs, Qt::PreciseTimer, this, [this] { afterPaste(); });
}

void TextInsertionService::afterPaste()
{
    if (m_job.chordDown)
        m_keys.releaseChord(pasteKeyCode(m_job.chord), pasteModifierFlags(m_job.chord));
    qCInfo(lcVoiceInput).noquote() << "[Insert] Paste done";
    // Both follow-ups count from the chord's key-up.
    QTimer::singleShot(kRestoreCheckDelayMs, Qt::PreciseTimer, this, [this] { checkAndRestore(); });
    if (m_job.autoSend) {
        qCInfo(lcVoiceInput).noquote() << "[Insert] Sending" << sendLabel(m_job.request.method) << "via XTest...";
        QTimer::singleShot(kAutoSendDelayMs, Qt::PreciseTimer, this, [this] { sendKey(); });
    }
    qCInfo(lcVoiceInput).noquote() << "[Insert] ========== DONE ==========";
}

void TextInsertionService::sendKey()
{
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

void TextInsertionService::checkAndRestore()
{
    const double elapsed = double(nowMs() - m_job.pasteAtMs) / 1000.0;
    const qint64 current = m_clipboard.pasteboard().changeCount();
    if (current == m_job.expectedChangeCount) {
        if (elapsed * 1000.0 >= kRestoreMaxTimeoutMs)
            qCInfo(lcVoiceInput).noquote()
                << "[Insert] Clipboard restore timeout (" << QString::number(elapsed, 'f', 1) << "s), force restoring";
        else
            qCInfo(lcVoiceInput).noquote()
                << "[Insert] Clipboard restore after" << QString::number(elapsed, 'f', 1) + QStringLiteral("s");
        m_clipboard.restore(m_job.backup);
    } else {
        qCInfo(lcVoiceInput).noquote() << "[Insert] Clipboard changed by another app (changeCount:" << current
                                       << "!=" << m_job.expectedChangeCount << "), skip restore";
    }
    if (m_job.usedSelection) {
        // Likewise: put back unless somebody selected something meanwhile.
        ClipboardService selection(Pasteboard::selection());
        if (selection.pasteboard().changeCount() == m_job.expectedSelectionChangeCount)
            selection.restore(m_job.selectionBackup);
        else
            qCInfo(lcVoiceInput).noquote() << "[Insert] PRIMARY selection changed meanwhile, skip restore";
    }
    finishJob();
}

void TextInsertionService::finishJob()
{
    m_job = Job{};
    Q_EMIT insertionFinished();
    startNext();
}
