#include "PieChartView.h"

#include "overlay/OverlayColors.h"
#include "strings/L.h"
#include "ui/dashboard/components/DS.h"
#include "ui/dashboard/components/Motion.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QtMath>

namespace {

constexpr qreal kInnerRatio = 0.5;
constexpr qreal kAngularInsetPx = 1;
constexpr int kMinChartHeight = 100;

QString elided(const QString& text, const QFont& font, int width)
{
    return QFontMetrics(font).elidedText(text, Qt::ElideRight, width);
}

qreal opacityFor(const std::optional<QString>& picked, const QString& bundleId)
{
    return picked && *picked != bundleId ? 0.5 : 1.0;
}

}  // namespace

// The donut and its centre text.
class DonutArea : public QWidget {
public:
    explicit DonutArea(PieChartView* chart) : QWidget(chart), m_chart(chart)
    {
        setMinimumHeight(kMinChartHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QList<AppUsage>& data = m_chart->m_data;
        const qreal side = qMin(width(), height());
        const QPointF c(width() / 2.0, height() / 2.0);
        const qreal outer = side / 2;
        const qreal inner = outer * kInnerRatio;
        qint64 total = 0;
        for (const AppUsage& row : data)
            total += row.usageCount;
        if (total <= 0)
            return;
        qreal start = 90;  // twelve o'clock, clockwise
        for (int i = 0; i < data.size(); ++i) {
            const qreal span = 360.0 * data[i].usageCount / total;
            // One pixel between sectors, measured at the middle of the ring.
            const qreal inset = data.size() > 1 ? qRadiansToDegrees(kAngularInsetPx / ((outer + inner) / 2)) : 0;
            const qreal a0 = start - inset / 2;
            const qreal sweep = -(span - inset);
            QPainterPath path;
            const QRectF o(c.x() - outer, c.y() - outer, 2 * outer, 2 * outer);
            const QRectF in(c.x() - inner, c.y() - inner, 2 * inner, 2 * inner);
            if (data.size() == 1) {
                path.addEllipse(o);
                path.addEllipse(in);
            } else {
                path = PieChartView::sectorPath(c, outer, inner, a0, sweep, PieChartView::kSectorCornerRadius);
            }
            QColor color = m_chart->colorAt(i);
            color.setAlphaF(float(color.alphaF() * m_chart->sectorOpacity(i)));
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            p.drawPath(path);
            start -= span;
        }
        // The centre label: the old one fades out while the new one fades in.
        const qreal t = m_chart->m_selectionMotion->value();
        if (t < 1.0) {
            p.setOpacity(1.0 - t);
            paintCentre(p, c, inner, m_chart->m_previous);
        }
        p.setOpacity(t);
        paintCentre(p, c, inner, m_chart->m_selected);
    }

    void paintCentre(QPainter& p, const QPointF& c, qreal inner, const std::optional<QString>& selected)
    {
        const QList<AppUsage>& data = m_chart->m_data;
        const int textWidth = int(inner * 2 - 8);
        QString top, bottom;
        QFont topFont, bottomFont;
        QColor bottomColor;
        const AppUsage* picked = nullptr;
        for (const AppUsage& row : data)
            if (selected && row.bundleId == *selected)
                picked = &row;
        if (picked) {
            topFont = DS::Typography::caption();
            top = elided(picked->appName, topFont, textWidth);
            bottomFont = DS::Typography::body();
            bottom = StatsCalculator::formatPercent(picked->wholePercent());
            bottomColor = DS::Colors::text1();
        } else {
            topFont = DS::Typography::title();
            top = QString::number(data.size());
            bottomFont = DS::Typography::caption();
            bottom = L::Overview::apps();
            bottomColor = DS::Colors::text2();
        }
        const QFontMetricsF tm(topFont), bm(bottomFont);
        qreal y = c.y() - (tm.height() + 2 + bm.height()) / 2;
        p.setFont(topFont);
        p.setPen(DS::Colors::text1());
        p.drawText(QRectF(0, y, width(), tm.height()), Qt::AlignCenter, top);
        y += tm.height() + 2;
        p.setFont(bottomFont);
        p.setPen(bottomColor);
        p.drawText(QRectF(0, y, width(), bm.height()), Qt::AlignCenter, bottom);
    }

private:
    PieChartView* m_chart;
};

namespace {

// One legend row: dot, name (one line), share. The whole row is clickable.
class LegendRow : public QWidget {
public:
    LegendRow(PieChartView* chart, int index) : QWidget(chart), m_chart(chart), m_index(index)
    {
        const AppUsage& row = chart->data().at(index);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(row.appName + u' ' + StatsCalculator::formatPercent(row.wholePercent()));
        setFixedHeight(QFontMetrics(DS::Typography::caption()).height() + 2);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const AppUsage& row = m_chart->data().at(m_index);
        const qreal cy = height() / 2.0;
        p.setPen(Qt::NoPen);
        p.setBrush(m_chart->colorAt(m_index));
        p.drawEllipse(QPointF(3, cy), 3, 3);
        const QFont f = DS::Typography::caption();
        p.setFont(f);
        const QString share = StatsCalculator::formatPercent(row.wholePercent());
        const int shareWidth = QFontMetrics(f).horizontalAdvance(share);
        p.setPen(DS::Colors::text2());
        p.drawText(QRect(width() - shareWidth, 0, shareWidth, height()), Qt::AlignVCenter | Qt::AlignRight, share);
        p.setPen(DS::Colors::text1());
        const int nameWidth = width() - 14 - shareWidth - 8;
        p.drawText(QRect(14, 0, nameWidth, height()), Qt::AlignVCenter | Qt::AlignLeft,
                   elided(row.appName, f, nameWidth));
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
            m_chart->toggleSelection(m_chart->data().at(m_index).bundleId);
    }

private:
    PieChartView* m_chart;
    int m_index;
};

}  // namespace

// Greys at 3:1 or more against the card: the light look keeps the design's that reach it, the
// dark look runs them near-white first. Neighbours (and last and first) differ in lightness.
const QList<QColor>& PieChartView::palette(DS::Appearance appearance)
{
    static const QList<QColor> light{colorFromHex("26251E"), colorFromHex("5D626A"), colorFromHex("898883"),
                                     colorFromHex("3F4145"), colorFromHex("74787E"), colorFromHex("4E5156")};
    static const QList<QColor> dark{colorFromHex("E3E4E0"), colorFromHex("CECDC9"), colorFromHex("B8BCBF"),
                                    colorFromHex("898883"), colorFromHex("A5A8AC"), colorFromHex("7A7E84")};
    return appearance == DS::Appearance::dark ? dark : light;
}

PieChartView::PieChartView(const QList<AppUsage>& data, bool showLegend, QWidget* parent)
    : QWidget(parent), m_data(data), m_selectionMotion(new Transition(Motion::kSelectionMs, true, this))
{
    connect(m_selectionMotion, &Transition::valueChanged, this, [this] {
        if (m_donut)
            m_donut->update();
    });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (m_data.isEmpty()) {
        layout->setContentsMargins(11, 11, 11, 11);
        layout->addStretch();
        auto* icon = DS::symbolLabel(QStringLiteral("chart.pie"), 28, DS::Color::text3, this);
        icon->setObjectName(QStringLiteral("emptyIcon"));
        layout->addWidget(icon, 0, Qt::AlignHCenter);
        layout->addSpacing(8);
        auto* text = new DS::Label(L::Overview::noData(), DS::Font::body, DS::Color::text2, this);
        text->setAlignment(Qt::AlignCenter);
        layout->addWidget(text);
        layout->addStretch();
        return;
    }
    layout->setSpacing(12);
    m_donut = new DonutArea(this);
    layout->addWidget(m_donut, 1);
    if (showLegend) {
        auto* legend = new QVBoxLayout;
        legend->setSpacing(4);
        legend->setContentsMargins(4, 0, 4, 0);
        for (int i = 0; i < m_data.size(); ++i)
            legend->addWidget(new LegendRow(this, i));
        layout->addLayout(legend);
    }
    DS::onAppearanceChange(this, [this] { update(); });
}

QColor PieChartView::colorAt(int index) const
{
    // text2: the border colour is too faint on the card.
    if (m_data.at(index).isOther())
        return DS::Colors::text2();
    const QList<QColor>& colors = palette(DS::currentAppearance());
    return colors.at(index % colors.size());
}

// The sector shrunk by `radius` and united with a round-joined stroke of it: one shape, so a
// translucent fill is not drawn twice.
QPainterPath PieChartView::sectorPath(const QPointF& c, qreal outer, qreal inner, qreal a0, qreal sweep, qreal radius)
{
    const qreal o = outer - radius, i = inner + radius;
    const qreal dO = qRadiansToDegrees(radius / o), dI = qRadiansToDegrees(radius / i);
    const qreal span = -sweep;
    QPainterPath plain;
    const QRectF ro(c.x() - outer, c.y() - outer, 2 * outer, 2 * outer);
    const QRectF ri(c.x() - inner, c.y() - inner, 2 * inner, 2 * inner);
    plain.arcMoveTo(ro, a0);
    plain.arcTo(ro, a0, sweep);
    plain.arcTo(ri, a0 + sweep, -sweep);
    plain.closeSubpath();
    if (radius <= 0 || o <= i || span <= 2 * dI)
        return plain;  // too thin to round
    const QRectF so(c.x() - o, c.y() - o, 2 * o, 2 * o);
    const QRectF si(c.x() - i, c.y() - i, 2 * i, 2 * i);
    QPainterPath core;
    core.arcMoveTo(so, a0 - dO);
    core.arcTo(so, a0 - dO, -(span - 2 * dO));
    core.arcTo(si, a0 - span + dI, span - 2 * dI);
    core.closeSubpath();
    QPainterPathStroker stroker;
    stroker.setWidth(2 * radius);
    stroker.setJoinStyle(Qt::RoundJoin);
    stroker.setCapStyle(Qt::RoundCap);
    return core.united(stroker.createStroke(core)).simplified();
}

qreal PieChartView::sectorOpacity(int index) const
{
    const QString& id = m_data.at(index).bundleId;
    const qreal t = m_selectionMotion->value();
    return opacityFor(m_previous, id) + (opacityFor(m_selected, id) - opacityFor(m_previous, id)) * t;
}

void PieChartView::toggleSelection(const QString& bundleId)
{
    m_previous = m_selected;
    if (m_selected && *m_selected == bundleId)
        m_selected.reset();
    else
        m_selected = bundleId;
    // The sectors and the centre text change within one 0.15-s ease-in-out.
    m_selectionMotion->setTarget(false, false);
    m_selectionMotion->setTarget(true, isVisible());
    if (m_donut)
        m_donut->update();
    Q_EMIT selectionChanged();
}
