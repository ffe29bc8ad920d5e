#include "EnergyRingView.h"

#include <QPainter>
#include <QtMath>

#include <algorithm>
#include <cmath>

EnergyRingView::EnergyRingView(QWidget* parent) : QWidget(parent)
{
    m_animation.setDuration(animationMs);
    m_animation.setEasingCurve(QEasingCurve::InOutQuad);
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_drawn = v.toDouble();
        update();
    });
    DS::onAppearanceChange(this, [this] { update(); });
}

double EnergyRingView::clamped(double fraction)
{
    return fraction <= 0 ? 0 : fraction > 1 ? 1 : fraction;
}

int EnergyRingView::truncatedPercent(double fraction)
{
    return int(clamped(fraction) * 100);
}

DS::Color EnergyRingView::progressColorFor(double fraction, double warning, double critical)
{
    const double p = clamped(fraction);
    if (p > critical)
        return DS::Color::statusError;
    if (p > warning)
        return DS::Color::statusWarning;
    return DS::Color::text1;
}

void EnergyRingView::setUsedPercentage(double fraction, std::optional<int> wholePercent)
{
    m_fraction = fraction;
    m_wholePercent = wholePercent ? std::optional<int>(qBound(0, *wholePercent, 100)) : std::nullopt;
    setAccessibleName(percentageText());
    m_animation.stop();
    m_animation.setStartValue(m_drawn);
    m_animation.setEndValue(clamped(fraction));
    if (isVisible())
        m_animation.start();
    else
        m_drawn = clamped(fraction);
    update();
}

void EnergyRingView::setThresholds(double warning, double critical)
{
    m_warning = warning;
    m_critical = critical;
    update();
}

void EnergyRingView::setLineWidth(qreal width)
{
    m_lineWidth = width;
    update();
}

void EnergyRingView::setShowPercentageText(bool show)
{
    m_showText = show;
    update();
}

QString EnergyRingView::percentageText() const
{
    return QString::number(m_wholePercent ? *m_wholePercent : truncatedPercent(m_fraction)) + u'%';
}

DS::Color EnergyRingView::progressColor() const
{
    return progressColorFor(m_fraction, m_warning, m_critical);
}

void EnergyRingView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half the stroke lies outside the circle: keep that room inside the widget.
    const qreal side = qMax<qreal>(0, qMin(width(), height()) - m_lineWidth);
    const QRectF square((width() - side) / 2, (height() - side) / 2, side, side);
    p.setBrush(Qt::NoBrush);
    QPen track(DS::Colors::border(), m_lineWidth, Qt::SolidLine, Qt::FlatCap);
    p.setPen(track);
    p.drawEllipse(square);
    if (m_drawn > 0) {
        QPen arc(DS::color(progressColor()), m_lineWidth, Qt::SolidLine, Qt::RoundCap);
        p.setPen(arc);
        // Qt angles are in 1/16 degree, counter-clockwise from three o'clock.
        p.drawArc(square, 90 * 16, -int(std::lround(m_drawn * 360 * 16)));
    }
    if (!m_showText)
        return;
    const QFont caption = DS::Typography::caption();
    const QFontMetricsF cm(caption);
    // 20 px, smaller where the ink would come within kTextGap of the ring ("100%" at 70 px).
    constexpr qreal kTextGap = 3;
    const qreal innerRadius = side / 2 - m_lineWidth / 2 - kTextGap;
    QFont number = DS::systemFont(20, QFont::Medium);
    qreal total = 0;
    for (int size = 20; size >= 10; --size) {
        number.setPixelSize(size);
        const QFontMetricsF nm(number);
        total = nm.height() + 2 + cm.height();
        const QRectF ink = nm.tightBoundingRect(percentageText());
        // The ink's corners relative to the centre.
        const qreal top = -total / 2 + nm.ascent() + ink.top(), bottom = -total / 2 + nm.ascent() + ink.bottom();
        const qreal half = ink.width() / 2, far = std::max(std::abs(top), std::abs(bottom));
        if (half * half + far * far <= innerRadius * innerRadius)
            break;
    }
    const QFontMetricsF nm(number);
    qreal y = square.center().y() - total / 2;
    p.setFont(number);
    p.setPen(DS::Colors::text1());
    p.drawText(QRectF(0, y, width(), nm.height()), Qt::AlignCenter, percentageText());
    y += nm.height() + 2;
    p.setFont(caption);
    p.setPen(DS::Colors::text2());
    p.drawText(QRectF(0, y, width(), cm.height()), Qt::AlignCenter, QStringLiteral("已用"));
}
