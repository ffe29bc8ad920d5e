#pragma once

#include "platform/FrontmostApplication.h"
#include "platform/KeySynthesizer.h"
#include "settings/SettingsTypes.h"
#include "voiceinput/ClipboardService.h"

#include <QObject>
#include <QQueue>
#include <QString>

#include <optional>

// Types one finished text into the focused application: the text goes on the clipboard (the
// user's contents backed up), the paste chord is posted 1.0 s later once the user has let go of
// every modifier, the clipboard is checked 0.5 s after the paste and the backup put back only if
// nobody wrote to it meanwhile, and for applications on the auto-send list the send key follows
// 0.2 s after the paste.
//
// Insertions run one at a time: a text inserted while another is under way waits until the
// earlier one has finished its whole sequence, so every backup is of the user's own clipboard.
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

    TextInsertionService(ClipboardService& clipboard, KeySynthesizer& keys,
                         FrontmostApplication& frontmost, QObject* parent = nullptr);
    ~TextInsertionService() override;

    ClipboardService& clipboardService() const { return m_clipboard; }

    // Returns at once; the work follows in timed steps on this thread. Empty text does nothing.
    virtual void insert(const QString& text);

    bool isBusy() const { return m_active || !m_queue.isEmpty(); }

    // Terminal emulators paste with Control+Shift+V; told by their window class.
    static bool isTerminalWindowClass(const QString& windowClass);
    // The platform chord for paste in a window of this class (modifier flags, key code V).
    static quint64 pasteModifiers(const QString& windowClass);
    // The modifier flags that go with Return for a send method (Linux: Command is Control).
    static quint64 sendModifiers(SendMethod method);
    static QString sendLabel(SendMethod method);

Q_SIGNALS:
    void busyChanged(bool busy);
    // One insertion has finished its sequence (pasted or given up, clipboard checked).
    void insertionFinished();

private:
    struct Job {
        QString text;
        bool autoSend = false;
        SendMethod method = SendMethod::enter;
        ClipboardService::BackupToken backup;
        qint64 expectedChangeCount = 0;
        std::optional<RunningApplication> pasteTarget;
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
    QQueue<QString> m_queue;
    bool m_active = false;
    Job m_job;
};
