#include "overlay/OverlayIconViews.h"

#include "overlay/OverlayColors.h"
#include "overlay/OverlayFrameClock.h"
#include "overlay/OverlaySymbols.h"
#include "strings/L.h"

#include <QDir>
#include <QEasingCurve>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>
#include <QVariantAnimation>

#include <cmath>

namespace {
constexpr QSize kSymbolRenderSize(64, 64);

// An ease-in-out swing between two values that reverses at each end: progress 0..1 covers one
// way and back.
double swing(double progress)
{
    const double half = progress < 0.5 ? progress * 2 : 2 - progress * 2;
    return QEasingCurve(QEasingCurve::InOutSine).valueForProgress(half);
}

QImage readImage(const QString& path)
{
    if (path.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive)) {
        QSvgRenderer renderer(path);
        if (!renderer.isValid())
            return {};
        QSize size = renderer.defaultSize();
        size.scale(kSymbolRenderSize * 2, Qt::KeepAspectRatio);
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        renderer.render(&p);
        return image;
    }
    QImageReader reader(path);
    return reader.read();
}
}  // namespace

QStringList defaultKestrinIconCandidates()
{
    OverlaySymbols::has(QString());  // registers the resource
    return {QStringLiteral(":/overlay/icons/KestrinIcon.svg"),
            QDir::currentPath() + QStringLiteral("/resources/KestrinIcon.png")};
}

QImage loadKestrinIcon(const QStringList& candidates)
{
    for (const QString& path : candidates) {
        if (!QFileInfo::exists(path))
            continue;
        QImage image = readImage(path);
        if (!image.isNull())
            return image;
    }
    // The symbol is dark like the product drawing, so it inverts the same way.
    const QImage symbol = OverlaySymbols::render(QStringLiteral("waveform"), kSymbolRenderSize, Qt::black);
    if (!symbol.isNull())
        return symbol;
    return {};
}

// ---------------------------------------------------------------------------------------------

IconFloatAnimator::IconFloatAnimator(QWidget* view) : QObject(view), m_view(view) {}

void IconFloatAnimator::apply(double offset)
{
    // Sub-pixel steps of a slow bob are not worth a redraw; the ends always are.
    if (offset == m_offset ||
        (std::abs(offset - m_offset) < kMinVisibleShift && std::abs(offset) < kAmplitude && offset != 0))
        return;
    m_offset = offset;
    m_view->update();
}

void IconFloatAnimator::setRecording(bool recording)
{
    if (recording == m_recording)
        return;
    m_recording = recording;
    delete m_animation;
    m_animation = nullptr;
    delete m_swing;
    m_swing = nullptr;
    if (recording) {
        apply(-kAmplitude);
        m_swing = new OverlayLoop(
            2 * kSwingMs, [this](double progress) { apply(-kAmplitude + 2 * kAmplitude * swing(progress)); }, this);
        m_swing->start();
    } else {
        m_animation = new QVariantAnimation(this);
        m_animation->setStartValue(m_offset);
        m_animation->setEndValue(0.0);
        m_animation->setDuration(kSettleMs);
        m_animation->setEasingCurve(QEasingCurve::OutCubic);
        connect(m_animation, &QVariantAnimation::valueChanged, this,
                [this](const QVariant& v) { apply(v.toDouble()); });
        m_animation->start();
    }
}

// ---------------------------------------------------------------------------------------------

KestrinIconView::KestrinIconView(QWidget* parent) : QWidget(parent), m_float(new IconFloatAnimator(this))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

const QImage& KestrinIconView::image() const
{
    if (!m_imageRead) {
        m_imageRead = true;
        m_image = loadKestrinIcon().convertToFormat(QImage::Format_ARGB32);
        m_image.invertPixels(QImage::InvertRgb);
    }
    return m_image;
}

void KestrinIconView::paintEvent(QPaintEvent*)
{
    if (image().isNull())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setOpacity(0.9);
    QSizeF size = m_image.size();
    size.scale(QSizeF(this->size()), Qt::KeepAspectRatio);
    const QRectF target(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2 + floatOffset()), size);
    p.drawImage(target, m_image);
}

EmojiIconView::EmojiIconView(QWidget* parent) : QWidget(parent), m_float(new IconFloatAnimator(this))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void EmojiIconView::setEmoji(const QString& emoji)
{
    if (emoji == m_emoji)
        return;
    m_emoji = emoji;
    update();
}

void EmojiIconView::paintEvent(QPaintEvent*)
{
    if (m_emoji.isEmpty())
        return;
    QPainter p(this);
    p.setFont(overlaySystemFont(kFontSize, QFont::Normal));
    p.setPen(Qt::white);
    p.drawText(QRectF(rect()).translated(0, floatOffset()), Qt::AlignCenter | Qt::TextSingleLine, m_emoji);
}

// ---------------------------------------------------------------------------------------------

ResultBadgeView::ResultBadgeView(ResultBadge badge, bool isVisible, QWidget* parent)
    : QWidget(parent), m_badge(badge), m_visible(isVisible), m_opacity(isVisible ? 1 : 0), m_scale(isVisible ? 1 : 0.8)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QString ResultBadgeView::text(ResultBadge badge)
{
    switch (badge) {
    case ResultBadge::polished: return L::Overlay::badgePolished();
    case ResultBadge::translated: return L::Overlay::badgeTranslated();
    case ResultBadge::saved: return L::Overlay::badgeSaved();
    case ResultBadge::savedAndSynced: return L::MemoSync::syncSuccess();
    }
    return {};
}

