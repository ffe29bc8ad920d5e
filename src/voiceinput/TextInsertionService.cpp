#include "voiceinput/TextInsertionService.h"

#include "settings/AppSettings.h"
#include "settings/Log.h"

#include <QDateTime>
#include <QDebug>
#include <QTimer>

namespace {
qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// Two fronts are the same when the same application window (or, without window ids, the
// same application) is in front.
bool sameFront(const std::optional<RunningApplication>& a, const std::optional<RunningApplication>& b)
{
    if (!a || !b)
        return !a && !b;
    if (a->windowId != 0 && b->windowId != 0)
        return a->windowId == b->windowId;
    return a->bundleId == b->bundleId && a->pid == b->pid;
}
} // namespace

TextInsertionService::TextInsertionService(ClipboardService& clipboard, KeySynthesizer& keys,
                                           FrontmostApplication& frontmost, QObject* parent)
    : QObject(parent), m_clipboard(clipboard), m_keys(keys), m_frontmost(frontmost)
{
}

TextInsertionService::~TextInsertionService() = default;

bool TextInsertionService::isTerminalWindowClass(const QString& windowClass)
{
    static const QStringList terminals = {
        QStringLiteral("xterm"), QStringLiteral("uxterm"), QStringLiteral("gnome-terminal"),
        QStringLiteral("gnome-terminal-server"), QStringLiteral("konsole"),
        QStringLiteral("xfce4-terminal"), QStringLiteral("terminator"), QStringLiteral("tilix"),
        QStringLiteral("alacritty"), QStringLiteral("kitty"), QStringLiteral("urxvt"),
        QStringLiteral("rxvt"), QStringLiteral("st-256color"), QStringLiteral("lxterminal"),
        QStringLiteral("mate-terminal"), QStringLiteral("qterminal"), QStringLiteral("terminology"),
        QStringLiteral("wezterm"), QStringLiteral("org.wezfurlong.wezterm"), QStringLiteral("foot"),
        QStringLiteral("guake"), QStringLiteral("tilda"), QStringLiteral("yakuake"),
        QStringLiteral("sakura"), QStringLiteral("kgx"), QStringLiteral("org.gnome.console"),
        QStringLiteral("org.gnome.terminal"), QStringLiteral("com.mitchellh.ghostty"),
    };
    const QString lower = windowClass.trimmed().toLower();
    if (lower.isEmpty())
        return false;
    return terminals.contains(lower) || lower.endsWith(QStringLiteral("-terminal"))
           || lower.endsWith(QStringLiteral("terminal"));
}

quint64 TextInsertionService::pasteModifiers(const QString& windowClass)
{
    return isTerminalWindowClass(windowClass) ? (ModifierFlag::control | ModifierFlag::shift)
                                              : ModifierFlag::control;
}

quint64 TextInsertionService::sendModifiers(SendMethod method)
{
    switch (method) {
    case SendMethod::enter:
        return 0;
    case SendMethod::cmdEnter:
        return ModifierFlag::control;
    case SendMethod::shiftEnter:
        return ModifierFlag::shift;
    }
    return 0;
}

QString TextInsertionService::sendLabel(SendMethod method)
{
    switch (method) {
    case SendMethod::enter:
        return QStringLiteral("Enter");
    case SendMethod::cmdEnter:
        return QStringLiteral("⌘ Enter");
    case SendMethod::shiftEnter:
        return QStringLiteral("⇧ Enter");
    }
    return QStringLiteral("Enter");
}

