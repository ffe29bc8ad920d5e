#pragma once

#include <QString>
#include <QWidget>

#include <functional>

// The field in which the user sets the dictation hotkey by pressing it: a click (or keyboard
// focus) starts recording ("..." and a text1 border); the next key press ends it with that key
// and its modifiers (shift, control, option, command), or a lone modifier key ends it as a
// modifier-only hotkey (modifiers 0, its own key code; Caps Lock never counts). Key codes come
// from the shared table in platform/KeyCodes. Any key is recorded, Escape included. The field
// shows the hotkey by the names on a PC keyboard (strings/KeyNames); recorded() hands the host
// the display text the settings keep (formatHotkey).
//
// While recording, the global hotkey is suppressed through the handler the composition root
// sets; recording and suppression end as soon as the field loses the focus, also when its window
// merely stops being active. Stores nothing: the host saves what recorded() hands it.
//
//   auto* recorder = new HotkeyRecorderView(settings.hotkeyModifiers(), settings.hotkeyKeyCode());
//   connect(recorder, &HotkeyRecorderView::recorded, [](quint64 mods, quint16 key, QString text) {...});
class HotkeyRecorderView : public QWidget {
    Q_OBJECT
public:
    HotkeyRecorderView(quint64 modifiers, quint16 keyCode, QWidget* parent = nullptr);
    ~HotkeyRecorderView() override;

    bool isRecording() const { return m_recording; }
    quint64 modifiers() const { return m_modifiers; }
    quint16 keyCode() const { return m_keyCode; }
    // What the field shows: "..." while recording, else the hotkey's name ("Alt+Space").
    QString shownText() const;

    // The display text the settings keep for a hotkey: ⌃ ⌥ ⇧ ⌘ fn (those present, in that
    // order) and the key name, joined by single spaces. Stored, never shown.
    static QString formatHotkey(quint64 modifiers, quint16 keyCode);
    // What a screen reader hears: "Hotkey: " and the hotkey, or the recording prompt while one
    // runs. Its role is a button: pressing it starts a recording.
    static QString accessibleNameFor(const QString& display, bool recording);
    // Called with true when recording starts and false when it ends (the composition root
    // points it at the hotkey manager's suppression). Without one nothing is suppressed.
    static void setSuppressionHandler(std::function<void(bool)> handler);
    static bool isSuppressing();

    QSize sizeHint() const override { return QSize(120, 48); }

public Q_SLOTS:
    void setHotkey(quint64 modifiers, quint16 keyCode);
    // What a click (or a screen reader's press) does: takes the focus, which starts a recording.
    void beginRecording();

Q_SIGNALS:
    // After the field has taken the new hotkey and recording has ended; `display` is the text to
    // store (formatHotkey).
    void recorded(quint64 modifiers, quint16 keyCode, const QString& display);
    void isRecordingChanged(bool recording);

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void focusInEvent(QFocusEvent*) override;
    void focusOutEvent(QFocusEvent*) override;

private:
    void handleKey(QKeyEvent* e);
    void deliver(quint64 modifiers, quint16 keyCode, quint16 shownKeyCode);
    void setRecording(bool recording);
    void refreshAccessibleName();

    quint64 m_modifiers = 0;
    quint16 m_keyCode = 0;
    bool m_recording = false;
    bool m_suppressing = false;
};
