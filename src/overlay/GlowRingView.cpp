#include "overlay/GlowRingView.h"

#include "overlay/OverlayBlur.h"

#include <QDateTime>
#include <QEasingCurve>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <cmath>

namespace {
double frac(double v)
{
    return v - std::floor(v);
}

QPainterPath capsulePath(const QRectF& r)
{
    QPainterPath path;
    const double radius = std::min(r.width(), r.height()) / 2;
    path.addRoundedRect(r, radius, radius);
    return path;
}
} // namespace

GlowRingView::GlowRingView(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    m_tick.setInterval(kFrameIntervalMs);
    m_tick.setTimerType(Qt::PreciseTimer);
    connect(&m_tick, &QTimer::timeout, this, [this] { update(glowArea()); });
    m_breathOpacity = m_config.glowBaseOpacity;
}

double GlowRingView::now() const
{
    if (m_clock)
        return m_clock();
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - kReferenceDateOffset;
}

GlowRingView::Content GlowRingView::contentFor(const std::optional<OverlayPhase>& phase)
{
    if (!phase)
        return Content::none;
    switch (phase->kind) {
    case OverlayPhase::Kind::recording:
        return Content::breathing;
    case OverlayPhase::Kind::processing:
        return Content::orbiting;
    case OverlayPhase::Kind::committing:
    case OverlayPhase::Kind::loginRequired:
        return Content::still;
    }
    return Content::none;
}

void GlowRingView::setColor(const QColor& color)
{
    if (color == m_color && !m_colorAnimation)
        return;
    delete m_colorAnimation;
    m_colorAnimation = nullptr;
    if (!isVisible() || !m_color.isValid()) {
        m_color = color;
        update(glowArea());
        return;
    }
    m_colorAnimation = new QVariantAnimation(this);
    m_colorAnimation->setStartValue(m_color);
    m_colorAnimation->setEndValue(color);
    m_colorAnimation->setDuration(kColorAnimationMs);
    m_colorAnimation->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_colorAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_color = v.value<QColor>();
        update(glowArea());
    });
    connect(m_colorAnimation, &QVariantAnimation::finished, this, [this] {
        m_colorAnimation->deleteLater();
        m_colorAnimation = nullptr;
    });
    m_colorAnimation->start();
}

void GlowRingView::setPhase(const std::optional<OverlayPhase>& phase)
{
    m_phase = phase;
    const Content content = contentFor(phase);
    if (content != m_content) {
        m_content = content;
        if (isVisible())
            restartContent();
    }
    update(glowArea());
}

void GlowRingView::setCapsuleSize(double width, double height)
{
    if (width == m_capsuleWidth && height == m_capsuleHeight)
        return;
    const QRect before = glowArea();
    m_capsuleWidth = width;
    m_capsuleHeight = height;
    update(before.united(glowArea()));
}

QRect GlowRingView::glowArea() const
{
    // Room for the orbit canvas and for the largest breath with its blur.
    const double grow = std::max(kOrbitCanvasMargin,
                                 m_config.glowRadius * 4 + (m_capsuleWidth + 2 * m_config.glowRadius)
                                                               * std::max(0.0, m_config.breathingScale - 1) / 2
                                     + 2);
    const QPointF c = QRectF(rect()).center();
    return QRectF(c.x() - m_capsuleWidth / 2 - grow, c.y() - m_capsuleHeight / 2 - grow,
                  m_capsuleWidth + 2 * grow, m_capsuleHeight + 2 * grow)
        .toAlignedRect()
        .intersected(rect());
}

void GlowRingView::showEvent(QShowEvent*)
{
    m_config = GlowConfig::load();
    m_glowCacheRadius = -1;
    restartContent();
}

void GlowRingView::hideEvent(QHideEvent*)
{
    delete m_breath;
    m_breath = nullptr;
    m_tick.stop();
}

