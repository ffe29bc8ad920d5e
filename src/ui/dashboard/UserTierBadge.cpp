#include "UserTierBadge.h"

#include "components/DS.h"
#include "overlay/OverlayColors.h"
#include "strings/L.h"

#include <QGraphicsDropShadowEffect>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {
constexpr qreal kCorner = 10;
// The platform's standard purple.
const QColor kPurple(0xAF, 0x52, 0xDE);
}  // namespace

UserTierBadge::UserTierBadge(QuotaManager::UserTier tier, QWidget* parent) : QWidget(parent), m_tier(tier)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFont(DS::systemFont(10, QFont::Bold));
    m_animation.setStartValue(0.0);
    m_animation.setEndValue(2.0);
    m_animation.setDuration(kBandPeriodMs);
    m_animation.setLoopCount(-1);
    m_animation.setEasingCurve(QEasingCurve::Linear);
    connect(&m_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { setAnimationPhase(v.toReal()); });
    apply();
}

void UserTierBadge::setTier(QuotaManager::UserTier tier)
{
    if (m_tier == tier)
        return;
    m_tier = tier;
    apply();
}

QString UserTierBadge::text() const
{
    switch (m_tier) {
    case QuotaManager::UserTier::free: return {};
    case QuotaManager::UserTier::pro: return QStringLiteral("PRO");
    case QuotaManager::UserTier::lifetimeVip: return L::Account::lifetimeVipBadge();
    }
    return {};
}

void UserTierBadge::setAnimationPhase(qreal phase)
{
    m_phase = phase;
    update();
}

void UserTierBadge::apply()
{
    setAccessibleName(text());
    if (m_tier == QuotaManager::UserTier::lifetimeVip) {
        auto* shadow = new QGraphicsDropShadowEffect(this);
        QColor c = colorFromHex(QStringLiteral("#a78bfa"));
        c.setAlphaF(0.5);
        shadow->setColor(c);
        shadow->setBlurRadius(4);
        shadow->setOffset(0, 0);
        setGraphicsEffect(shadow);
        if (isVisible())
            m_animation.start();
    } else {
        setGraphicsEffect(nullptr);
        m_animation.stop();
    }
    // Free: no badge and no gap in the host row.
    setVisible(m_tier != QuotaManager::UserTier::free);
    updateGeometry();
    update();
}

QSize UserTierBadge::sizeHint() const
{
    if (m_tier == QuotaManager::UserTier::free)
        return QSize(0, 0);
    const int padH = m_tier == QuotaManager::UserTier::pro ? 6 : 8;
    const QFontMetrics fm(font());
    return QSize(fm.horizontalAdvance(text()) + 2 * padH, fm.height() + 4);
}

void UserTierBadge::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // Each time the capsule comes on screen the band starts from phase 0.
    if (m_tier == QuotaManager::UserTier::lifetimeVip)
        m_animation.start();
}

void UserTierBadge::hideEvent(QHideEvent* e)
{
    QWidget::hideEvent(e);
    m_animation.stop();
}

void UserTierBadge::paintEvent(QPaintEvent*)
{
    if (m_tier == QuotaManager::UserTier::free)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath capsule;
    capsule.addRoundedRect(r, kCorner, kCorner);
    QColor textColor;
    if (m_tier == QuotaManager::UserTier::pro) {
        QColor fill = kPurple;
        fill.setAlphaF(0.15);
        p.fillPath(capsule, fill);
        textColor = kPurple;
    } else {
        const qreal w = width();
        QLinearGradient g(QPointF((m_phase - 1) * w, 0), QPointF((m_phase + 1) * w, 0));
        const char* const stops[] = {"#f472b6", "#a78bfa", "#60a5fa", "#a78bfa", "#f472b6"};
        for (int i = 0; i < 5; ++i)
            g.setColorAt(i / 4.0, colorFromHex(QString::fromLatin1(stops[i])));
        g.setSpread(QGradient::PadSpread);
        p.fillPath(capsule, g);
        QColor outline = colorFromHex(QStringLiteral("#a78bfa"));
        outline.setAlphaF(0.4);
        p.setPen(QPen(outline, 0.5));
        p.drawPath(capsule);
        textColor = Qt::white;
    }
    p.setPen(textColor);
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter, text());
}
