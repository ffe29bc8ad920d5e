#include "overlay/GlowRingView.h"

#include "overlay/OverlayBlur.h"
#include "overlay/OverlayFrameClock.h"

#include <QDateTime>
#include <QEasingCurve>
#include <QPainter>
#include <QPaintEvent>
#include <QPainterPath>
#include <QVariantAnimation>

#include <cmath>

namespace {
double frac(double v)
{
    return v - std::floor(v);
}

quint32 columnPixel(const QImage& column, int y)
{
    return reinterpret_cast<const quint32*>(column.constScanLine(y))[0];
}

QPainterPath capsulePath(const QRectF& r)
{
    QPainterPath path;
    const double radius = std::min(r.width(), r.height()) / 2;
    path.addRoundedRect(r, radius, radius);
    return path;
}
}  // namespace

GlowRingView::GlowRingView(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    m_tick.setInterval(kFrameIntervalMs);
    m_tick.setTimerType(Qt::PreciseTimer);
    connect(&m_tick, &QTimer::timeout, this, &GlowRingView::advanceOrbit);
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
    case OverlayPhase::Kind::recording: return Content::breathing;
    case OverlayPhase::Kind::processing: return Content::orbiting;
    case OverlayPhase::Kind::committing:
    case OverlayPhase::Kind::loginRequired: return Content::still;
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
    // The capsule passes the phase on with every word; the same content is left as it is.
    const Content content = contentFor(phase);
    if (content == m_content)
        return;
    m_content = content;
    if (isVisible())
        restartContent();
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
    const double grow =
        std::max(kOrbitCanvasMargin,
                 m_config.glowRadius * 4 +
                     (m_capsuleWidth + 2 * m_config.glowRadius) * std::max(0.0, m_config.breathingScale - 1) / 2 + 2);
    const QPointF c = QRectF(rect()).center();
    return QRectF(c.x() - m_capsuleWidth / 2 - grow, c.y() - m_capsuleHeight / 2 - grow, m_capsuleWidth + 2 * grow,
                  m_capsuleHeight + 2 * grow)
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
    m_breathBand = QImage();
    m_breathBandColumn = QImage();
    m_breathColumns = {};
    m_tick.stop();
}

void GlowRingView::restartContent()
{
    delete m_breath;
    m_breath = nullptr;
    m_breathScale = 1.0;
    m_breathOpacity = m_config.glowBaseOpacity;
    if (m_content == Content::breathing) {
        m_breath = new OverlayLoop(
            int(std::lround(2 * m_config.breathingDuration * 1000)),
            [this](double p) {
                const double half = p < 0.5 ? p * 2 : 2 - p * 2;
                const double e = QEasingCurve(QEasingCurve::InOutSine).valueForProgress(half);
                const double scale = 1.0 + (m_config.breathingScale - 1.0) * e;
                const double top = m_config.glowBaseOpacity * m_config.breathingOpacityMultiplier;
                const double opacity = m_config.glowBaseOpacity + (top - m_config.glowBaseOpacity) * e;
                // A slow breath moves the edge by a fraction of a pixel a frame: redraw only visible changes.
                const double edgeShift = std::abs(scale - m_breathScale) * (m_capsuleWidth / 2 + m_config.glowRadius);
                if (edgeShift < kMinVisibleShift && std::abs(opacity - m_breathOpacity) < kMinVisibleOpacity)
                    return;
                setBreath(scale, opacity);
            },
            this);
        m_breath->start();
    }
    updateTicking();
}

