#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

class DSButton;
class QLineEdit;
class QPainterPath;

// The field keeps exactly one emoji; Save shows only while it holds one, and closing the popover
// any other way changes nothing.
class EmojiPickerPopover : public QWidget {
    Q_OBJECT
public:
    explicit EmojiPickerPopover(QWidget* parent = nullptr);

    // The window also holds the arrow and, where a compositor blends it, the shadow.
    QRect bodyRect() const;
    // In window coordinates; the left edge means the popover sits on the anchor's trailing side,
    // the top edge that it hangs below it. The tip is along that edge: x for top and bottom, y
    // for left.
    Qt::Edge arrowEdge() const { return m_arrowEdge; }
    int arrowTipX() const { return m_arrowX; }
    // Global coordinates. Beside the anchor where its window has room, else below it, or above
    // when the screen has no room below; inside the anchor's window where it fits, inside the
    // screen always.
    void placeBeside(const QRect& anchor, const QRect& window, const QRect& screen);

    QLineEdit* field() const { return m_field; }
    DSButton* saveButton() const { return m_save; }
    QWidget* palette() const { return m_palette; }
    // "" when there is none. An emoji is a character whose first code point has the Unicode Emoji
    // property and is above U+238C, or that has more than one code point (keycaps, flags, skin
    // tones, joiner sequences).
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
    // The frame's path, `inset` inside the body's pixel edges (0.5: the stroke's middle).
    QPainterPath outline(qreal inset = 0.5) const;
    bool m_translucent = false;
    Qt::Edge m_arrowEdge = Qt::TopEdge;
    int m_arrowX = 0;
    QLineEdit* m_field = nullptr;
    DSButton* m_save = nullptr;
    QWidget* m_palette = nullptr;
};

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
