#include "EmojiPicker.h"

#include "DS.h"
#include "SharedViews.h"
#include "strings/L.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>

#include <unicode/uchar.h>

namespace {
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

EmojiPickerPopover::EmojiPickerPopover(QWidget* parent) : QWidget(parent, Qt::Popup)
{
    setObjectName(QStringLiteral("EmojiPickerPopover"));
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumWidth(200);
    DS::useSheetPalette(this);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(12, 12, 12, 12);
    v->setSpacing(12);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    m_field = DS::plainField(QStringLiteral("emojiField"), L::Skill::emojiInputHint(), DS::systemFont(24), this);
    m_field->setFixedHeight(40);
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
        adjustSize();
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
    adjustSize();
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
    popover->adjustSize();
    const QPoint below = mapToGlobal(QPoint(width() / 2, height()));
    popover->move(below.x() - popover->width() / 2, below.y() + 4);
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
