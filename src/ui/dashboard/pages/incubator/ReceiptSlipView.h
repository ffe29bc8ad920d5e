#pragma once

#include "persona/CalibrationRecordStore.h"

#include <QAbstractButton>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QPropertyAnimation;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

// One row of the slip: a bold mark ("[A]", "[✎]") and its text, the whole row a button.
class SlipRow : public QAbstractButton {
    Q_OBJECT
public:
    SlipRow(const QString& mark, const QString& text, QWidget* parent = nullptr);
    QString rowText() const { return m_text; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    static constexpr int kPadX = 6, kPadY = 4, kSpacing = 4;
    int markWidth() const;
    QRect textRect(int width) const;
    QString m_mark;
    QString m_text;
};

// The calibration question as a printed slip in the screen's green-on-black style: the scenario,
// the lettered options and an answer of one's own. It only reports what was chosen.
class ReceiptSlipView : public QWidget {
    Q_OBJECT
public:
    static constexpr int editorFadeMs = 200;

    ReceiptSlipView(const LocalCalibrationChallenge& challenge, std::function<void(int)> onSelectOption,
                    std::function<void(const QString&)> onSubmitCustomAnswer, std::function<void()> onDismiss,
                    QWidget* parent = nullptr);

    // "A", "B", ... for positions 0, 1, ...
    static QString optionLetter(int position) { return QString(QChar(65 + position)); }
    // The typed answer without white space and line breaks at its ends.
    static QString trimmedAnswer(const QString& text);

    QList<SlipRow*> optionRows() const { return m_options; }
    SlipRow* customAnswerRow() const { return m_customRow; }
    // The answer editor is built the first time the custom-answer row is tapped (null before).
    QLineEdit* customAnswerField() const { return m_field; }
    QPushButton* submitButton() const { return m_submit; }
    bool isCustomInputShown() const { return m_showCustomInput; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void ensureEditor();
    void toggleCustomInput();
    void updateSubmit();
    void submit();

    std::function<void(int)> m_onSelectOption;
    std::function<void(const QString&)> m_onSubmit;
    std::function<void()> m_onDismiss;  // kept; the slip offers no control that calls it
    QList<SlipRow*> m_options;
    SlipRow* m_customRow = nullptr;
    QScrollArea* m_scroll = nullptr;
    QVBoxLayout* m_column = nullptr;
    QWidget* m_editor = nullptr;
    QLineEdit* m_field = nullptr;
    QPushButton* m_submit = nullptr;
    bool m_showCustomInput = false;
    QPropertyAnimation* m_editorFade = nullptr;
};