void GlowRingView::restartContent()
{
    delete m_breath;
    m_breath = nullptr;
    m_breathScale = 1.0;
    m_breathOpacity = m_config.glowBaseOpacity;
    if (m_content == Content::breathing) {
        m_breath = new QVariantAnimation(this);
        m_breath->setStartValue(0.0);
        m_breath->setEndValue(1.0);
        m_breath->setDuration(int(std::lround(2 * m_config.breathingDuration * 1000)));
        m_breath->setLoopCount(-1);
        connect(m_breath, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            const double p = v.toDouble();
            const double half = p < 0.5 ? p * 2 : 2 - p * 2;
            const double e = QEasingCurve(QEasingCurve::InOutSine).valueForProgress(half);
            const double scale = 1.0 + (m_config.breathingScale - 1.0) * e;
            const double top = m_config.glowBaseOpacity * m_config.breathingOpacityMultiplier;
            const double opacity = m_config.glowBaseOpacity + (top - m_config.glowBaseOpacity) * e;
            // A slow breath moves the edge by a fraction of a pixel per frame: redraw only when
            // the change can be seen.
            const double edgeShift = std::abs(scale - m_breathScale) * (m_capsuleWidth / 2 + m_config.glowRadius);
            if (edgeShift < kMinVisibleShift && std::abs(opacity - m_breathOpacity) < kMinVisibleOpacity)
                return;
            m_breathScale = scale;
            m_breathOpacity = opacity;
            update(glowArea());
        });
        m_breath->start();
    }
    updateTicking();
}

void GlowRingView::updateTicking()
{
    if (m_content == Content::orbiting && isVisible())
        m_tick.start();
    else
        m_tick.stop();
}

double GlowRingView::headProgress(double t, double orbitDuration, int trail)
{
    if (!(orbitDuration > 0))
        return 0;
    return frac(t / orbitDuration + (trail == 0 ? 0.0 : 0.5));
}

QPointF GlowRingView::stadiumPoint(double p, double halfWidth, double halfHeight, double cornerRadius)
{
    Q_UNUSED(halfHeight);
    const double r = std::max(0.0, cornerRadius);
    const double w = std::max(0.0, halfWidth - r);
    const double A = 2 * w;
    const double B = M_PI * r;
    const double P = 2 * A + 2 * B;
    if (!(P > 0))
        return {0, 0};
    const double s = p * P;
    if (s < A)
        return {-w + s, -r};
    if (s - A < B) {
        const double angle = (s - A) / B * M_PI - M_PI / 2;
        return {w + r * std::cos(angle), r * std::sin(angle)};
    }
    if (s - A - B < A)
        return {w - (s - A - B), r};
    const double angle = B > 0 ? (s - 2 * A - B) / B * M_PI + M_PI / 2 : M_PI / 2;
    return {-w + r * std::cos(angle), r * std::sin(angle)};
}

std::array<double, GlowRingView::kTrailSamples> GlowRingView::trailFractions(double head, double lineLength)
{
    std::array<double, kTrailSamples> out{};
    for (int k = 0; k < kTrailSamples; ++k)
        out[size_t(k)] = frac(frac(head - (double(k) / kTrailSamples) * lineLength) + 1);
    return out;
}

