#include "overlay/FloatingResultCardView.h"

#include "overlay/OverlaySymbols.h"
#include "platform/ColorSchemeSetting.h"
#include "strings/L.h"

#include <QApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

namespace {

// The dashboard's colour tokens as the card uses them, following the light or dark appearance.
struct CardColors {
    QColor text1, text2, text3, speech, actions, closeSymbol, statusWarning, background;

    QColor of(FloatingResultCardView::Tint tint) const
    {
        using Tint = FloatingResultCardView::Tint;
        switch (tint) {
        case Tint::text1: return text1;
        case Tint::text2: return text2;
        case Tint::speech: return speech;
        case Tint::actions: return actions;
        case Tint::closeSymbol: return closeSymbol;
        case Tint::statusWarning: return statusWarning;
        }
        return text1;
    }
};

bool darkAppearance(const ColorSchemeSetting& colorScheme)
{
    switch (colorScheme.preference()) {
    case ColorSchemeSetting::Preference::preferDark: return true;
    case ColorSchemeSetting::Preference::preferLight: return false;
    case ColorSchemeSetting::Preference::noPreference: break;
    }
    return QApplication::palette().color(QPalette::Window).lightness() < 128;
}

CardColors cardColors(const ColorSchemeSetting& colorScheme)
{
    const bool dark = darkAppearance(colorScheme);
    CardColors c;
    c.text1 = dark ? QColor(240, 240, 238) : QColor(38, 37, 30);
    c.text2 = dark ? QColor(160, 165, 170) : QColor(137, 136, 131);
    c.text3 = dark ? QColor(110, 115, 120) : QColor(184, 188, 191);
    // The speech row holds the spoken words or the reason a text was not typed: text2 is below
    // 4.5:1 on the see-through card over a white window in dark (4.0:1) and over black in light.
    c.speech = c.text1;
    // Over a black desktop the light card is a mid grey, over a white one the dark card too:
    // text2 stays under 4.5:1 there, text3 under 3:1, so Copy and Close take text1, and the
    // close symbol the first token that stays above 3:1.
    c.actions = c.text1;
    c.closeSymbol = dark ? c.text2 : c.text1;
    c.statusWarning = QColor(217, 119, 6);
    c.statusWarning.setAlphaF(0.85f);
    // The ultra-thin material: mostly see-through over what lies behind the card.
    c.background = dark ? QColor(40, 42, 45, 225) : QColor(250, 250, 248, 225);
    return c;
}

// Design typography: largeTitle 24, title 16 medium, body 13, caption 11.
QFont typography(int size, QFont::Weight weight = QFont::Normal)
{
    return overlaySystemFont(size, weight);
}

QString colorCss(const QColor& c)
{
    return QStringLiteral("color: rgba(%1, %2, %3, %4);").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}

QString toolButtonCss(const QColor& color)
{
    return QStringLiteral("QToolButton { border: none; background: transparent; padding: 0px; %1 }")
        .arg(colorCss(color));
}

QLabel* plainLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(parent);
    // Texts come from the server, the model or the user: never markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    label->setStyleSheet(colorCss(color));
    return label;
}

QToolButton* symbolButton(const QString& symbol, int symbolSize, const QString& text, const QColor& color,
                          QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    const qreal dpr = parent ? parent->devicePixelRatioF() : 1.0;
    const QImage image = OverlaySymbols::render(symbol, QSizeF(symbolSize, symbolSize), color, dpr);
    button->setIcon(QIcon(QPixmap::fromImage(image)));
    button->setIconSize(QSize(symbolSize, symbolSize));
    if (!text.isEmpty()) {
        button->setText(text);
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setFont(typography(11));
    }
    button->setStyleSheet(toolButtonCss(color));
    return button;
}

// A block with its own tinted, rounded background.
class TintedBlock : public QWidget {
public:
    TintedBlock(const QColor& tint, QWidget* parent) : QWidget(parent), m_tint(tint) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 6, 6);
        p.fillPath(path, m_tint);
    }

private:
    QColor m_tint;
};

}  // namespace

FloatingResultCardView::Overhang FloatingResultCardView::overhang(const QLabel* label, int width)
{
    const QString text = label->text();
    if (text.isEmpty())
        return {};
    const QFontMetricsF own(label->font());
    const auto lineOf = [&](const QString& paragraph, bool first) {
        QTextLayout layout(paragraph, label->font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        qreal ascent = own.ascent();
        qreal descent = own.descent();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            ascent = line.ascent();
            descent = line.descent();
            if (first)
                break;
        }
        layout.endLayout();
        return first ? ascent : descent;
    };
    Overhang o;
    o.top = std::max(0, qRound(lineOf(text.section(u'\n', 0, 0), true) - own.ascent()));
    o.bottom = std::max(0, qRound(lineOf(text.section(u'\n', -1), false) - own.descent()));
    return o;
}

