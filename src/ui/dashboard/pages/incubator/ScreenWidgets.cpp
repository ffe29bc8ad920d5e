#include "ScreenWidgets.h"

#include "DotMatrixView.h"
#include "PixelStyle.h"

#include <QAccessibleWidget>
#include <QDateTime>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRadialGradient>
#include <QTextLayout>
#include <QVariantAnimation>

#include <cmath>
#include <numbers>

namespace {
// Ease-in-out, auto-reversing: 0 -> 1 -> 0 over two half cycles.
double easedSwing(qint64 elapsedMs, int halfCycleMs)
{
    const double phase = std::fmod(double(elapsedMs) / halfCycleMs, 2.0);
    const double x = phase <= 1.0 ? phase : 2.0 - phase;
    return 0.5 - 0.5 * std::cos(std::numbers::pi * x);
}

QRect mappedTo(const QWidget* from, const QRect& r, const QWidget* to)
{
    const QWidget* window = from->window();
    return r.translated(from->mapTo(window, QPoint()) - to->mapTo(window, QPoint()));
}
}  // namespace

// ---------------------------------------------------------------------------------------------
// CRTEffectsView

CRTEffectsView::CRTEffectsView(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

QList<int> CRTEffectsView::scanLineRows(int height)
{
    QList<int> rows;
    for (int y = 0; y < height; y += lineSpacing)
        rows << y;
    return rows;
}

void CRTEffectsView::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    m_layer.paint(p, size(), devicePixelRatioF(), event->region());
}

