#include "EmojiPicker.h"

#include "DS.h"
#include "SharedViews.h"
#include "platform/CompositorMonitor.h"
#include "strings/L.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScreen>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>

#include <algorithm>

#include <unicode/uchar.h>

namespace {
// The popover's frame: corner radius, the arrow's size, the soft shadow around it (only where a
// compositor blends it; without one the window is cut to the frame), and the gap to the anchor.
constexpr int kCornerRadius = 10;
constexpr int kArrowHeight = 8;
constexpr int kArrowHalfWidth = 9;
constexpr int kShadow = 12;
constexpr int kContentPadding = 12;

// The lowest code point that counts as an emoji on its own.
constexpr char32_t kLowestSingleEmoji = 0x238D;

// The character palette of this desktop: there is no system one to bring up, so the popover
// carries a small grid of common emoji that type into its field.
const char* const kPaletteEmoji[] = {
    "😀", "😂", "🥰", "😎", "🤔", "😴", "🥳",   "😭", "👍", "👏", "🙏", "💪", "✨", "🔥", "💡",    "🎯",    "🚀", "📝",
    "📌", "📚", "💬",    "🌍", "🎨",    "🎵", "❤️", "⭐", "✅", "⚡", "☕", "🍀", "🐱", "🐶", "🤖", "🧠", "🔍", "🗂️",
};
}  // namespace

// ---- EmojiPickerPopover

EmojiPickerPopover::EmojiPickerPopover(QWidget* parent) : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("EmojiPickerPopover"));
    setAttribute(Qt::WA_DeleteOnClose);
    DS::useSheetPalette(this);
    m_translucent = CompositorMonitor::shared().isCompositing();
    if (m_translucent)
        setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
    auto* v = new QVBoxLayout(this);
    v->setSpacing(12);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    m_field = DS::plainField(QStringLiteral("emojiField"), L::Skill::emojiInputHint(), DS::systemFont(24), this);
    m_field->setFixedHeight(40);
    // The hint as secondary text, as the sheets' field hints are.
    DS::onAppearanceChange(m_field, [field = m_field]() {
        QPalette p = field->palette();
        p.setColor(QPalette::PlaceholderText, DS::Colors::text2());
        field->setPalette(p);
    });
    row->addWidget(m_field, 1);
    auto* paletteButton = new DSButton(QString(), DSButton::Style::pill, this);
    paletteButton->setSymbol(QStringLiteral("face.smiling"), 16, DS::Color::text2);
    paletteButton->setPadding(8, 8);
    paletteButton->setToolTip(L::Skill::openEmojiPanel());
    row->addWidget(paletteButton);
    v->addLayout(row);

    m_palette = new QWidget(this);
    m_palette->setObjectName(QStringLiteral("emojiPalette"));
    auto* grid = new QGridLayout(m_palette);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(2);
    int i = 0;
    for (const char* e : kPaletteEmoji) {
        const QString emoji = QString::fromUtf8(e);
        auto* b = new DSButton(emoji, DSButton::Style::text, m_palette);
        b->setFont(DS::systemFont(18));
        b->setPadding(3, 2);
        connect(b, &QAbstractButton::clicked, this, [this, emoji]() { m_field->insert(emoji); });
        grid->addWidget(b, i / 9, i % 9);
        ++i;
    }
    m_palette->hide();
    v->addWidget(m_palette);
    connect(paletteButton, &QAbstractButton::clicked, this, [this]() {
        m_palette->setVisible(!m_palette->isVisible());
        relayout();
        m_field->setFocus();
    });

    m_save = new DSButton(L::Common::save(), DSButton::Style::primary, this);
    m_save->setFixedHeightHint(QFontMetrics(DS::Typography::body()).height() + 16);
    m_save->hide();
    connect(m_save, &QAbstractButton::clicked, this, [this]() {
        const QString emoji = m_field->text();
        Q_EMIT saved(emoji);
        close();
    });
    v->addWidget(m_save);
    connect(m_field, &QLineEdit::textChanged, this, &EmojiPickerPopover::filter);
    applyMargins();
    DS::onAppearanceChange(this, [this]() { update(); });
}

void EmojiPickerPopover::applyMargins()
{
    const int shadow = m_translucent ? kShadow : 0;
    const int top = shadow + kContentPadding + (m_arrowEdge == Qt::TopEdge ? kArrowHeight : 0);
    const int bottom = shadow + kContentPadding + (m_arrowEdge == Qt::BottomEdge ? kArrowHeight : 0);
    const int left = shadow + kContentPadding + (m_arrowEdge == Qt::LeftEdge ? kArrowHeight : 0);
    layout()->setContentsMargins(left, top, shadow + kContentPadding, bottom);
    // At least 200 wide, the body's own width.
    setMinimumWidth(200 + 2 * shadow + (m_arrowEdge == Qt::LeftEdge ? kArrowHeight : 0));
}