QString limitToLines(const QString& text, const QFont& font, int width, int maxLines)
{
    if (maxLines <= 0 || width <= 0)
        return {};
    QString shown;
    const QStringList paragraphs = text.split(QLatin1Char('\n'));
    int lines = 0;
    const QFontMetricsF fm(font);
    for (int i = 0; i < paragraphs.size(); ++i) {
        QTextLayout layout(paragraphs.at(i), font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        QList<QPair<int, int>> spans;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            spans.append({line.textStart(), line.textLength()});
        }
        layout.endLayout();
        if (spans.isEmpty())
            spans.append({0, 0});
        for (int s = 0; s < spans.size(); ++s) {
            const QString part = paragraphs.at(i).mid(spans[s].first, spans[s].second);
            const bool lastAllowed = lines + 1 == maxLines;
            const bool more = s + 1 < spans.size() || i + 1 < paragraphs.size();
            if (lastAllowed && more) {
                const QString cut = fm.elidedText(part.trimmed() + QStringLiteral("…"), Qt::ElideRight, width);
                shown += cut;
                return shown;
            }
            shown += part;
            ++lines;
        }
        if (i + 1 < paragraphs.size())
            shown += QLatin1Char('\n');
    }
    return shown;
}

FloatingResultCardView::FloatingResultCardView(ColorSchemeSetting& colorScheme, const QString& skillIcon,
                                               const QString& skillName, const QString& userSpeechText,
                                               const QString& aiResult, const QString& debugInfo,
                                               std::function<void()> onCopy, std::function<void()> onDismiss,
                                               QWidget* parent)
    : QWidget(parent), m_colorScheme(colorScheme)
{
    const CardColors colors = cardColors(m_colorScheme);
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedWidth(kWidth);
    const int inner = kWidth - 2 * kPadding;

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    // The rows are kSpacing apart as set in the card's own fonts: a text set in a fallback font
    // with a taller line (the CJK font) gives the extra back, so a Chinese card is spaced as an
    // English one.
    column->setSpacing(0);
    std::optional<int> previousBottom;
    const auto spaceBefore = [&](Overhang o) {
        if (previousBottom)
            column->addSpacing(std::max(0, kSpacing - *previousBottom - o.top));
        else
            column->setContentsMargins(kPadding, std::max(0, kPadding - o.top), kPadding, kPadding);
        previousBottom = o.bottom;
    };

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    auto* icon = plainLabel(skillIcon, typography(13), colors.text1, this);
    track(icon, Tint::text1);
    header->addWidget(icon, 0, Qt::AlignVCenter);
    auto* name = plainLabel(skillName, typography(16, QFont::Medium), colors.text1, this);
    track(name, Tint::text1);
    header->addWidget(name, 0, Qt::AlignVCenter);
    header->addStretch(1);
    auto* headerClose = symbolButton(QStringLiteral("xmark.circle.fill"), 16, QString(), colors.closeSymbol, this);
    track(headerClose, Tint::closeSymbol, QStringLiteral("xmark.circle.fill"), 16);
    connect(headerClose, &QToolButton::clicked, this, [onDismiss] {
        if (onDismiss)
            onDismiss();
    });
    m_headerClose = headerClose;
    header->addWidget(headerClose, 0, Qt::AlignVCenter);
    spaceBefore(overhang(name, QWIDGETSIZE_MAX));
    column->addLayout(header);

    if (!userSpeechText.isEmpty()) {
        const QFont font = typography(11);
        m_speech = plainLabel(limitToLines(userSpeechText, font, inner, kSpeechMaxLines), font, colors.speech, this);
        m_speech->setWordWrap(true);
        track(m_speech, Tint::speech);
        spaceBefore(overhang(m_speech, inner));
        column->addWidget(m_speech);
    }

    {
        const QFont font = typography(13);
        m_result = plainLabel(limitToLines(aiResult, font, inner, kResultMaxLines), font, colors.text1, this);
        m_result->setWordWrap(true);
        track(m_result, Tint::text1);
        m_result->setTextInteractionFlags(Qt::TextSelectableByMouse);
        spaceBefore(overhang(m_result, inner));
        column->addWidget(m_result);
    }

    if (!debugInfo.isEmpty()) {
        m_conflict = debugInfo.contains(kNoValueErrorCode);
        QColor tint = m_conflict ? QColor(255, 204, 0) : QColor(255, 149, 0);
        tint.setAlphaF(m_conflict ? 0.1f : 0.08f);
        auto* block = new TintedBlock(tint, this);
        block->setObjectName(QStringLiteral("debugBlock"));
        auto* blockColumn = new QVBoxLayout(block);
        blockColumn->setContentsMargins(8, 8, 8, 8);
        blockColumn->setSpacing(4);
        if (m_conflict) {
            auto* hint = plainLabel(L::FloatingCard::hotkeyConflict(), typography(11), colors.statusWarning, block);
            hint->setObjectName(QStringLiteral("hotkeyConflict"));
            hint->setWordWrap(true);
            track(hint, Tint::statusWarning);
            blockColumn->addWidget(hint);
        } else {
            auto* title = new QHBoxLayout;
            title->setSpacing(4);
            auto* glass = new QLabel(block);
            track(glass, Tint::text2, QStringLiteral("magnifyingglass"), 11);
            title->addWidget(glass);
            auto* debugTitle =
                plainLabel(QStringLiteral("Debug"), typography(12, QFont::DemiBold), colors.text2, block);
            track(debugTitle, Tint::text2);
            title->addWidget(debugTitle);
            title->addStretch(1);
            blockColumn->addLayout(title);
            QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
            mono.setPixelSize(11);
            auto* text =
                plainLabel(limitToLines(debugInfo, mono, inner - 16, kDebugMaxLines), mono, colors.text2, block);
            text->setObjectName(QStringLiteral("debugText"));
            text->setWordWrap(true);
            track(text, Tint::text2);
            blockColumn->addWidget(text);
        }
        m_debugBlock = block;
        spaceBefore({});
        column->addWidget(block);
    }

    auto* actions = new QHBoxLayout;
    actions->setSpacing(12);
    actions->addStretch(1);
    QToolButton* copy = nullptr;
    if (onCopy) {
        copy = symbolButton(QStringLiteral("doc.on.doc"), 11, L::FloatingCard::copy(), colors.actions, this);
        track(copy, Tint::actions, QStringLiteral("doc.on.doc"), 11);
        connect(copy, &QToolButton::clicked, this, onCopy);
    }
    auto* close = symbolButton(QStringLiteral("xmark"), 11, L::Common::close(), colors.actions, this);
    track(close, Tint::actions, QStringLiteral("xmark"), 11);
    connect(close, &QToolButton::clicked, this, [onDismiss] {
        if (onDismiss)
            onDismiss();
    });
    m_copyButton = copy;
    m_closeButton = close;
    if (copy)
        actions->addWidget(copy);
    actions->addWidget(close);
    spaceBefore({});
    column->addLayout(actions);
    applyColors();
    // A card open while the desktop switches its look follows it: the face is painted from the
    // current colours, and the texts and symbols are tinted again here.
    connect(&m_colorScheme, &ColorSchemeSetting::preferenceChanged, this, &FloatingResultCardView::applyColors);
    adjustSize();
}