void CRTEffectsLayer::prepare(const QSize& size, qreal dpr)
{
    using V = CRTEffectsView;
    const int width = size.width(), height = size.height();
    // Drawn once per size.
    if (m_size == size && m_cache.size() == (QSizeF(size) * dpr).toSize())
        return;
    m_size = size;
    m_cache = QImage((QSizeF(size) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    m_cache.setDevicePixelRatio(dpr);
    m_cache.fill(Qt::transparent);
    QPainter c(&m_cache);
    QColor line(Qt::black);
    line.setAlphaF(float(V::lineOpacity));
    for (int y : V::scanLineRows(height))
        c.fillRect(QRectF(0, y, width, 1), line);
    const QPointF centre(width / 2.0, height / 2.0);
    QRadialGradient vignette(centre, V::vignetteOuter);
    QColor dark(Qt::black);
    dark.setAlphaF(float(V::vignetteOpacity));
    vignette.setColorAt(0, Qt::transparent);
    vignette.setColorAt(V::vignetteInner / V::vignetteOuter, Qt::transparent);
    vignette.setColorAt(1, dark);
    vignette.setSpread(QGradient::PadSpread);
    c.fillRect(QRect(QPoint(0, 0), size), vignette);
    c.end();
    // Blended only where it darkens: the scan lines and beyond the vignette's inner radius.
    m_drawn = QRegion();
    for (int y : V::scanLineRows(height))
        m_drawn += QRect(0, y, width, 1);
    const double inner = V::vignetteInner;
    for (int y = 0; y < height; ++y) {
        const double dy = y + 0.5 - centre.y();
        if (dy * dy >= inner * inner) {
            m_drawn += QRect(0, y, width, 1);
            continue;
        }
        const double reach = std::sqrt(inner * inner - dy * dy);
        const int left = int(std::ceil(centre.x() - reach)), right = int(std::floor(centre.x() + reach));
        if (left > 0)
            m_drawn += QRect(0, y, left, 1);
        if (right < width)
            m_drawn += QRect(right, y, width - right, 1);
    }
    // In bands, below the height the raster engine splits over its threads.
    m_bands.clear();
    for (int top = 0; top < height; top += PixelStyle::blitBandRows) {
        const QRect band(0, top, width, std::min(PixelStyle::blitBandRows, height - top));
        m_bands.append({band, m_drawn & band});
    }
}

void CRTEffectsLayer::paint(QPainter& p, const QSize& size, qreal dpr, const QRegion& wanted)
{
    prepare(size, dpr);
    const bool everything = wanted.contains(QRect(QPoint(0, 0), size));
    p.save();
    for (const auto& [band, drawn] : std::as_const(m_bands)) {
        const QRegion inBand = everything ? drawn : drawn & wanted;
        if (inBand.isEmpty())
            continue;
        p.setClipRegion(inBand);
        p.drawImage(band, m_cache, QRectF(QPointF(band.topLeft()) * dpr, QSizeF(band.size()) * dpr));
    }
    p.restore();
}

// ---------------------------------------------------------------------------------------------
// LevelInfoBar

LevelInfoBar::LevelInfoBar(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void LevelInfoBar::setLevel(int level)
{
    if (m_level != level) {
        m_level = level;
        m_cache = QPixmap();
        changed();
    }
}

void LevelInfoBar::setProgressFraction(double fraction)
{
    if (m_fraction != fraction) {
        m_fraction = fraction;
        m_cache = QPixmap();
        changed();
    }
}

void LevelInfoBar::changed()
{
    if (m_paintedBy)
        m_paintedBy->updateLayer(mappedTo(this, rect(), m_paintedBy));
    else
        update();
}

double LevelInfoBar::clampedProgress(double fraction)
{
    if (!(fraction > 0))
        return 0;
    return fraction > 1 ? 1 : fraction;
}

QString LevelInfoBar::percentText(double fraction)
{
    return QString::number(int(std::trunc(clampedProgress(fraction) * 100))) + QLatin1Char('%');
}

QSize LevelInfoBar::sizeHint() const
{
    return {200, QFontMetrics(PixelStyle::monoFont(9, QFont::Bold)).height() + 10};
}

void LevelInfoBar::paintEvent(QPaintEvent*)
{
    if (m_paintedBy)
        return;
    QPainter p(this);
    paintOnto(p);
}

void LevelInfoBar::paintOnto(QPainter& p)
{
    const qreal dpr = devicePixelRatioF();
    const QSize device = (QSizeF(size()) * dpr).toSize();
    if (m_cache.size() != device) {
        m_cache = QPixmap(device);
        m_cache.setDevicePixelRatio(dpr);
        m_cache.fill(Qt::transparent);
        QPainter bar(&m_cache);
        drawBar(bar);
    }
    p.drawPixmap(0, 0, m_cache);
}

void LevelInfoBar::drawBar(QPainter& p)
{
    PixelStyle::drawPixelBorder(p, rect());
    const QRect inner = rect().adjusted(8, 5, -8, -5);
    const QString label = QStringLiteral("Lv.%1").arg(m_level);
    const QString percent = percentText(m_fraction);
    const QFont bold = PixelStyle::monoFont(9, QFont::Bold);
    const QFont medium = PixelStyle::monoFont(9, QFont::Medium);
    const int labelWidth = QFontMetrics(bold).horizontalAdvance(label);
    const int percentWidth = QFontMetrics(medium).horizontalAdvance(percent);
    p.setFont(bold);
    p.setPen(PixelStyle::green(0.9));
    p.drawText(QRect(inner.left(), inner.top(), labelWidth, inner.height()), Qt::AlignVCenter | Qt::AlignLeft, label);
    p.setFont(medium);
    p.setPen(PixelStyle::green(0.7));
    p.drawText(QRect(inner.right() - percentWidth + 1, inner.top(), percentWidth, inner.height()),
               Qt::AlignVCenter | Qt::AlignRight, percent);
    const int barLeft = inner.left() + labelWidth + 6;
    const int barWidth = std::max(0, inner.right() + 1 - percentWidth - 6 - barLeft);
    const QRectF track(barLeft, inner.center().y() - 1.5, barWidth, 4);
    p.fillRect(track, PixelStyle::green(0.15));
    p.fillRect(QRectF(track.left(), track.top(), clampedProgress(m_fraction) * barWidth, 4), PixelStyle::green(0.6));
}

// ---------------------------------------------------------------------------------------------
// RPGDialogView

namespace {
// A button with a press action while tappable, static text otherwise.
class RPGDialogAccessible : public QAccessibleWidget {
public:
    explicit RPGDialogAccessible(RPGDialogView* view) : QAccessibleWidget(view, QAccessible::StaticText) {}

    QAccessible::Role role() const override
    {
        return box()->tappable() ? QAccessible::Button : QAccessible::StaticText;
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        if (box()->content().isInteractive && box()->content().isDisabled)
            s.disabled = true;
        return s;
    }
    QStringList actionNames() const override { return box()->tappable() ? QStringList{pressAction()} : QStringList{}; }
    void doAction(const QString& name) override
    {
        if (name == pressAction())
            box()->tap();
    }

private:
    RPGDialogView* box() const { return static_cast<RPGDialogView*>(widget()); }
};

QAccessibleInterface* dialogAccessible(const QString& className, QObject* object)
{
    if (className == QLatin1String("RPGDialogView") && object && object->isWidgetType())
        return new RPGDialogAccessible(static_cast<RPGDialogView*>(object));
    return nullptr;
}
}  // namespace

RPGDialogView::RPGDialogView(QWidget* parent)
    : QWidget(parent), m_font(PixelStyle::monoFont(9, QFont::Medium)), m_lineHeight(QFontMetrics(m_font).height())
{
    static const bool accessibleInstalled = (QAccessible::installFactory(dialogAccessible), true);
    Q_UNUSED(accessibleInstalled);
    setAttribute(Qt::WA_NoSystemBackground);
    m_animation.setInterval(animationFrameMs);
    connect(&m_animation, &QTimer::timeout, this, &RPGDialogView::animationTick);
}

void RPGDialogView::setExternalClock(bool external)
{
    m_externalClock = external;
    updateAnimation();
}

bool RPGDialogView::needsAnimation() const
{
    return isVisible() && !m_content.text.isNull() &&
           (m_content.isTyping || m_content.isBlinking || m_content.isLoading);
}

void RPGDialogView::animationTick()
{
    if (needsAnimation())
        changed(m_box);
}

void RPGDialogView::changed(const QRect& area)
{
    if (m_paintedBy)
        m_paintedBy->updateLayer(mappedTo(this, area, m_paintedBy));
    else
        update(area);
}

void RPGDialogView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void RPGDialogView::relayout()
{
    const QFontMetrics fm(PixelStyle::monoFont(9, QFont::Medium));
    const int textWidth = width() - 12 - 16 - (m_content.isLoading ? 14 : 0) -
                          (m_content.isTyping ? fm.horizontalAdvance(QChar(0x258C)) : 0);
    m_lines = layoutLines(textWidth);
    const int h = int(std::max<qsizetype>(1, m_lines.size())) * fm.height() + 12;
    m_box = QRect(6, height() - 5 - h, width() - 12, h);
}

bool RPGDialogView::isCrossFading() const
{
    return m_crossFade && m_crossFade->state() == QAbstractAnimation::Running;
}

void RPGDialogView::setContent(const Content& content, bool crossFade)
{
    if (content == m_content)
        return;
    if (crossFade && isVisible()) {
        if (!m_content.text.isNull())
            m_leaving = Leaving{m_content, m_lines, m_box};
        if (!m_crossFade) {
            m_crossFade = new QVariantAnimation(this);
            m_crossFade->setDuration(crossFadeMs);
            m_crossFade->setEasingCurve(QEasingCurve::InOutQuad);
            m_crossFade->setStartValue(0.0);
            m_crossFade->setEndValue(1.0);
            connect(m_crossFade, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
                m_fade = v.toDouble();
                changed(rect());
            });
            connect(m_crossFade, &QVariantAnimation::finished, this, [this] {
                m_leaving.reset();
                m_fade = 1.0;
                if (m_content.text.isNull())
                    hide();
                changed(rect());
            });
        }
        m_fade = 0.0;
        m_crossFade->stop();
        m_crossFade->start();
    } else if (m_crossFade && !isCrossFading()) {
        m_leaving.reset();
        m_fade = 1.0;
    }
    const bool cursorAppears = content.isTyping && !m_content.isTyping;
    m_content = content;
    if (cursorAppears || !m_animation.isActive())
        m_animationStart = QDateTime::currentMSecsSinceEpoch();
    setCursor(tappable() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setFocusPolicy(tappable() ? Qt::StrongFocus : Qt::NoFocus);
    // Screen readers get a typed line once it is whole.
    if (!m_content.isTyping)
        setAccessibleName(m_content.text);
    const QRect before = m_box;
    relayout();
    updateAnimation();
    // Only the boxes, not the whole screen the view spans.
    changed(before.united(m_box));
}

void RPGDialogView::updateAnimation()
{
    const bool animate = !m_externalClock && needsAnimation();
    if (animate && !m_animation.isActive())
        m_animation.start();
    else if (!animate)
        m_animation.stop();
}

void RPGDialogView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    updateAnimation();
}

void RPGDialogView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_animation.stop();
}

QStringList RPGDialogView::layoutLines(int width) const
{
    QStringList lines;
    if (m_content.text.isEmpty() || width <= 0)
        return lines;
    // The layout breaks only at a line separator.
    QString text = m_content.text;
    text.replace(QLatin1String("\r\n"), QString(QChar::LineSeparator));
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    text.replace(QLatin1Char('\r'), QChar::LineSeparator);
    QTextLayout layout(text, PixelStyle::monoFont(9, QFont::Medium));
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
        if (lines.size() == maxLines) {
            const int end = line.textStart() + line.textLength();
            if (end < text.size()) {
                const QFontMetrics fm(PixelStyle::monoFont(9, QFont::Medium));
                const QString rest = text.mid(end).replace(QChar::LineSeparator, QLatin1Char(' '));
                lines.last() = fm.elidedText(lines.last() + QLatin1Char(' ') + rest.trimmed(), Qt::ElideRight, width);
            }
            break;
        }
    }
    layout.endLayout();
    return lines;
}