QColor ResultBadgeView::fill(ResultBadge badge)
{
    switch (badge) {
    case ResultBadge::polished:
    case ResultBadge::savedAndSynced: return ModeColors::polishGreen();
    case ResultBadge::translated: return ModeColors::translatePurple();
    case ResultBadge::saved: return ModeColors::memoOrange();
    }
    return ModeColors::polishGreen();
}

void ResultBadgeView::setBadge(ResultBadge badge)
{
    if (badge == m_badge)
        return;
    m_badge = badge;
    updateGeometry();
    update();
}

void ResultBadgeView::setBadgeVisible(bool visible)
{
    if (visible == m_visible)
        return;
    m_visible = visible;
    delete m_animation;
    m_animation = new QVariantAnimation(this);
    m_animation->setStartValue(m_opacity);
    m_animation->setEndValue(visible ? 1.0 : 0.0);
    m_animation->setDuration(kAnimationMs);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    const double startScale = m_scale;
    const double endScale = visible ? 1.0 : 0.8;
    const double startOpacity = m_opacity;
    connect(m_animation, &QVariantAnimation::valueChanged, this,
            [this, startScale, endScale, startOpacity](const QVariant& v) {
                m_opacity = v.toDouble();
                const double span = m_visible ? 1.0 - startOpacity : startOpacity;
                const double t = span > 0 ? std::abs(m_opacity - startOpacity) / span : 1.0;
                m_scale = startScale + (endScale - startScale) * t;
                update();
            });
    m_animation->start();
}

QSize ResultBadgeView::sizeHint() const
{
    const QFontMetricsF fm(overlaySystemFont(kFontSize, QFont::Medium));
    return QSize(widthFor(m_badge), QSizeF(0, fm.height() + 2 * kVerticalPadding).toSize().height());
}

int ResultBadgeView::widthFor(ResultBadge badge)
{
    const QFontMetricsF fm(overlaySystemFont(kFontSize, QFont::Medium));
    return QSizeF(fm.horizontalAdvance(text(badge)) + 2 * kHorizontalPadding, 0).toSize().width() + 1;
}

void ResultBadgeView::paintEvent(QPaintEvent*)
{
    if (m_opacity <= 0)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(m_opacity);
    const QSizeF pill = QSizeF(sizeHint()).boundedTo(QSizeF(size()));
    QRectF r(QPointF((width() - pill.width()) / 2, (height() - pill.height()) / 2), pill);
    p.translate(r.center());
    p.scale(m_scale, m_scale);
    p.translate(-r.center());
    p.setPen(Qt::NoPen);
    p.setBrush(fill(m_badge));
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    p.setPen(Qt::white);
    p.setFont(overlaySystemFont(kFontSize, QFont::Medium));
    p.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, text(m_badge));
}

// ---------------------------------------------------------------------------------------------

CursorView::CursorView(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(sizeHint());
}

void CursorView::showEvent(QShowEvent*)
{
    delete m_animation;
    m_opacity = 1.0;
    m_animation = new OverlayLoop(
        2 * kBlinkHalfMs,
        [this](double progress) {
            // The fade is drawn in steps a viewer cannot tell from a continuous one; every step
            // repaints the capsule under the cursor, so not one per display frame.
            const double opacity = 1.0 - swing(progress);
            const bool end = opacity <= 0.0 || opacity >= 1.0;
            if (std::abs(opacity - m_opacity) < kMinVisibleOpacityStep && !(end && opacity != m_opacity))
                return;
            m_opacity = opacity;
            update();
        },
        this);
    m_animation->start();
}

void CursorView::hideEvent(QHideEvent*)
{
    delete m_animation;
    m_animation = nullptr;
    m_opacity = 1.0;
}

void CursorView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(m_opacity);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(0, 0, 2, 16), 1, 1);
}

// ---------------------------------------------------------------------------------------------

VisualEffectBlur::VisualEffectBlur(Material material, BlendingMode blendingMode, QWidget* parent)
    : QWidget(parent), m_material(material), m_blending(blendingMode)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void VisualEffectBlur::setMaterial(Material material)
{
    m_material = material;
    update();
}

void VisualEffectBlur::setBlendingMode(BlendingMode mode)
{
    m_blending = mode;
    update();
}

void VisualEffectBlur::setCornerRadius(double radius)
{
    m_cornerRadius = radius;
    update();
}

QColor VisualEffectBlur::tint(Material material)
{
    switch (material) {
    case Material::hudWindow: return QColor(30, 30, 32, 150);
    case Material::popover: return QColor(246, 246, 246, 200);
    case Material::underWindowBackground: return QColor(236, 236, 236, 220);
    }
    return QColor(30, 30, 32, 150);
}

void VisualEffectBlur::paintMaterial(QPainter& painter, const QPainterPath& shape, Material material)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(shape, tint(material));
    painter.restore();
}

void VisualEffectBlur::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), m_cornerRadius, m_cornerRadius);
    paintMaterial(p, shape, m_material);
}