void FloatingResultCardView::track(QWidget* widget, Tint tint, const QString& symbol, int symbolSize)
{
    m_tinted.append({widget, tint, symbol, symbolSize});
}

void FloatingResultCardView::applyColors()
{
    if (m_applyingColors)
        return;
    m_applyingColors = true;
    const CardColors colors = cardColors(m_colorScheme);
    for (const Tinted& t : std::as_const(m_tinted)) {
        if (!t.widget)
            continue;
        const QColor color = colors.of(t.tint);
        if (auto* button = qobject_cast<QToolButton*>(t.widget)) {
            const QImage image =
                OverlaySymbols::render(t.symbol, QSizeF(t.symbolSize, t.symbolSize), color, devicePixelRatioF());
            button->setIcon(QIcon(QPixmap::fromImage(image)));
            button->setStyleSheet(toolButtonCss(color));
        } else if (auto* label = qobject_cast<QLabel*>(t.widget)) {
            if (t.symbol.isEmpty())
                label->setStyleSheet(colorCss(color));
            else
                label->setPixmap(QPixmap::fromImage(
                    OverlaySymbols::render(t.symbol, QSizeF(t.symbolSize, t.symbolSize), color, devicePixelRatioF())));
        }
    }
    update();
    m_applyingColors = false;
}

void FloatingResultCardView::changeEvent(QEvent* event)
{
    // The look without a desktop preference is the application palette's.
    if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange)
        applyColors();
    QWidget::changeEvent(event);
}

QSize FloatingResultCardView::sizeHint() const
{
    return QSize(kWidth, heightForWidth(kWidth));
}

bool FloatingResultCardView::showsSpeechRow() const
{
    return m_speech != nullptr;
}

bool FloatingResultCardView::showsDebugBlock() const
{
    return m_debugBlock != nullptr;
}

bool FloatingResultCardView::showsHotkeyConflict() const
{
    return m_conflict;
}

QString FloatingResultCardView::shownResult() const
{
    return m_result ? m_result->text() : QString();
}

void FloatingResultCardView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    p.fillPath(path, cardColors(m_colorScheme).background);
}

void FloatingResultCardView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && window()) {
        m_dragging = true;
        m_dragOffset = event->globalPosition().toPoint() - window()->frameGeometry().topLeft();
    }
}

void FloatingResultCardView::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragging && window())
        window()->move(event->globalPosition().toPoint() - m_dragOffset);
}

void FloatingResultCardView::mouseReleaseEvent(QMouseEvent*)
{
    m_dragging = false;
}
