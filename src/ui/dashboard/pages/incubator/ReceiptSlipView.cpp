#include "ReceiptSlipView.h"

#include "PixelStyle.h"

#include "persona/PersonaText.h"
#include "strings/L.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace {
QString rgba(const QColor& c)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF(), 0, 'f', 2);
}

QLabel* greenLabel(const QString& text, QFont::Weight weight, double opacity, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);  // model texts, never markup
    label->setFont(PixelStyle::monoFont(9, weight));
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, PixelStyle::green(opacity));
    label->setPalette(pal);
    return label;
}

// A 1-px line in dim green with 2 px above and below.
QWidget* slipDivider(QWidget* parent)
{
    auto* holder = new QWidget(parent);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 2, 0, 2);
    auto* line = new QWidget(holder);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette pal = line->palette();
    pal.setColor(QPalette::Window, PixelStyle::green(0.25));
    line->setPalette(pal);
    layout->addWidget(line);
    return holder;
}
}  // namespace

// ---------------------------------------------------------------------------------------------
// SlipRow

SlipRow::SlipRow(const QString& mark, const QString& text, QWidget* parent)
    : QAbstractButton(parent), m_mark(mark), m_text(text)
{
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(text);
    setText(text);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int SlipRow::markWidth() const
{
    return QFontMetrics(PixelStyle::monoFont(9, QFont::Bold)).horizontalAdvance(m_mark);
}

QRect SlipRow::textRect(int width) const
{
    const int left = kPadX + markWidth() + kSpacing;
    const QFontMetrics fm(PixelStyle::monoFont(9, QFont::Medium));
    const QRect bounds = fm.boundingRect(QRect(0, 0, std::max(1, width - left - kPadX), 10000),
                                         Qt::TextWordWrap | Qt::AlignLeft, m_text);
    return QRect(left, kPadY, std::max(1, width - left - kPadX), std::max(bounds.height(), fm.height()));
}

int SlipRow::heightForWidth(int width) const
{
    return textRect(width).height() + 2 * kPadY;
}
QSize SlipRow::sizeHint() const
{
    return {200, heightForWidth(200)};
}
QSize SlipRow::minimumSizeHint() const
{
    // One line; the real height comes from heightForWidth at the row's width.
    return {60, QFontMetrics(PixelStyle::monoFont(9, QFont::Medium)).height() + 2 * kPadY};
}

void SlipRow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), PixelStyle::green(underMouse() || hasFocus() ? 0.14 : 0.08));
    const QRect text = textRect(width());
    p.setFont(PixelStyle::monoFont(9, QFont::Bold));
    p.setPen(PixelStyle::green(0.9));
    p.drawText(QRect(kPadX, 0, markWidth(), height()), Qt::AlignLeft | Qt::AlignVCenter, m_mark);
    p.setFont(PixelStyle::monoFont(9, QFont::Medium));
    p.setPen(PixelStyle::green(0.85));
    p.drawText(QRect(text.left(), (height() - text.height()) / 2, text.width(), text.height()),
               Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignVCenter, m_text);
}

// ---------------------------------------------------------------------------------------------
// ReceiptSlipView

ReceiptSlipView::ReceiptSlipView(const LocalCalibrationChallenge& challenge, std::function<void(int)> onSelectOption,
                                 std::function<void(const QString&)> onSubmitCustomAnswer,
                                 std::function<void()> onDismiss, QWidget* parent)
    : QWidget(parent),
      m_onSelectOption(std::move(onSelectOption)),
      m_onSubmit(std::move(onSubmitCustomAnswer)),
      m_onDismiss(std::move(onDismiss))
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(5, 5, 5, 5);  // inside the pixel border
    outer->setSpacing(0);
    auto* scroll = new QScrollArea(this);
    m_scroll = scroll;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    // No child fills its background (the slip paints its black): opaque children of a widget
    // under a graphics effect are left out of the faded picture on screen.
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll);

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(3, 3, 3, 3);  // 8 with the border's 5
    column->setSpacing(8);
    auto* scenario = greenLabel(challenge.scenario, QFont::Normal, 0.85, content);
    scenario->setWordWrap(true);
    column->addWidget(scenario);
    column->addWidget(slipDivider(content));
    for (int i = 0; i < challenge.options.size(); ++i) {
        auto* row = new SlipRow(QStringLiteral("[%1]").arg(optionLetter(i)), challenge.options[i], content);
        connect(row, &QAbstractButton::clicked, this, [this, i] {
            if (m_onSelectOption)
                m_onSelectOption(i);
        });
        m_options << row;
        column->addWidget(row);
    }
    column->addWidget(slipDivider(content));
    m_customRow = new SlipRow(QStringLiteral("[✎]"), L::Incubator::customAnswerButton(), content);
    connect(m_customRow, &QAbstractButton::clicked, this, &ReceiptSlipView::toggleCustomInput);
    column->addWidget(m_customRow);

    m_column = column;
    column->addStretch(1);
    scroll->setWidget(content);
    content->setAutoFillBackground(false);  // setWidget() turned it on
}

