#include "ClampedLabel.h"

#include <QEvent>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

namespace {
constexpr QChar kEllipsis(0x2026);

// Hard line breaks as the layout's own separator, so a paragraph break ends a line.
QString layoutText(QString text)
{
    text.replace(QStringLiteral("\r\n"), QString(QChar::LineSeparator));
    text.replace(u'\n', QChar::LineSeparator);
    text.replace(u'\r', QChar::LineSeparator);
    return text;
}

// One line laid out on its own: its height with the fonts its characters really use.
qreal lineHeight(const QString& line, const QFont& font)
{
    QTextLayout layout(line, font);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine l = layout.createLine();
    qreal h = 0;
    if (l.isValid()) {
        l.setLineWidth(1e6);
        h = l.ascent() + l.descent();
    }
    layout.endLayout();
    return h;
}
}  // namespace

ClampedLabel::ClampedLabel(const QString& text, int maxLines, DS::Font font, DS::Color color, QWidget* parent)
    : DS::Label(text, font, color, parent), m_maxLines(qMax(0, maxLines))
{
    setWordWrap(true);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

ClampedLabel::Layout ClampedLabel::layoutAt(int width) const
{
    Layout out;
    const QString source = text();
    if (source.isEmpty())
        return out;
    const QMargins m = contentsMargins();
    const qreal available = qMax(1, width - m.left() - m.right());
    const QString flat = layoutText(source);
    QTextLayout layout(flat, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    struct Span {
        int start;
        int length;
    };
    QList<Span> spans;
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(available);
        spans.append({line.textStart(), line.textLength()});
        if (m_maxLines > 0 && spans.size() > m_maxLines)
            break;
    }
    layout.endLayout();

    const qsizetype shown = m_maxLines > 0 ? qMin<qsizetype>(spans.size(), m_maxLines) : spans.size();
    const Span& last = spans.at(shown - 1);
    // Cut when anything but blanks follows the last line shown.
    out.clipped = !flat.mid(last.start + last.length).trimmed().isEmpty();
    const QFontMetricsF fm(font());
    for (qsizetype i = 0; i < shown; ++i) {
        const Span& span = spans.at(i);
        QString line = flat.mid(span.start, span.length);
        if (i == shown - 1 && out.clipped) {
            // The rest of this paragraph, cut to the width with its ellipsis; when the paragraph
            // itself ends here, the ellipsis says that more paragraphs follow.
            QString rest = flat.mid(span.start);
            const qsizetype breakAt = rest.indexOf(QChar::LineSeparator);
            if (breakAt >= 0)
                rest = rest.left(breakAt) + kEllipsis;
            line = fm.elidedText(rest, Qt::ElideRight, available);
        }
        while (line.endsWith(QChar::LineSeparator))
            line.chop(1);
        out.lines.append(line);
        out.heights.append(lineHeight(line, font()));
    }
    return out;
}

QStringList ClampedLabel::shownLines(int width) const
{
    return layoutAt(width).lines;
}

bool ClampedLabel::isClipped(int width) const
{
    return layoutAt(width).clipped;
}

int ClampedLabel::heightForWidth(int width) const
{
    const Layout layout = layoutAt(width);
    qreal h = 0;
    for (qreal line : layout.heights)
        h += line;
    const QMargins m = contentsMargins();
    return int(std::ceil(h)) + m.top() + m.bottom();
}

QSize ClampedLabel::sizeHint() const
{
    // As wide as the first paragraph on one line, within reason; the height follows.
    const QFontMetrics fm(font());
    const QString first = layoutText(text()).section(QChar::LineSeparator, 0, 0);
    const QMargins m = contentsMargins();
    const int w = qMin(fm.horizontalAdvance(first), fm.averageCharWidth() * 40) + m.left() + m.right();
    return QSize(w, heightForWidth(w));
}

QSize ClampedLabel::minimumSizeHint() const
{
    const QFontMetrics fm(font());
    const QMargins m = contentsMargins();
    const int w = qMin(sizeHint().width(), fm.horizontalAdvance(kEllipsis) * 3 + m.left() + m.right());
    return QSize(w, qMin(heightForWidth(sizeHint().width()), fm.height() + m.top() + m.bottom()));
}

void ClampedLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRect cr = contentsRect();
    const Layout layout = layoutAt(width());
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    qreal y = cr.top();
    for (qsizetype i = 0; i < layout.lines.size(); ++i) {
        QTextLayout line(layout.lines.at(i), font());
        QTextOption option;
        option.setWrapMode(QTextOption::NoWrap);
        line.setTextOption(option);
        line.beginLayout();
        QTextLine l = line.createLine();
        if (l.isValid()) {
            l.setLineWidth(1e6);
            l.setPosition(QPointF(0, 0));
        }
        line.endLayout();
        if (l.isValid()) {
            qreal dx = 0;
            const qreal free = cr.width() - l.naturalTextWidth();
            if (alignment() & Qt::AlignHCenter)
                dx = free / 2;
            else if (alignment() & Qt::AlignRight)
                dx = free;
            line.draw(&p, QPointF(cr.left() + qMax<qreal>(0, dx), y));
        }
        y += layout.heights.at(i);
    }
}

void ClampedLabel::changeEvent(QEvent* e)
{
    DS::Label::changeEvent(e);
    if (e->type() == QEvent::FontChange)
        updateGeometry();
}
