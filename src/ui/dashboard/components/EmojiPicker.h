#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

class DSButton;
class QLineEdit;
class QPainterPath;

// The small popover of the emoji button: a field that keeps exactly one emoji (typed, pasted
// or picked from the character palette) and Save, shown only while the field holds one. Closing
// it any other way changes nothing.
class EmojiPickerPopover : public QWidget {
    Q_OBJECT
public:
    explicit EmojiPickerPopover(QWidget* parent = nullptr);

    // The popover's body (its rounded frame) inside the window, which also holds the arrow and,
    // where a compositor blends it, the shadow.
    QRect bodyRect() const;
    // Which edge of the body carries the arrow (top: the popover hangs below its anchor) and
    // where along it the arrow's tip is, in window coordinates.
    Qt::Edge arrowEdge() const { return m_arrowEdge; }
    int arrowTipX() const { return m_arrowX; }
    // Places the popover beside `anchor` (global coordinates): below it with the arrow pointing
    // up at its middle, or above it when the screen has no room below; kept inside the anchor's
    // window where it fits there, and inside the screen always.
    void placeBeside(const QRect& anchor, const QRect& window, const QRect& screen);

    QLineEdit* field() const { return m_field; }
    DSButton* saveButton() const { return m_save; }
    QWidget* palette() const { return m_palette; }
    // The first emoji of `text` (a whole user-perceived character), or "" when there is none. An
    // emoji is a character whose first code point has the Unicode Emoji property and is above
    // U+238C, or that consists of more than one code point (keycaps, flags, skin tones, joiner
    // sequences, presentation selectors).
    static QString firstEmoji(const QString& text);

Q_SIGNALS:
    void saved(const QString& emoji);

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void filter(const QString& text);
    void applyMargins();
    void relayout();
    QRect m_anchor;
    QRect m_window;
    QRect m_screen;
    QPainterPath outline() const;
    bool m_translucent = false;
    Qt::Edge m_arrowEdge = Qt::TopEdge;
    int m_arrowX = 0;
    QLineEdit* m_field = nullptr;
    DSButton* m_save = nullptr;
    QWidget* m_palette = nullptr;
};

// The square button that shows a skill's emoji and opens the popover below itself:
//
//   auto* emoji = new EmojiPickerButton(skill.icon, 44);
//   connect(emoji, &EmojiPickerButton::selectedEmojiChanged, sheet, [](const QString& e) {...});
class EmojiPickerButton : public QAbstractButton {
    Q_OBJECT
public:
    EmojiPickerButton(const QString& selectedEmoji, int size, QWidget* parent = nullptr);

    QString selectedEmoji() const { return m_emoji; }
    void setSelectedEmoji(const QString& emoji);
    EmojiPickerPopover* popover() const { return m_popover; }
    bool isPickerShown() const;
    QSize sizeHint() const override { return QSize(m_size, m_size); }

Q_SIGNALS:
    void selectedEmojiChanged(const QString& emoji);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void openPicker();
    QString m_emoji;
    int m_size;
    QPointer<EmojiPickerPopover> m_popover;
};
