#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

class ColorSchemeSetting;
class QLabel;

// Every text is shown as plain text, never interpreted as markup. The background can be dragged
// to move the card's window.
class FloatingResultCardView : public QWidget {
    Q_OBJECT
public:
    // The colour a text or symbol takes from the card's colours of the current look.
    enum class Tint { text1, text2, speech, actions, closeSymbol, statusWarning };
    static constexpr int kWidth = 300;
    static constexpr int kPadding = 16;
    static constexpr int kSpacing = 12;
    static constexpr int kCornerRadius = 12;
    static constexpr int kSpeechMaxLines = 2;
    static constexpr int kResultMaxLines = 6;
    static constexpr int kDebugMaxLines = 10;
    // The focus detection reports this when it cannot read the focused element: the modifier key
    // most likely clashes with a system shortcut.
    static inline const QString kNoValueErrorCode = QStringLiteral("-25212");

    // colorScheme outlives this. Without onCopy the card has no Copy button.
    FloatingResultCardView(ColorSchemeSetting& colorScheme, const QString& skillIcon, const QString& skillName,
                           const QString& userSpeechText, const QString& aiResult, const QString& debugInfo,
                           std::function<void()> onCopy, std::function<void()> onDismiss, QWidget* parent = nullptr);

    bool showsSpeechRow() const;
    bool showsDebugBlock() const;
    bool showsHotkeyConflict() const;
    // Cut at 6 lines.
    QString shownResult() const;
    QWidget* debugBlock() const { return m_debugBlock; }
    QWidget* copyButton() const { return m_copyButton; }
    QWidget* closeButton() const { return m_closeButton; }
    QWidget* headerCloseButton() const { return m_headerClose; }
    QSize sizeHint() const override;
    QLabel* speechLabel() const { return m_speech; }
    QLabel* resultLabel() const { return m_result; }

    // What a fallback font with a taller line adds above the first line and below the last.
    struct Overhang {
        int top = 0;
        int bottom = 0;
    };
    static Overhang overhang(const QLabel* label, int width);

protected:
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    struct Tinted {
        QPointer<QWidget> widget;
        Tint tint = Tint::text1;
        QString symbol;  // drawn in the tint, for a symbol button or label
        int symbolSize = 0;
    };
    void track(QWidget* widget, Tint tint, const QString& symbol = QString(), int symbolSize = 0);
    // Tints every text and symbol in the colours of the current look and repaints the face.
    void applyColors();

    ColorSchemeSetting& m_colorScheme;
    QList<Tinted> m_tinted;
    bool m_applyingColors = false;
    QLabel* m_speech = nullptr;
    QLabel* m_result = nullptr;
    QWidget* m_debugBlock = nullptr;
    bool m_conflict = false;
    QWidget* m_copyButton = nullptr;
    QWidget* m_closeButton = nullptr;
    QWidget* m_headerClose = nullptr;
    QPoint m_dragOffset;
    bool m_dragging = false;
};

// Ends the last kept line with an ellipsis when anything was cut.
QString limitToLines(const QString& text, const QFont& font, int width, int maxLines);