QRect EmojiPickerPopover::bodyRect() const
{
    const int shadow = m_translucent ? kShadow : 0;
    QRect r = rect().adjusted(shadow, shadow, -shadow, -shadow);
    if (m_arrowEdge == Qt::TopEdge)
        r.setTop(r.top() + kArrowHeight);
    else if (m_arrowEdge == Qt::LeftEdge)
        r.setLeft(r.left() + kArrowHeight);
    else
        r.setBottom(r.bottom() - kArrowHeight);
    return r;
}

QPainterPath EmojiPickerPopover::outline(qreal inset) const
{
    const QRectF body = QRectF(bodyRect()).adjusted(inset, inset, -inset, -inset);
    QPainterPath path;
    path.addRoundedRect(body, kCornerRadius, kCornerRadius);
    QPainterPath arrow;
    if (m_arrowEdge == Qt::LeftEdge) {
        const qreal tipY = qBound(body.top() + kCornerRadius + kArrowHalfWidth, qreal(m_arrowX) + 0.5,
                                  body.bottom() - kCornerRadius - kArrowHalfWidth);
        arrow.moveTo(body.left() + 1, tipY - kArrowHalfWidth);
        arrow.lineTo(body.left() - kArrowHeight, tipY);
        arrow.lineTo(body.left() + 1, tipY + kArrowHalfWidth);
        arrow.closeSubpath();
        return path.united(arrow);
    }
    const qreal tip = qBound(body.left() + kCornerRadius + kArrowHalfWidth, qreal(m_arrowX) + 0.5,
                             body.right() - kCornerRadius - kArrowHalfWidth);
    if (m_arrowEdge == Qt::TopEdge) {
        arrow.moveTo(tip - kArrowHalfWidth, body.top() + 1);
        arrow.lineTo(tip, body.top() - kArrowHeight);
        arrow.lineTo(tip + kArrowHalfWidth, body.top() + 1);
    } else {
        arrow.moveTo(tip - kArrowHalfWidth, body.bottom() - 1);
        arrow.lineTo(tip, body.bottom() + kArrowHeight);
        arrow.lineTo(tip + kArrowHalfWidth, body.bottom() - 1);
    }
    arrow.closeSubpath();
    return path.united(arrow);
}

void EmojiPickerPopover::relayout()
{
    // A grown popover (the Save button, the palette) stays attached to its anchor.
    if (m_anchor.isValid())
        placeBeside(m_anchor, m_window, m_screen);
    else
        adjustSize();
}

void EmojiPickerPopover::placeBeside(const QRect& anchor, const QRect& window, const QRect& screen)
{
    m_anchor = anchor;
    m_window = window;
    m_screen = screen;
    const int shadow = m_translucent ? kShadow : 0;
    // Beside the anchor, on its trailing side, where the anchor's window has room: below it the
    // popover would cover the first field and its label (the sheets put them right under the
    // emoji button).
    m_arrowEdge = Qt::LeftEdge;
    applyMargins();
    adjustSize();
    if (anchor.right() + 1 + this->width() - shadow <= std::min(window.right(), screen.right()) + 1) {
        const int x = anchor.right() + 1 - shadow;
        const int y = qBound(screen.top() - shadow, anchor.top() - shadow, screen.bottom() + 1 + shadow - height());
        move(x, y);
        m_arrowX = anchor.center().y() - y;
        update();
        return;
    }
    m_arrowEdge = Qt::TopEdge;
    applyMargins();
    adjustSize();
    const QSize size = this->size();
    // Below the anchor when the screen has room there, else above it.
    const bool below = anchor.bottom() + size.height() - shadow <= screen.bottom() ||
                       anchor.top() - size.height() + shadow < screen.top();
    m_arrowEdge = below ? Qt::TopEdge : Qt::BottomEdge;
    applyMargins();
    adjustSize();
    const QSize s = this->size();
    // Centred on the anchor, then moved inside the anchor's window (where the body fits in it)
    // and inside the screen.
    int x = anchor.center().x() - s.width() / 2;
    const int bodyWidth = s.width() - 2 * shadow;
    if (bodyWidth <= window.width())
        x = qBound(window.left() - shadow, x, window.right() + 1 + shadow - s.width());
    x = qBound(screen.left() - shadow, x, screen.right() + 1 + shadow - s.width());
    const int y = below ? anchor.bottom() + 1 - shadow : anchor.top() - s.height() + shadow;
    move(x, y);
    m_arrowX = anchor.center().x() - x;
    update();
}