void ReceiptSlipView::ensureEditor()
{
    if (m_editor)
        return;
    // Built on first use: styled widgets are the slip's dearest part.
    QWidget* content = m_scroll->widget();
    m_editor = new QWidget(content);
    auto* editor = new QVBoxLayout(m_editor);
    editor->setContentsMargins(6, 0, 6, 0);
    editor->setSpacing(6);
    m_field = new QLineEdit(m_editor);
    m_field->setPlaceholderText(L::Incubator::customAnswerPlaceholder());
    m_field->setAccessibleName(L::Incubator::customAnswerPlaceholder());
    m_field->setFont(PixelStyle::monoFont(9));
    m_field->setStyleSheet(
        QStringLiteral("QLineEdit { color: %1; background: %2; border: 1px solid %3; padding: 4px; }")
            .arg(rgba(PixelStyle::green(0.9)), rgba(PixelStyle::green(0.06)), rgba(PixelStyle::green(0.3))));
    QPalette pal = m_field->palette();
    pal.setColor(QPalette::PlaceholderText, PixelStyle::green(0.4));
    m_field->setPalette(pal);
    connect(m_field, &QLineEdit::textChanged, this, &ReceiptSlipView::updateSubmit);
    editor->addWidget(m_field);
    auto* submitRow = new QHBoxLayout;
    submitRow->addStretch(1);
    m_submit = new QPushButton(L::Incubator::customAnswerSubmit(), m_editor);
    m_submit->setFont(PixelStyle::monoFont(9, QFont::Bold));
    m_submit->setCursor(Qt::PointingHandCursor);
    m_submit->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; background: %2; border: 1px solid %3; padding: 3px 8px; }"
                       "QPushButton:disabled { color: %4; background: %5; border: 1px solid %6; }")
            .arg(rgba(PixelStyle::green(0.9)), rgba(PixelStyle::green(0.12)), rgba(PixelStyle::green(0.4)),
                 rgba(PixelStyle::green(0.3)), rgba(PixelStyle::green(0.04)), rgba(PixelStyle::green(0.15))));
    connect(m_submit, &QPushButton::clicked, this, &ReceiptSlipView::submit);
    submitRow->addWidget(m_submit);
    editor->addLayout(submitRow);
    m_column->insertWidget(m_column->indexOf(m_customRow) + 1, m_editor);
    m_editor->hide();
    updateSubmit();
}

QString ReceiptSlipView::trimmedAnswer(const QString& text)
{
    return PersonaText::trimmed(text);
}

void ReceiptSlipView::toggleCustomInput()
{
    ensureEditor();
    m_showCustomInput = !m_showCustomInput;
    // From wherever a running fade has got to; the typed text stays.
    double from = m_showCustomInput ? 0.0 : 1.0;
    if (m_editorFade) {
        if (auto* running = qobject_cast<QGraphicsOpacityEffect*>(m_editor->graphicsEffect()))
            from = running->opacity();
        m_editorFade->stop();
        delete m_editorFade;
    }
    auto* effect = new QGraphicsOpacityEffect(m_editor);
    effect->setOpacity(from);
    m_editor->setGraphicsEffect(effect);
    m_editor->show();
    m_editorFade = new QPropertyAnimation(effect, "opacity", m_editor);
    m_editorFade->setDuration(editorFadeMs);
    m_editorFade->setStartValue(from);
    m_editorFade->setEndValue(m_showCustomInput ? 1.0 : 0.0);
    m_editorFade->setEasingCurve(QEasingCurve::InOutQuad);
    const bool showing = m_showCustomInput;
    connect(m_editorFade, &QPropertyAnimation::finished, m_editor, [this, showing] {
        m_editor->setGraphicsEffect(nullptr);
        if (!showing)
            m_editor->hide();
        m_editorFade->deleteLater();
        m_editorFade = nullptr;
    });
    m_editorFade->start();
    if (!showing)
        return;
    m_field->setFocus();
    QTimer::singleShot(0, this, [this] { m_scroll->ensureWidgetVisible(m_submit); });
}

void ReceiptSlipView::updateSubmit()
{
    m_submit->setEnabled(!trimmedAnswer(m_field->text()).isEmpty());
}

void ReceiptSlipView::submit()
{
    const QString answer = trimmedAnswer(m_field->text());
    if (!answer.isEmpty() && m_onSubmit)
        m_onSubmit(answer);
}

void ReceiptSlipView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    PixelStyle::drawPixelBorder(p, rect());
}