void TextInsertionService::insert(const QString& text)
{
    qInfo().noquote() << "[Insert] ========== INSERTING ==========";
    qCDebug(lcText).noquote() << "[Insert] Text:" << text;
    if (text.isEmpty()) {
        qInfo().noquote() << "[Insert] Empty text, skipping";
        return;
    }
    const bool wasBusy = isBusy();
    m_queue.enqueue(text);
    if (m_active) {
        qInfo().noquote() << "[Insert] Another insertion is under way, queued (" << m_queue.size()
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
    m_job.text = m_queue.dequeue();

    const std::optional<RunningApplication> front = m_frontmost.current();
    std::optional<QString> bundleId;
    if (front && !front->bundleId.isEmpty())
        bundleId = front->bundleId;
    AppSettings& settings = AppSettings::shared();
    m_job.autoSend = settings.shouldAutoEnter(bundleId);
    m_job.method = settings.sendMethod(bundleId);
    qInfo().noquote() << "[Insert] Front app:" << bundleId.value_or(QStringLiteral("unknown"))
                      << ", Auto-enter:" << (m_job.autoSend ? "true" : "false")
                      << ", Method:" << rawValue(m_job.method);

    m_job.backup = m_clipboard.backup();
    qInfo().noquote() << "[Insert] Clipboard backed up (" << m_job.backup.items.size() << "items)";
    m_job.expectedChangeCount = m_clipboard.write(m_job.text);
    qInfo().noquote() << "[Insert] Clipboard set with TransientType, changeCount:"
                      << m_job.expectedChangeCount;

    const qint64 deadline = nowMs() + kPasteDelayMs + kModifierReleaseTimeoutMs;
    // A precise timer: the default coarse one may fire up to 5 % (50 ms) late.
    QTimer::singleShot(kPasteDelayMs, Qt::PreciseTimer, this, [this, deadline] { waitForModifiersThenPaste(deadline); });
}

void TextInsertionService::waitForModifiersThenPaste(qint64 deadlineMs)
{
    // A chord posted while the user still holds a modifier would merge with it.
    if ((m_keys.heldModifiers() & ModifierFlag::relevantMask) == 0) {
        paste();
        return;
    }
    if (nowMs() >= deadlineMs) {
        // Keep the dictated text on the clipboard so the user can still paste it by hand.
        qWarning().noquote() << "[Insert] ⚠️ Modifiers still held, paste given up; the text stays on the clipboard";
        finishJob();
        return;
    }
    QTimer::singleShot(kModifierPollIntervalMs, this,
                       [this, deadlineMs] { waitForModifiersThenPaste(deadlineMs); });
}

void TextInsertionService::paste()
{
    m_job.pasteTarget = m_frontmost.current();
    const QString windowClass = m_job.pasteTarget ? m_job.pasteTarget->windowClass : QString();
    qInfo().noquote() << "[Insert] Sending Cmd+V...";
    if (!m_keys.postKeyChord(kKeyCodeV, pasteModifiers(windowClass)))
        qWarning().noquote() << "[Insert] ❌ Paste keys could not be posted";
    m_job.pasteAtMs = nowMs();
    QTimer::singleShot(kKeyUpDelayMs, this, [this] { afterPaste(); });
}

void TextInsertionService::afterPaste()
{
    qInfo().noquote() << "[Insert] Paste done";
    // Both follow-ups count from the chord's key-up: send at +0.2 s, the one check at +0.5 s.
    QTimer::singleShot(kRestoreCheckDelayMs, this, [this] { checkAndRestore(); });
    if (m_job.autoSend) {
        qInfo().noquote() << "[Insert] Sending" << sendLabel(m_job.method) << "via XTest...";
        QTimer::singleShot(kAutoSendDelayMs, this, [this] { sendKey(); });
    }
    qInfo().noquote() << "[Insert] ========== DONE ==========";
}

void TextInsertionService::sendKey()
{
    const std::optional<RunningApplication> front = m_frontmost.current();
    if (!sameFront(front, m_job.pasteTarget)) {
        qInfo().noquote() << "[Insert] ⚠️ Another window came to the front since the paste, "
                             "auto-send skipped";
        return;
    }
    const bool ok = m_keys.postKeyChord(kKeyCodeReturn, sendModifiers(m_job.method));
    qInfo().noquote() << "[Insert]" << sendLabel(m_job.method)
                      << (ok ? "sent via XTest" : "could not be posted");
}

void TextInsertionService::checkAndRestore()
{
    const double elapsed = double(nowMs() - m_job.pasteAtMs) / 1000.0;
    const qint64 current = m_clipboard.pasteboard().changeCount();
    if (current == m_job.expectedChangeCount) {
        if (elapsed * 1000.0 >= kRestoreMaxTimeoutMs)
            qInfo().noquote() << "[Insert] Clipboard restore timeout ("
                              << QString::number(elapsed, 'f', 1) << "s), force restoring";
        else
            qInfo().noquote() << "[Insert] Clipboard restore after"
                              << QString::number(elapsed, 'f', 1) + QStringLiteral("s");
        m_clipboard.restore(m_job.backup);
    } else {
        qInfo().noquote() << "[Insert] Clipboard changed by another app (changeCount:" << current
                          << "!=" << m_job.expectedChangeCount << "), skip restore";
    }
    finishJob();
}

void TextInsertionService::finishJob()
{
    m_job = Job{};
    Q_EMIT insertionFinished();
    startNext();
}