void EmojiPickerPopover::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    // Without a compositor the window is cut to its frame: no black corners or shadow band. The
    // cut follows the outline's outer side, not the stroke's middle: a region keeps the pixels
    // whose centres it holds, and one through the stroke's middle lost the top and left edges.
    if (!m_translucent)
        setMask(QRegion(outline(0.0).toFillPolygon().toPolygon()));
}

void EmojiPickerPopover::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = outline();
    if (m_translucent) {
        // A soft shadow: the outline's rings, fainter outward, a little lower than the body.
        p.setPen(Qt::NoPen);
        for (int i = kShadow; i > 0; --i) {
            QColor c(0, 0, 0, int(36.0 * (kShadow - i + 1) / kShadow / kShadow * 2));
            p.setBrush(c);
            const QRectF ring = QRectF(bodyRect()).adjusted(-i, -i + 3, i, i + 3);
            p.drawRoundedRect(ring, kCornerRadius + i, kCornerRadius + i);
        }
    }
    p.fillPath(shape, DS::Colors::bg1());
    // The sheet under it has the same fill: the edge alone sets the popover apart, so it takes
    // the first token at 3:1 on bg1 (border is 1.5:1).
    p.setPen(QPen(DS::isDark() ? DS::Colors::text3() : DS::Colors::text2(), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shape);
}

QString EmojiPickerPopover::firstEmoji(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = finder.toNextBoundary();
        if (end < 0)
            end = text.size();
        const QString character = text.mid(start, end - start);
        const QList<uint> scalars = character.toUcs4();
        if (!scalars.isEmpty() && u_hasBinaryProperty(UChar32(scalars.first()), UCHAR_EMOJI) &&
            (scalars.first() >= kLowestSingleEmoji || scalars.size() > 1))
            return character;
        start = end;
    }
    return {};
}

void EmojiPickerPopover::filter(const QString& text)
{
    const QString kept = firstEmoji(text);
    if (!kept.isEmpty() && kept != text)
        m_field->setText(kept);  // runs the filter again, which keeps it as it is
    else if (kept.isEmpty() && !text.isEmpty())
        m_field->clear();
    m_save->setVisible(!m_field->text().isEmpty());
    relayout();
}

// ---- EmojiPickerButton

EmojiPickerButton::EmojiPickerButton(const QString& selectedEmoji, int size, QWidget* parent)
    : QAbstractButton(parent), m_emoji(selectedEmoji), m_size(size)
{
    setFixedSize(size, size);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setText(selectedEmoji);
    setToolTip(L::Skill::openEmojiPanel());
    setAccessibleName(selectedEmoji.isEmpty() ? L::Skill::openEmojiPanel() : selectedEmoji);
    connect(this, &QAbstractButton::clicked, this, [this]() {
        if (isPickerShown())
            m_popover->close();
        else
            openPicker();
    });
    DS::onAppearanceChange(this, [this]() { update(); });
}

void EmojiPickerButton::setSelectedEmoji(const QString& emoji)
{
    if (m_emoji == emoji)
        return;
    m_emoji = emoji;
    setText(emoji);
    setAccessibleName(emoji.isEmpty() ? L::Skill::openEmojiPanel() : emoji);
    update();
    Q_EMIT selectedEmojiChanged(emoji);
}

bool EmojiPickerButton::isPickerShown() const
{
    return m_popover && m_popover->isVisible();
}

void EmojiPickerButton::openPicker()
{
    // Every opening starts empty, without the current emoji.
    auto* popover = new EmojiPickerPopover(this);
    connect(popover, &EmojiPickerPopover::saved, this, &EmojiPickerButton::setSelectedEmoji);
    m_popover = popover;
    const QRect anchor(mapToGlobal(QPoint(0, 0)), size());
    const QRect frame = window()->frameGeometry();
    const QScreen* screen = this->screen();
    popover->placeBeside(anchor, frame, screen ? screen->availableGeometry() : frame);
    popover->show();
    popover->field()->setFocus();
}

void EmojiPickerButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(r, 6, 6);
    p.fillPath(path, DS::Colors::highlight());
    p.setPen(QPen(hasFocus() ? DS::Colors::text2() : DS::Colors::border(), 1));
    p.drawPath(path);
    p.setFont(DS::systemFont(qMax(1, int(m_size * 0.6))));
    p.setPen(DS::Colors::text1());
    p.drawText(rect(), Qt::AlignCenter, m_emoji);
}
