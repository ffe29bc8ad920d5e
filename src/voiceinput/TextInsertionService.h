#pragma once

#include "platform/FrontmostApplication.h"
#include "platform/KeySynthesizer.h"
#include "settings/SettingsTypes.h"
#include "voiceinput/ClipboardService.h"

#include <QObject>
#include <QQueue>
#include <QStringList>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

// Pastes through the clipboard: the text goes on it (the user's contents backed up), the chord
// follows once every modifier is up and only while the clipboard still holds the text, and the
// backup comes back once the window has fetched the text, unless someone wrote since. The send
// key goes only to the window that was in front when asked. Serialised, so no backup is of an
// earlier insertion's text.
class TextInsertionService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool busy READ isBusy NOTIFY busyChanged)
public:
    static constexpr int kPasteDelayMs = 1000;
    static constexpr int kKeyUpDelayMs = 50;
    static constexpr int kRestoreCheckDelayMs = 500;
    // Where the platform sees the window fetch the text, the restore waits for that this long
    // after the paste, then is forced.
    static constexpr int kRestoreMaxTimeoutMs = 3000;
    static constexpr int kRestorePollIntervalMs = 20;
    // For the whole backup: an owner that never answers must not hold the paste up.
    static constexpr int kBackupDeadlineMs = 500;
    static constexpr int kAutoSendDelayMs = 200;
    static constexpr int kModifierPollIntervalMs = 20;
    static constexpr int kModifierReleaseTimeoutMs = 5000;
    // From a job's start to its paste keys: the longest regular path (the paste delay, the wait for
    // the keys, both backups) and two seconds for a loaded machine.
    static constexpr int kPasteBoundMs = kPasteDelayMs + kModifierReleaseTimeoutMs + 2 * kBackupDeadlineMs + 2000;

    // macOS virtual key codes, mapped by the key synthesizer.
    static constexpr quint16 kKeyCodeV = 9;
    static constexpr quint16 kKeyCodeReturn = 36;
    static constexpr quint16 kKeyCodeInsert = 114;

    enum class PasteChord {
        controlV,
        controlShiftV,  // Control+V is a control character in terminals
        shiftInsert,  // Emacs (Control+V scrolls); xterm, rxvt, from PRIMARY
    };
    // Case-insensitive; classes ending in "terminal" count as terminals.
    static PasteChord pasteChordFor(const QString& windowClass);
    // xterm and rxvt paste PRIMARY, not the clipboard.
    static bool pastesPrimary(const QString& windowClass);
    static quint16 pasteKeyCode(PasteChord chord);
    static quint64 pasteModifierFlags(PasteChord chord);
    // The keys as the log names them.
    static QString chordName(PasteChord chord);

    // `selection` is PRIMARY, for the windows that paste it. All outlive this.
    TextInsertionService(ClipboardService& clipboard, Pasteboard& selection, KeySynthesizer& keys,
                         FrontmostApplication& frontmost, QObject* parent = nullptr);
    ~TextInsertionService() override;

    ClipboardService& clipboardService() const { return m_clipboard; }

    enum class NotPasted {
        windowChanged,
        clipboardChanged,  // someone copied between our write and the paste
        keysHeld,  // the keyboard never came free for the paste keys
        // Where the platform sees who fetches, after the paste keys:
        notFetched,  // the window did not fetch the text within the bound
        pastedElsewhere,  // other programs asked instead; they got the user's earlier contents
        copiedBeforeFetch,  // someone copied before the window fetched: it may have got that
        keyboardHeld,  // another program held the keyboard, so the keys went there
        stalled,  // the paste was not reached within kPasteBoundMs
    };
    struct Target {
        // Pinned: pasted only if `window` is in front at the paste (nullopt: no window known).
        bool pinned = false;
        std::optional<RunningApplication> window;
        // True once a later dictation began: an unknown window may then be its, so nothing is pasted.
        std::function<bool()> superseded;
        // Not pasted: the caller shows the text instead.
        std::function<void(const QString& text, NotPasted why)> undelivered;
    };

    // Asynchronous, on timers on this thread.
    void insert(const QString& text) { insertFor(text, Target{}); }
    virtual void insertFor(const QString& text, const Target& target);

    bool isBusy() const { return m_active || !m_queue.isEmpty(); }

    // The orderly quit: nothing more is pasted, and a text still waiting for its paste gives the
    // clipboard back to the user's contents, which the desktop's clipboard manager then keeps.
    void restoreBeforeQuit();

    // True while another part of this process holds the keyboard (a hold's grab): keys posted
    // then reach that grab, not the window. The paste waits for it as for held modifiers.
    void setKeyboardInUse(std::function<bool()> inUse) { m_keyboardInUse = std::move(inUse); }

    static bool isTerminalWindowClass(const QString& windowClass);
    // Command maps to Control on Linux.
    static quint64 sendModifiers(SendMethod method);
    static QString sendLabel(SendMethod method);

Q_SIGNALS:
    void busyChanged(bool busy);
    // The backup of the user's clipboard left these types out (an owner too slow to send them):
    // they are gone once the dictated text is written.
    void clipboardPartlyKept(const QStringList& lostTypes);
    // After the clipboard check, whether pasted or given up.
    void insertionFinished();

private:
    // Front window and auto-send are fixed when asked for.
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
        // PRIMARY, like the clipboard, goes only to the target window's program.
        bool selectionServed = false;
        ClipboardService::BackupToken selectionBackup;
        qint64 expectedSelectionChangeCount = 0;
        qint64 pasteAtMs = 0;
        qint64 startedAtMs = 0;
        qint64 fetchesBeforePaste = 0;
        qint64 keysDeadlineMs = 0;
        // The text goes only to the target window's program; that program's fetch is seen.
        bool served = false;
        qint64 keysAtMs = 0;
        // The wait for the keys has said once that another program holds the keyboard.
        bool toldOtherGrab = false;
    };

    void startNext();
    void writeText(const ClipboardService::BackupToken& backup);
    // Why the paste keys cannot go now: keysHeld (held modifiers, our own grab) or keyboardHeld
    // (another program's grab, an open menu); none when they can.
    std::optional<NotPasted> keysBusy();
    // The wait for the keys ended at its deadline: the selections go back and the text is handed back.
    void keysNeverFree(NotPasted why);
    void waitForModifiersThenPaste(qint64 deadlineMs);
    void paste();
    void waitThenPressPaste();
    void pressPaste();
    void later(int ms, std::function<void()> step);
    void pasteBoundPassed();
    void giveUp(NotPasted why);
    void afterPaste();
    void checkAndRestore();
    void restoreClipboardIfOurs(qint64 current, bool timedOut, const QString& elapsed);
    // PRIMARY back to the user's selection where it is still ours; with none before, it is left
    // with no owner, so no program gets the text afterwards.
    bool restoreSelectionIfOurs();
    void writeSelection(const ClipboardService::BackupToken& backup);
    // The served text: done once the target's program fetched it, or another took the clipboard.
    void checkServedAndRestore();
    void sendKey();
    void finishJob();

    ClipboardService& m_clipboard;
    Pasteboard& m_selection;
    KeySynthesizer& m_keys;
    FrontmostApplication& m_frontmost;
    std::function<bool()> m_keyboardInUse;
    QQueue<Request> m_queue;
    bool m_active = false;
    bool m_quitting = false;
    Job m_job;
    quint64 m_jobId = 0;
    QTimer m_pasteBound;
};
