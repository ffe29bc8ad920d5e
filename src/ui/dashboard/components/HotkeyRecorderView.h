#pragma once

#include <QString>
#include <QWidget>

#include <functional>

// Sets the dictation hotkey by pressing it. A lone modifier key makes a modifier-only hotkey
// (modifiers 0, its own key code); Caps Lock never counts. Escape is refused with a word why: it
// cancels a dictation, so as the hotkey it would end every dictation it starts.
// While recording, the global hotkey is suppressed, so the press does not start a dictation;
// recording ends as soon as the field loses the focus, also when its window merely stops being
// active. Stores nothing: the host saves what recorded() hands it.
class HotkeyRecorderView : public QWidget {
    Q_OBJECT
public:
    HotkeyRecorderView(quint64 modifiers, quint16 keyCode, QWidget* parent = nullptr);
    ~HotkeyRecorderView() override;

    bool isRecording() const { return m_recording; }
    quint64 modifiers() const { return m_modifiers; }
    quint16 keyCode() const { return m_keyCode; }
    // "..." while recording.
    QString shownText() const;
    // Why the last key was refused while this recording goes on; empty otherwise.
    QString refusalText() const { return m_refusal; }

    // ⌃ ⌥ ⇧ ⌘ fn (those present, in that order) and the key name, space-separated: stored, never shown.
    static QString formatHotkey(quint64 modifiers, quint16 keyCode);
    static QString accessibleNameFor(const QString& display, bool recording);
    // Without a handler nothing is suppressed.
    static void setSuppressionHandler(std::function<void(bool)> handler);
    static bool isSuppressing();

    QSize sizeHint() const override { return QSize(120, 48); }

public Q_SLOTS:
    void setHotkey(quint64 modifiers, quint16 keyCode);
    // Takes the focus, which starts a recording.
    void beginRecording();

Q_SIGNALS:
    // `display` is the text to store (formatHotkey).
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
    void refuse(const QString& reason);

    quint64 m_modifiers = 0;
    quint16 m_keyCode = 0;
    bool m_recording = false;
    bool m_suppressing = false;
    QString m_refusal;
};