void GlowRingView::updateTicking()
{
    m_orbitTime.reset();
    m_orbitRegion = QRegion();
    if (m_content == Content::orbiting && isVisible()) {
        if (!m_tick.isActive())
            m_tick.start();
    } else {
        m_tick.stop();
    }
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

QImage GlowRingView::blurredGlowShape(const QSizeF& shape, double pad, qreal dpr) const
{
    QImage image((QSizeF(shape.width() + 2 * pad, shape.height() + 2 * pad) * dpr).toSize(),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(capsulePath(QRectF(QPointF(pad, pad), shape)), m_color);
    }
    blurImage(image, m_config.glowRadius);
    return image;
}

bool GlowRingView::ensureGlowCache()
{
    const double r = m_config.glowRadius;
    const QSizeF shape(m_capsuleWidth + 2 * r, m_capsuleHeight + 2 * r);
    if (shape.isEmpty())
        return false;
    const qreal dpr = devicePixelRatioF();
    if (!m_glowCache.isNull() && m_glowCacheColor == m_color && m_glowCacheSize == shape && m_glowCacheRadius == r &&
        m_glowCache.devicePixelRatio() == dpr)
        return true;
    const double pad = std::ceil(3 * r) + 1;
    // The capsule widens with every word and only the straight part's length changes, so one shape
    // blurred at the shortest length is stretched instead of blurred again.
    const double shortest = shape.height() + 2 * double(blurReach(r, dpr)) / dpr + 2;
    m_glowUniformFirst = m_glowUniformLast = -1;
    if (shape.width() < shortest) {
        m_glowCache = blurredGlowShape(shape, pad, dpr);
    } else {
        if (m_glowReference.isNull() || m_glowReferenceColor != m_color || m_glowReferenceHeight != shape.height() ||
            m_glowReferenceRadius != r || m_glowReference.devicePixelRatio() != dpr) {
            m_glowReference = blurredGlowShape(QSizeF(shortest, shape.height()), pad, dpr);
            m_glowReferenceColor = m_color;
            m_glowReferenceHeight = shape.height();
            m_glowReferenceRadius = r;
        }
        m_glowCache = stretchHorizontally(m_glowReference, (QSizeF(shape.width() + 2 * pad, 1) * dpr).toSize().width());
        const int middle = m_glowReference.width() / 2;
        const int right = m_glowReference.width() - middle - 1;
        if (m_glowCache.width() - right - 1 > middle) {
            m_glowUniformFirst = middle;
            m_glowUniformLast = m_glowCache.width() - right - 1;
        }
    }
    m_glowCacheColor = m_color;
    m_glowCacheSize = shape;
    m_glowCacheRadius = r;
    ++m_glowCacheGeneration;
    return true;
}

void GlowRingView::paintGlowShape(QPainter& painter, double opacity, double scale)
{
    if (!ensureGlowCache())
        return;
    const qreal dpr = m_glowCache.devicePixelRatio();
    const QPointF c = QRectF(rect()).center();
    painter.save();
    painter.setOpacity(std::clamp(opacity, 0.0, 1.0));
    painter.translate(c);
    painter.scale(scale, scale);
    const QSizeF logical = QSizeF(m_glowCache.size()) / dpr;
    painter.drawImage(QPointF(-logical.width() / 2, -logical.height() / 2), m_glowCache);
    painter.restore();
}

QRect GlowRingView::breathMiddle() const
{
    const qreal dpr = m_glowCache.devicePixelRatio();
    // Whole device pixels per widget pixel keep the middle's edges on both grids.
    if (m_glowUniformFirst < 0 || m_glowCache.isNull() || dpr != std::floor(dpr))
        return {};
    // Device column x samples the image at u = (x + 0.5 - centre) / scale + width / 2, reading the
    // columns either side of u; a pixel of margin each side allows for the painter's rounding.
    const double smallest = std::min(1.0, m_config.breathingScale);
    const double half = m_glowCache.width() / 2.0;
    const double centre = QRectF(rect()).center().x() * dpr;
    const double first = std::ceil(centre - 0.5 + smallest * (m_glowUniformFirst + 1.5 - half)) + 1;
    const double last = std::floor(centre - 0.5 + smallest * (m_glowUniformLast - 1.5 - half)) - 1;
    const int left = int(std::ceil(first / dpr));
    const int right = int(std::floor((last + 1) / dpr)) - 1;
    if (right - left < 1)
        return {};
    return QRect(left, 0, right - left + 1, height());
}

QRect GlowRingView::breathBounds(double scale) const
{
    const qreal dpr = m_glowCache.devicePixelRatio();
    const QSizeF logical = QSizeF(m_glowCache.size()) / dpr * std::max(1.0, scale);
    const QPointF c = QRectF(rect()).center();
    return QRectF(c - QPointF(logical.width() / 2, logical.height() / 2), logical)
        .toAlignedRect()
        .adjusted(-1, -1, 1, 1)
        .intersected(rect());
}

QImage GlowRingView::breathColumn(double scale, double opacity)
{
    const QRect middle = breathMiddle();
    for (const BreathColumn& c : m_breathColumns) {
        if (c.generation == m_glowCacheGeneration && c.scale == scale && c.opacity == opacity && c.middle == middle &&
            !c.column.isNull())
            return c.column;
    }
    const qreal dpr = m_glowCache.devicePixelRatio();
    // Shifted so one device column of the middle lands in this one-pixel image.
    const int x = int(std::lround((middle.left() + middle.width() / 2) * dpr));
    QImage column(1, int(std::lround(height() * dpr)), QImage::Format_ARGB32_Premultiplied);
    column.fill(Qt::transparent);
    {
        QPainter p(&column);
        p.translate(-x, 0);
        p.scale(dpr, dpr);
        paintGlowShape(p, opacity, scale);
    }
    column.setDevicePixelRatio(dpr);
    BreathColumn& slot = m_breathColumns[size_t(m_nextBreathColumn)];
    m_nextBreathColumn = 1 - m_nextBreathColumn;
    slot = BreathColumn{m_glowCacheGeneration, scale, opacity, middle, column};
    return column;
}

void GlowRingView::paintBreath(QPainter& painter, const QRegion& dirty)
{
    if (!ensureGlowCache())
        return;
    const QRect middle = breathMiddle();
    if (middle.isEmpty()) {
        paintGlowShape(painter, m_breathOpacity, m_breathScale);
        return;
    }
    // The painter would walk the whole image even where the clip leaves nothing.
    const QRegion ends = (QRegion(breathBounds(m_breathScale)) - QRegion(middle)) & dirty;
    if (!ends.isEmpty()) {
        painter.save();
        painter.setClipRegion(ends, Qt::IntersectClip);
        paintGlowShape(painter, m_breathOpacity, m_breathScale);
        painter.restore();
    }
    const QRegion inMiddle = dirty & middle;
    if (inMiddle.isEmpty())
        return;
    const QImage column = breathColumn(m_breathScale, m_breathOpacity);
    const qreal dpr = column.devicePixelRatio();
    const int width = int(std::lround(middle.width() * dpr));
    const bool reshaped = m_breathBand.width() != width || m_breathBand.height() != column.height() ||
                          m_breathBandColumn.isNull() || m_breathBandColumn.height() != column.height();
    if (reshaped) {
        m_breathBand = QImage(width, column.height(), QImage::Format_ARGB32_Premultiplied);
        m_breathBand.setDevicePixelRatio(dpr);
    }
    if (reshaped || m_breathBandColumn.cacheKey() != column.cacheKey()) {
        for (int y = 0; y < column.height(); ++y) {
            const quint32 pixel = columnPixel(column, y);
            if (!reshaped && columnPixel(m_breathBandColumn, y) == pixel)
                continue;
            auto* row = reinterpret_cast<quint32*>(m_breathBand.scanLine(y));
            std::fill(row, row + width, pixel);
        }
        m_breathBandColumn = column;
    }
    for (const QRect& r : inMiddle)
        painter.drawImage(QPointF(r.topLeft()), m_breathBand,
                          QRectF(QPointF(r.left() - middle.left(), r.top()) * dpr, QSizeF(r.size()) * dpr));
}

QRegion GlowRingView::breathChange(double fromScale, double fromOpacity, double toScale, double toOpacity)
{
    if (!ensureGlowCache())
        return {};
    const QRect bounds = breathBounds(fromScale).united(breathBounds(toScale));
    const QRect middle = breathMiddle();
    if (middle.isEmpty() || fromOpacity != toOpacity)
        return bounds;
    QRegion region = QRegion(bounds) - QRegion(middle);
    const QImage before = breathColumn(fromScale, fromOpacity);
    const QImage after = breathColumn(toScale, toOpacity);
    const qreal dpr = after.devicePixelRatio();
    int run = -1;
    for (int y = 0; y <= after.height(); ++y) {
        const bool changed = y < after.height() && columnPixel(before, y) != columnPixel(after, y);
        if (changed && run < 0)
            run = y;
        if (!changed && run >= 0) {
            const int top = int(std::floor(run / dpr));
            const int bottom = int(std::ceil(y / dpr));
            region += QRect(middle.left(), top, middle.width(), bottom - top);
            run = -1;
        }
    }
    return region;
}

QRegion GlowRingView::onScreen() const
{
    // The panel is cut to the capsule when no compositor runs. The bounding rectangle: a rounded
    // outline would split every repaint into a rectangle a row.
    const QWidget* w = window();
    if (w == this || w->mask().isEmpty())
        return rect();
    return w->mask().boundingRect().translated(-mapTo(w, QPoint(0, 0))) & rect();
}

void GlowRingView::setBreath(double scale, double opacity)
{
    const QRegion dirty = breathChange(m_breathScale, m_breathOpacity, scale, opacity) & onScreen();
    m_breathScale = scale;
    m_breathOpacity = opacity;
    if (!dirty.isEmpty())
        update(dirty);
}

QRectF GlowRingView::orbitCanvasRect() const
{
    const QSizeF canvas(m_capsuleWidth + 2 * kOrbitCanvasMargin, m_capsuleHeight + 2 * kOrbitCanvasMargin);
    const QPointF c = QRectF(rect()).center();
    // Drawn unscaled, the canvas starts on a whole pixel.
    return QRectF(QPointF(std::round(c.x() - canvas.width() / 2), std::round(c.y() - canvas.height() / 2)), canvas);
}

std::array<std::array<QPointF, GlowRingView::kTrailSamples>, 2> GlowRingView::trailPoints(double t,
                                                                                          const QPointF& centre) const
{
    const double halfWidth = m_capsuleWidth / 2 + m_config.orbitEdgeOffset;
    const double halfHeight = m_capsuleHeight / 2 + m_config.orbitEdgeOffset;
    std::array<std::array<QPointF, kTrailSamples>, 2> points{};
    for (int trail = 0; trail < 2; ++trail) {
        const auto fractions = trailFractions(headProgress(t, m_config.orbitDuration, trail), m_config.orbitLineLength);
        for (int k = 0; k < kTrailSamples; ++k)
            points[size_t(trail)][size_t(k)] =
                centre + stadiumPoint(fractions[size_t(k)], halfWidth, halfHeight, halfHeight);
    }
    return points;
}

QRegion GlowRingView::orbitRegion(double t) const
{
    const QRectF canvas = orbitCanvasRect();
    const double blur = m_config.orbitBlurRadius;
    if (blur > kSoftStrokeMaxBlur)
        return QRegion(canvas.toAlignedRect());  // the canvas blur spreads the trails over it
    const double reach = (blur > 0 ? m_config.orbitLineWidth + 2 * blur : m_config.orbitLineWidth) / 2 + 1;
    QRegion region;
    for (const auto& trail : trailPoints(t, canvas.center())) {
        double left = trail[0].x(), right = left, top = trail[0].y(), bottom = top;
        for (const QPointF& p : trail) {
            left = std::min(left, p.x());
            right = std::max(right, p.x());
            top = std::min(top, p.y());
            bottom = std::max(bottom, p.y());
        }
        region += QRectF(QPointF(left - reach, top - reach), QPointF(right + reach, bottom + reach)).toAlignedRect();
    }
    return region;
}

void GlowRingView::advanceOrbit()
{
    m_orbitTime = now();
    const QRegion region = orbitRegion(*m_orbitTime);
    update(region.united(m_orbitRegion));
    m_orbitRegion = region;
}

void GlowRingView::paintOrbit(QPainter& painter, const QRegion& dirty)
{
    const QRectF canvasRect = orbitCanvasRect();
    const double t = m_orbitTime.value_or(now());
    const double blur = m_config.orbitBlurRadius;
    const bool softStrokes = blur > 0 && blur <= kSoftStrokeMaxBlur;
    const bool canvasBlur = blur > kSoftStrokeMaxBlur;
    const qreal dpr = devicePixelRatioF();
    // Strokes over strokes compose the same on a canvas or straight on the view.
    QPainter canvasPainter;
    QPointF centre = canvasRect.center();
    QPainter* p = &painter;
    if (canvasBlur) {
        if (m_orbitCanvas.size() != (canvasRect.size() * dpr).toSize()) {
            m_orbitCanvas = QImage((canvasRect.size() * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
            m_orbitCanvas.setDevicePixelRatio(dpr);
        }
        m_orbitCanvas.fill(Qt::transparent);
        canvasPainter.begin(&m_orbitCanvas);
        p = &canvasPainter;
        centre = QPointF(canvasRect.width() / 2, canvasRect.height() / 2);
    }
    painter.save();
    p->setRenderHint(QPainter::Antialiasing);
    QPen pen(m_color, 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    pen.setMiterLimit(10);
    const auto points = trailPoints(t, centre);
    // The cursor, the icon and the trails' old places repaint on their own.
    const double reach = (softStrokes ? m_config.orbitLineWidth + 2 * blur : m_config.orbitLineWidth) / 2 + 1;
    for (const auto& trail : points) {
        for (int k = 0; k + 1 < kTrailSamples; ++k) {
            const double alpha =
                std::clamp(m_config.glowBaseOpacity * (1.0 - double(k) / kTrailSamples), 0.0, 1.0) * m_color.alphaF();
            const QPointF a = trail[size_t(k)];
            const QPointF b = trail[size_t(k + 1)];
            if (!canvasBlur) {
                const QRect bounds = QRectF(QPointF(std::min(a.x(), b.x()) - reach, std::min(a.y(), b.y()) - reach),
                                            QPointF(std::max(a.x(), b.x()) + reach, std::max(a.y(), b.y()) + reach))
                                         .toAlignedRect();
                if (!dirty.intersects(bounds))
                    continue;
            }
            const auto stroke = [&](double width, double share) {
                QColor c = m_color;
                c.setAlphaF(float(alpha * share));
                pen.setColor(c);
                pen.setWidthF(width);
                p->setPen(pen);
                p->drawLine(a, b);
            };
            if (softStrokes) {
                // The same look as a canvas blur for a fraction of its cost every frame.
                stroke(m_config.orbitLineWidth + 2 * blur, 0.4);
                stroke(std::max(0.5, m_config.orbitLineWidth - blur / 2), 0.6);
            } else {
                stroke(m_config.orbitLineWidth, 1.0);
            }
        }
    }
    painter.restore();
    if (canvasBlur) {
        canvasPainter.end();
        // The blur is linear: once over the trails equals once per segment.
        blurImage(m_orbitCanvas, blur);
        painter.drawImage(canvasRect.topLeft(), m_orbitCanvas);
    }
}

void GlowRingView::paintEvent(QPaintEvent* event)
{
    if (m_content == Content::none || m_capsuleWidth <= 0 || m_capsuleHeight <= 0)
        return;
    QPainter p(this);
    switch (m_content) {
    case Content::still: paintGlowShape(p, m_config.glowBaseOpacity * 0.6, 1.0); break;
    case Content::breathing: paintBreath(p, event->region() & onScreen()); break;
    case Content::orbiting: paintOrbit(p, event->region()); break;
    case Content::none: break;
    }
}