QRect RPGDialogView::boxRect() const
{
    return m_box;
}

QStringList RPGDialogView::shownLines() const
{
    return m_lines;
}

void RPGDialogView::paintEvent(QPaintEvent*)
{
    if (m_paintedBy)
        return;
    QPainter p(this);
    paintOnto(p);
}

void RPGDialogView::paintOnto(QPainter& p) const
{
    if (m_content.text.isNull() && !m_leaving)
        return;
    const qint64 elapsed = QDateTime::currentMSecsSinceEpoch() - m_animationStart;
    if (m_leaving) {
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.setOpacity(1.0 - m_fade);
        drawBox(p, m_leaving->content, m_leaving->lines, m_leaving->box, shadeAt(m_leaving->content, elapsed));
        p.setOpacity(m_fade);
        if (!m_content.text.isNull())
            drawBox(p, m_content, m_lines, m_box, shadeAt(m_content, elapsed));
        p.restore();
        return;
    }
    if (m_box.isEmpty())
        return;
    // Cached as a clear image per shade; only its outer border blends with what lies below.
    const qreal dpr = devicePixelRatioF();
    const LookOf of{m_content, m_lines, m_box, dpr};
    if (!(of == m_lookOf)) {
        m_lookOf = of;
        m_looks.clear();
    }
    const Shade shade = shadeAt(m_content, elapsed);
    const quint64 key = (quint64(quint16(shade.textAlpha)) << 32) | (quint64(quint16(shade.cursorAlpha)) << 16) |
                        quint64(quint16(shade.spinnerLead));
    auto it = m_looks.find(key);
    if (it == m_looks.end()) {
        if (m_looks.size() >= 64)
            m_looks.clear();  // no shade set is this large; a bound all the same
        QImage look((QSizeF(m_box.size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
        look.setDevicePixelRatio(dpr);
        look.fill(Qt::transparent);
        QPainter l(&look);
        l.setRenderHint(QPainter::Antialiasing);
        l.translate(-m_box.topLeft());
        drawBox(l, m_content, m_lines, m_box, shade);
        l.end();
        it = m_looks.insert(key, look);
    }
    p.drawImage(m_box.topLeft(), *it);
}

RPGDialogView::Shade RPGDialogView::shadeAt(const Content& content, qint64 elapsed) const
{
    Shade s;
    if (content.isLoading)
        s.spinnerLead = int((elapsed / 100) % 8);
    const double opacity = content.isBlinking ? 0.85 + 0.15 * easedSwing(elapsed, pulseHalfCycleMs) : 0.85;
    s.textAlpha = int(std::lround(opacity * content.textColor.alphaF() * 255));
    if (content.isTyping)
        s.cursorAlpha = int(std::lround(0.7 * (1.0 - easedSwing(elapsed, cursorFadeMs)) * 255));
    return s;
}

void RPGDialogView::drawBox(QPainter& p, const Content& content, const QStringList& lines, const QRect& box,
                            const Shade& shade) const
{
    PixelStyle::drawPixelBorder(p, box);
    const int lineHeight = m_lineHeight;
    int x = box.left() + 8;
    const int top = box.top() + 6;
    if (shade.spinnerLead >= 0) {
        // Eight ticks, the brightest one turning.
        const QPointF c(x + 5, top + lineHeight / 2.0);
        for (int i = 0; i < 8; ++i) {
            const double angle = i * std::numbers::pi / 4;
            QColor tick = content.textColor;
            tick.setAlphaF(float(0.25 + 0.75 * (((i - shade.spinnerLead + 8) % 8) == 0 ? 1.0 : 0.3)));
            p.setPen(QPen(tick, 1.2, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(c + QPointF(std::cos(angle) * 2.2, std::sin(angle) * 2.2),
                       c + QPointF(std::cos(angle) * 4.8, std::sin(angle) * 4.8));
        }
        x += 14;
    }
    QColor textColor = content.textColor;
    textColor.setAlpha(shade.textAlpha);
    p.setFont(m_font);
    p.setPen(textColor);
    int lastRight = x;
    for (int i = 0; i < lines.size(); ++i) {
        const int y = top + i * lineHeight;
        const QStaticText& line = staticText(lines[i]);
        p.drawStaticText(QPointF(x, y), line);
        lastRight = x + int(std::ceil(line.size().width()));
    }
    if (shade.cursorAlpha >= 0) {
        QColor cursor = content.textColor;
        cursor.setAlpha(shade.cursorAlpha);
        p.setPen(cursor);
        const int lineIndex = std::max<qsizetype>(0, lines.size() - 1);
        p.drawStaticText(QPointF(lastRight, top + int(lineIndex) * lineHeight), staticText(QString(QChar(0x258C))));
    }
}

const QStaticText& RPGDialogView::staticText(const QString& text) const
{
    auto it = m_shaped.find(text);
    if (it == m_shaped.end()) {
        if (m_shaped.size() > 32)
            m_shaped.clear();  // typed lines leave their prefixes behind
        QStaticText shaped(text);
        shaped.setTextFormat(Qt::PlainText);
        shaped.setPerformanceHint(QStaticText::AggressiveCaching);
        shaped.prepare(QTransform(), m_font);
        it = m_shaped.insert(text, shaped);
    }
    return *it;
}

void RPGDialogView::mousePressEvent(QMouseEvent* event)
{
    m_pressed = tappable() && boxRect().contains(event->position().toPoint());
    event->setAccepted(m_pressed);
}

void RPGDialogView::mouseReleaseEvent(QMouseEvent* event)
{
    const bool hit = m_pressed && tappable() && boxRect().contains(event->position().toPoint());
    m_pressed = false;
    if (hit)
        tap();
}

void RPGDialogView::tap()
{
    if (tappable() && m_onTap)
        m_onTap();
}

void RPGDialogView::keyPressEvent(QKeyEvent* event)
{
    if (tappable() &&
        (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        tap();
        return;
    }
    QWidget::keyPressEvent(event);
}