void GlowRingView::paintGlowShape(QPainter& painter, double opacity, double scale)
{
    const double r = m_config.glowRadius;
    const QSizeF shape(m_capsuleWidth + 2 * r, m_capsuleHeight + 2 * r);
    if (shape.isEmpty())
        return;
    const qreal dpr = devicePixelRatioF();
    const double pad = std::ceil(3 * r) + 1;
    if (m_glowCache.isNull() || m_glowCacheColor != m_color || m_glowCacheSize != shape || m_glowCacheRadius != r
        || m_glowCache.devicePixelRatio() != dpr) {
        QImage image((QSizeF(shape.width() + 2 * pad, shape.height() + 2 * pad) * dpr).toSize(),
                     QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(dpr);
        image.fill(Qt::transparent);
        {
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            p.fillPath(capsulePath(QRectF(QPointF(pad, pad), shape)), m_color);
        }
        blurImage(image, r);
        m_glowCache = image;
        m_glowCacheColor = m_color;
        m_glowCacheSize = shape;
        m_glowCacheRadius = r;
    }
    const QPointF c = QRectF(rect()).center();
    painter.save();
    painter.setOpacity(std::clamp(opacity, 0.0, 1.0));
    painter.translate(c);
    painter.scale(scale, scale);
    const QSizeF logical = QSizeF(m_glowCache.size()) / dpr;
    painter.drawImage(QPointF(-logical.width() / 2, -logical.height() / 2), m_glowCache);
    painter.restore();
}

void GlowRingView::paintOrbit(QPainter& painter)
{
    const QSizeF canvas(m_capsuleWidth + 2 * kOrbitCanvasMargin, m_capsuleHeight + 2 * kOrbitCanvasMargin);
    const qreal dpr = devicePixelRatioF();
    if (m_orbitCanvas.size() != (canvas * dpr).toSize()) {
        m_orbitCanvas = QImage((canvas * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
        m_orbitCanvas.setDevicePixelRatio(dpr);
    }
    QImage& image = m_orbitCanvas;
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        const QPointF centre(canvas.width() / 2, canvas.height() / 2);
        const double halfWidth = m_capsuleWidth / 2 + m_config.orbitEdgeOffset;
        const double halfHeight = m_capsuleHeight / 2 + m_config.orbitEdgeOffset;
        const double t = now();
        const double blur = m_config.orbitBlurRadius;
        const bool softStrokes = blur > 0 && blur <= kSoftStrokeMaxBlur;
        for (int trail = 0; trail < 2; ++trail) {
            const auto fractions = trailFractions(headProgress(t, m_config.orbitDuration, trail), m_config.orbitLineLength);
            for (int k = 0; k + 1 < kTrailSamples; ++k) {
                const double alpha = std::clamp(m_config.glowBaseOpacity * (1.0 - double(k) / kTrailSamples), 0.0, 1.0)
                                     * m_color.alphaF();
                const QPointF a = centre + stadiumPoint(fractions[size_t(k)], halfWidth, halfHeight, halfHeight);
                const QPointF b = centre + stadiumPoint(fractions[size_t(k + 1)], halfWidth, halfHeight, halfHeight);
                const auto stroke = [&](double width, double share) {
                    QColor c = m_color;
                    c.setAlphaF(float(alpha * share));
                    QPen pen(c, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
                    pen.setMiterLimit(10);
                    p.setPen(pen);
                    p.drawLine(a, b);
                };
                if (softStrokes) {
                    // A small blur drawn as a soft halo around the line: the same look for a
                    // fraction of the cost of blurring the whole canvas every frame.
                    stroke(m_config.orbitLineWidth + 2 * blur, 0.4);
                    stroke(std::max(0.5, m_config.orbitLineWidth - blur / 2), 0.6);
                } else {
                    stroke(m_config.orbitLineWidth, 1.0);
                }
            }
        }
    }
    // Blurring the drawn trails once equals blurring each segment: the blur is linear.
    if (m_config.orbitBlurRadius > kSoftStrokeMaxBlur)
        blurImage(image, m_config.orbitBlurRadius);
    const QPointF c = QRectF(rect()).center();
    painter.drawImage(QPointF(c.x() - canvas.width() / 2, c.y() - canvas.height() / 2), image);
}

void GlowRingView::paintEvent(QPaintEvent*)
{
    if (m_content == Content::none || m_capsuleWidth <= 0 || m_capsuleHeight <= 0)
        return;
    QPainter p(this);
    switch (m_content) {
    case Content::still:
        paintGlowShape(p, m_config.glowBaseOpacity * 0.6, 1.0);
        break;
    case Content::breathing:
        paintGlowShape(p, m_breathOpacity, m_breathScale);
        break;
    case Content::orbiting:
        paintOrbit(p);
        break;
    case Content::none:
        break;
    }
}
