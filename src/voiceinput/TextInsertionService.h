#pragma once

#include "platform/FrontmostApplication.h"
#include "platform/KeySynthesizer.h"
#include "settings/SettingsTypes.h"
#include "voiceinput/ClipboardService.h"

#include <QObject>
#include <QQueue>
#include <QString>

#include <functional>
#include <optional>

// Types one finished text into the focused application: the text goes on the clipboard (the
// user's contents backed up), the paste chord goes down 1.0 s later once the user has let go of
// every modifier and comes up 0.05 s after that, the clipboard is checked 0.5 s after the paste
// and the backup put back only if nobody wrote to it meanwhile, and for applications on the
// auto-send list the send key follows 0.2 s after the paste. Terminals that paste only the
// PRIMARY selection get the text there as well (backed up and restored the same way).
//
// Auto-send goes only into the window that was in front when the insertion was asked for: if
// another one is in front at the paste or at the send, the text is still pasted but no send key
// is pressed.
//
// Insertions run one at a time: a text inserted while another is under way waits until the
// earlier one has finished its whole sequence, so every backup is of the user's own clipboard.
//
// A text can be meant for one window (a dictation's text for the window the user dictated
// into): it is then pasted only if that window is in front at the paste. Otherwise it is not
// pasted anywhere: the clipboard gets the user's contents back and the caller is handed the
// text to show.
class TextInsertionService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool busy READ isBusy NOTIFY busyChanged)
public:
    // Between the clipboard write and the paste chord.
    static constexpr int kPasteDelayMs = 1000;
    // Between the paste chord and the follow-up steps (the key-up of the chord).
    static constexpr int kKeyUpDelayMs = 50;
    // Between the paste and the one clipboard check.
    static constexpr int kRestoreCheckDelayMs = 500;
    // A check that happens this late after the paste is logged as a forced restore.
    static constexpr int kRestoreMaxTimeoutMs = 3000;
    // Between the paste and the auto-send key.
    static constexpr int kAutoSendDelayMs = 200;
    // How often held modifiers are looked at before the paste, and for how long at most.
    static constexpr int kModifierPollIntervalMs = 20;
    static constexpr int kModifierReleaseTimeoutMs = 5000;

    // macOS virtual key codes, which the key synthesizer maps to the platform's keys.
    static constexpr quint16 kKeyCodeV = 9;
    static constexpr quint16 kKeyCodeReturn = 36;
    static constexpr quint16 kKeyCodeInsert = 114;

    // How a window takes pasted text.
    enum class PasteChord {
        controlV,  // the clipboard on Control+V (ordinary applications)
        controlShiftV,  // the clipboard on Control+Shift+V (most terminals: Control+V is a control character)
        shiftInsert,  // the PRIMARY selection on Shift+Insert (xterm, uxterm, rxvt, urxvt by default)
    };
    // The one table of window classes and their paste chord (case-insensitive; classes ending in
    // "terminal" are terminals too).
    static PasteChord pasteChordFor(const QString& windowClass);
    // The key and modifier flags of a chord.
    static quint16 pasteKeyCode(PasteChord chord);
    static quint64 pasteModifierFlags(PasteChord chord);

    TextInsertionService(ClipboardService& clipboard, KeySynthesizer& keys, FrontmostApplication& frontmost,
                         QObject* parent = nullptr);
    ~TextInsertionService() override;

    ClipboardService& clipboardService() const { return m_clipboard; }

    // Where a text may be pasted.
    struct Target {
        // Pinned: pasted only while `window` is in front (nullopt: while no window is known).
        // Not pinned: into whatever window is in front at the paste.
        bool pinned = false;
        std::optional<RunningApplication> window;
        // Asked at the paste: true once the text's dictation has been followed by another. An
        // unknown window then cannot be told from the later one's, so nothing is pasted.
        std::function<bool()> superseded;
        // Called on this thread with the text when it was not pasted because another window was
        // in front.
        std::function<void(const QString& text)> undelivered;
    };

    // Returns at once; the work follows in timed steps on this thread. Empty text does nothing.
    void insert(const QString& text) { insertFor(text, Target{}); }
    virtual void insertFor(const QString& text, const Target& target);

    bool isBusy() const { return m_active || !m_queue.isEmpty(); }

    // Terminal emulators (either terminal chord above); told by their window class.
    static bool isTerminalWindowClass(const QString& windowClass);
    // The modifier flags that go with Return for a send method (Linux: Command is Control).
    static quint64 sendModifiers(SendMethod method);
    static QString sendLabel(SendMethod method);

Q_SIGNALS:
    void busyChanged(bool busy);
    // One insertion has finished its sequence (pasted or given up, clipboard checked).
    void insertionFinished();

private:
    // One insertion as asked for: the text, and the window in front at that moment with its
    // auto-send decision.
    struct Request {
        QString text;
        std::optional<RunningApplication> askedFront;
        Target target;
        bool autoSend = false;
        SendMethod method = SendMethod::enter;
    };
    struct Job {
        Request request;
        ClipboardService::BackupToken backup;
        qint64 expectedChangeCount = 0;
        std::optional<RunningApplication> pasteTarget;
        PasteChord chord = PasteChord::controlV;
        bool chordDown = false;
        bool autoSend = false;
        bool usedSelection = false;
        ClipboardService::BackupToken selectionBackup;
        qint64 expectedSelectionChangeCount = 0;
        qint64 pasteAtMs = 0;
    };

    void startNext();
    void waitForModifiersThenPaste(qint64 deadlineMs);
    void paste();
    void afterPaste();
    void checkAndRestore();
    void sendKey();
    void finishJob();

    ClipboardService& m_clipboard;
    KeySynthesizer& m_keys;
    FrontmostApplication& m_frontmost;
    QQueue<Request> m_queue;
    bool m_active = false;
    Job m_job;
};
