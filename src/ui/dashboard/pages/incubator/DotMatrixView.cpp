#include "DotMatrixView.h"

#include "PixelStyle.h"

#include "overlay/OverlayBlur.h"
#include "persona/KestrinMatrixModel.h"

#include <QDateTime>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>

#include <array>
#include <cmath>
#include <cstring>
#include <numbers>

namespace {
using M = KestrinMatrixModel;
constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kCellPoints = 8.0;  // background cell pitch on the canvas
constexpr double kCellInset = 0.5, kCellSide = 7.0, kCellRadius = 1.5;
constexpr double kPixelPoints = 4.0;  // persona pixel pitch
constexpr double kPixelInset = 0.25, kPixelSide = 3.5, kPixelRadius = 0.75;
constexpr double kUnlitOpacity = 0.04;
constexpr double kReferenceEpoch = 978307200.0;  // 2001-01-01 00:00:00 UTC in Unix seconds

// Reduced to one period first: the reference-date seconds are about 8e8.
inline double floorOf(double u)
{
    return u >= 0 && u < 9e15 ? double(qint64(u)) : std::floor(u);
}

inline double cycle(double t, double period)
{
    const double u = t / period;
    return u - floorOf(u);
}

// sin(2 pi x) for x in [0, 1) from a table (error below 2e-5, far below an 8-bit step).
constexpr int kSinSteps = 1024;
const std::array<double, kSinSteps + 1>& sinTable()
{
    static const auto table = [] {
        std::array<double, kSinSteps + 1> t{};
        for (int i = 0; i <= kSinSteps; ++i)
            t[i] = std::sin(kTwoPi * i / kSinSteps);
        return t;
    }();
    return table;
}

inline double sinCycle(double x)
{
    constexpr int kSteps = kSinSteps;
    const auto& table = sinTable();
    const double f = x * kSteps;
    const int i = std::clamp(int(f), 0, kSteps - 1);
    return table[i] + (table[i + 1] - table[i]) * (f - i);
}

inline double shimmerTurns(double turns, double t, double period)
{
    const double x = turns + cycle(t, period);
    return sinCycle(x - floorOf(x));
}

inline double shimmer(double phase, double t, double period)
{
    return shimmerTurns(phase / kTwoPi, t, period);
}

template <double (*wave)(double, double, double), typename Cell>
inline double litOpacityOf(const Cell& p, double t)
{
    const auto step = qint64((p.flickerOffset + t) * 3.0);
    double a = 0.05;
    if (step % 50 != 0)
        a = 0.65 + 0.12 * wave(p.phase1, t, p.freq1) + 0.08 * wave(p.phase2, t, p.freq2) +
            0.05 * wave(p.phase3, t, p.freq3);
    return std::clamp(a, 0.35, 0.95);
}

double uniform(double from, double to, bool closed)
{
    QRandomGenerator* g = QRandomGenerator::global();
    if (!closed)
        return from + g->generateDouble() * (to - from);
    constexpr quint64 steps = quint64(1) << 53;
    return from + double(g->bounded(steps + 1)) / double(steps) * (to - from);
}

// Saturating add of a sprite row; `pixels` a multiple of 4. Sixteen bytes at a time through
// locals, so the compiler needs no aliasing check to vectorise it.
inline void addRow(quint32* dst, const quint32* src, int pixels)
{
    auto* d = reinterpret_cast<uchar*>(dst);
    const auto* s = reinterpret_cast<const uchar*>(src);
    for (int i = 0; i < pixels * 4; i += 16) {
        uchar a[16], b[16];
        std::memcpy(a, d + i, 16);
        std::memcpy(b, s + i, 16);
        for (int k = 0; k < 16; ++k)
            a[k] = uchar(std::min(255, a[k] + b[k]));
        std::memcpy(d + i, a, 16);
    }
}

}  // namespace

DotMatrixView::DotMatrixView(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_cellLit.fill(0, M::bgCellCount);
    m_cellVisible.fill(1, M::bgCellCount);
    m_bootTimer.setInterval(bootTickMs);
    connect(&m_bootTimer, &QTimer::timeout, this, &DotMatrixView::bootTick);
    m_frameTimer.setInterval(frameIntervalMs);
    connect(&m_frameTimer, &QTimer::timeout, this, [this] {
        m_frameStale = true;
        Q_EMIT frameTick();
        update();
    });
}

void DotMatrixView::invalidateFrame()
{
    m_frameStale = true;
    update();
}

void DotMatrixView::updateLayer(const QRect& rect)
{
    update(rect);
}

void DotMatrixView::setFigure(const QList<bool>& kestrinMask, const QList<bool>& kestrinZone)
{
    m_mask = kestrinMask;
    m_zone = kestrinZone;
    for (int bgRow = 0; bgRow < M::bgRows; ++bgRow) {
        for (int bgCol = 0; bgCol < M::bgColumns; ++bgCol) {
            const int t = M::topLeftPixelOfBgCell(bgRow, bgCol);
            bool visible = true;
            for (int p : {t, t + 1, t + M::columns, t + M::columns + 1})
                visible = visible && !(p < m_zone.size() && m_zone[p]);
            m_cellVisible[bgRow * M::bgColumns + bgCol] = visible ? 1 : 0;
        }
    }
    m_deviceSize = QSize();
    m_revealedStale = true;
    invalidateFrame();
}

void DotMatrixView::setActivePixels(const QSet<int>& activePixels)
{
    m_cellLit.fill(0, M::bgCellCount);
    for (int p : activePixels)
        if (p >= 0 && p < M::pixelCount)
            m_cellLit[M::bgCellOfPixel(p)] = 1;
    m_baseDirty = true;
    m_revealedStale = true;
    const int count = int(activePixels.size());
    const bool changed = count != m_activeCount;
    m_activeCount = count;
    if (changed && m_shownOnce) {
        // More cells after a finished boot: replay the reveal from the part lit.
        if (m_lastActiveCount < count && m_bootComplete) {
            m_bootComplete = false;
            m_bootProgress = m_lastActiveCount >= 1 ? double(m_lastActiveCount) / count : 0.0;
            regenerateParams();
            startBootSequence();
        }
        m_lastActiveCount = count;
    }
    invalidateFrame();
}

void DotMatrixView::setKestrinOpacity(double opacity)
{
    if (qFuzzyCompare(m_kestrinOpacity, opacity))
        return;
    m_kestrinOpacity = opacity;
    invalidateFrame();
}

void DotMatrixView::regenerateParams()
{
    m_params.resize(M::bgCellCount);
    for (PixelParams& p : m_params) {
        p.bootOrder = uniform(0, 1, false);
        p.phase1 = uniform(0, kTwoPi, false);
        p.phase2 = uniform(0, kTwoPi, false);
        p.phase3 = uniform(0, kTwoPi, false);
        p.freq1 = uniform(1.5, 3.5, true);
        p.freq2 = uniform(3, 7, true);
        p.freq3 = uniform(0.7, 1.7, true);
        p.flickerOffset = uniform(0, 1000, false);
    }
    m_baseDirty = true;
    m_revealedStale = true;
}

void DotMatrixView::startBootSequence()
{
    m_bootTimer.stop();
    if (m_activeCount == 0) {
        m_bootComplete = true;
        return;
    }
    m_bootTimer.start();
}

void DotMatrixView::bootTick()
{
    m_bootProgress = std::min(m_bootProgress + bootStep, 1.0);
    if (m_bootProgress >= 1.0) {
        m_bootComplete = true;
        m_bootTimer.stop();
    }
    invalidateFrame();
}

void DotMatrixView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_shownOnce = true;
    regenerateParams();
    startBootSequence();
    m_frameTimer.start();
    if (m_paused) {
        m_bootTimer.stop();
        m_frameTimer.stop();
    }
}

void DotMatrixView::setPaused(bool paused)
{
    if (paused == m_paused)
        return;
    m_paused = paused;
    if (paused) {
        m_bootTimer.stop();
        m_frameTimer.stop();
    } else if (isVisible()) {
        if (!m_bootComplete && m_params.size() == M::bgCellCount)
            m_bootTimer.start();
        invalidateFrame();
        m_frameTimer.start();
    }
}

void DotMatrixView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_bootTimer.stop();
    m_frameTimer.stop();
}

void DotMatrixView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_deviceSize = QSize();
}

double DotMatrixView::referenceTimeNow()
{
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - kReferenceEpoch;
}

double DotMatrixView::figureOpacity(double kestrinOpacity, double t)
{
    return std::clamp(kestrinOpacity + breathAmplitude * std::sin(kTwoPi * cycle(t, breathPeriodS)), 0.05, 1.0);
}

double DotMatrixView::litOpacity(const PixelParams& p, double t)
{
    return litOpacityOf<shimmer>(p, t);
}

void DotMatrixView::litStepsOf(const LitCell* cells, qsizetype count, double t, int* steps)
{
    for (qsizetype i = 0; i < count; ++i)
        steps[i] = int(litOpacityOf<shimmerTurns>(cells[i], t) * (kOpacitySteps - 1) + 0.5);
}

QVector<int> DotMatrixView::litSteps(const QVector<PixelParams>& cells, double t)
{
    QVector<LitCell> lit;
    lit.reserve(cells.size());
    for (const PixelParams& p : cells)
        lit.append(LitCell{p.phase1 / kTwoPi, p.phase2 / kTwoPi, p.phase3 / kTwoPi, p.freq1, p.freq2, p.freq3,
                           p.flickerOffset, 0});
    QVector<int> steps(cells.size());
    litStepsOf(lit.constData(), lit.size(), t, steps.data());
    return steps;
}

void DotMatrixView::ensureLayers(const QSize& deviceSize)
{
    if (deviceSize == m_deviceSize)
        return;
    m_deviceSize = deviceSize;
    m_scale = double(deviceSize.width()) / canvasWidth;
    const double sigma = glowRadius * m_scale;

    // A cell's coverage: sharp over its blur (2 sigma of halo).
    const int cell = int(std::ceil(kCellPoints * m_scale));
    m_spriteInset = int(std::ceil(2 * sigma));
    m_spriteSize = cell + 2 * m_spriteInset;
    m_spriteStride = (m_spriteSize + 3) / 4 * 4;
    QImage sharp(m_spriteSize, m_spriteSize, QImage::Format_ARGB32_Premultiplied);
    sharp.fill(Qt::transparent);
    {
        QPainter p(&sharp);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(m_spriteInset, m_spriteInset);
        p.scale(m_scale, m_scale);
        QPainterPath path;
        path.addRoundedRect(QRectF(kCellInset, kCellInset, kCellSide, kCellSide), kCellRadius, kCellRadius);
        p.fillPath(path, Qt::white);
    }
    QImage glow = sharp;
    blurImage(glow, sigma);
    QVector<double> coverage(m_spriteSize * m_spriteSize);
    for (int y = 0; y < m_spriteSize; ++y) {
        const QRgb* s = reinterpret_cast<const QRgb*>(sharp.constScanLine(y));
        const QRgb* g = reinterpret_cast<const QRgb*>(glow.constScanLine(y));
        for (int x = 0; x < m_spriteSize; ++x) {
            const double sa = qAlpha(s[x]) / 255.0, ga = qAlpha(g[x]) / 255.0;
            coverage[y * m_spriteSize + x] = sa + ga * (1 - sa);
        }
    }
    auto makeSprite = [&](const QColor& c, double opacity, quint32* out) {
        for (int y = 0; y < m_spriteSize; ++y) {
            for (int x = 0; x < m_spriteStride; ++x) {
                const double a = x < m_spriteSize ? coverage[y * m_spriteSize + x] * opacity : 0.0;
                out[y * m_spriteStride + x] = qRgba(int(c.red() * a + 0.5), int(c.green() * a + 0.5),
                                                    int(c.blue() * a + 0.5), int(255 * a + 0.5));
            }
        }
    };
    const int spritePixels = m_spriteSize * m_spriteStride;
    m_greySprite.resize(spritePixels);
    makeSprite(PixelStyle::grey(), kUnlitOpacity, m_greySprite.data());
    m_greenSprites.resize(spritePixels * kOpacitySteps);
    for (int level = 0; level < kOpacitySteps; ++level)
        makeSprite(PixelStyle::green(), double(level) / (kOpacitySteps - 1),
                   m_greenSprites.data() + level * spritePixels);

    // Padded so sprites never need clipping; the margin lies inside.
    m_pad = std::max(m_spriteInset + 4, m_marginDevice);
    m_cellOrigin.resize(M::bgCellCount);
    for (int bgRow = 0; bgRow < M::bgRows; ++bgRow)
        for (int bgCol = 0; bgCol < M::bgColumns; ++bgCol)
            m_cellOrigin[bgRow * M::bgColumns + bgCol] =
                QPoint(int(std::lround(bgCol * kCellPoints * m_scale)) - m_spriteInset + m_pad,
                       int(std::lround(bgRow * kCellPoints * m_scale)) - m_spriteInset + m_pad);
    m_work = QImage(deviceSize + QSize(2 * m_pad, 2 * m_pad), QImage::Format_ARGB32_Premultiplied);
    rebuildFigure();
    m_baseDirty = true;
}

void DotMatrixView::stamp(QImage& buffer, QPoint origin, const quint32* sprite) const
{
    const int stride = int(buffer.bytesPerLine() / 4);
    quint32* row = reinterpret_cast<quint32*>(buffer.bits()) + origin.y() * stride + origin.x();
    for (int y = 0; y < m_spriteSize; ++y, row += stride)
        addRow(row, sprite + y * m_spriteStride, m_spriteStride);
}

void DotMatrixView::rebuildFigure()
{
    QImage sharp(m_deviceSize, QImage::Format_ARGB32_Premultiplied);
    sharp.fill(Qt::transparent);
    {
        QPainter p(&sharp);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(m_scale, m_scale);
        QPainterPath path;
        for (int i = 0; i < m_mask.size() && i < M::pixelCount; ++i) {
            if (!m_mask[i])
                continue;
            const int row = i / M::columns, col = i % M::columns;
            path.addRoundedRect(
                QRectF(col * kPixelPoints + kPixelInset, row * kPixelPoints + kPixelInset, kPixelSide, kPixelSide),
                kPixelRadius, kPixelRadius);
        }
        p.fillPath(path, PixelStyle::green());
    }
    m_figure = sharp;
    blurImage(m_figure, glowRadius * m_scale);
    {
        QPainter p(&m_figure);
        p.drawImage(0, 0, sharp);
    }
    // Cropped, so a frame blends only what it covers.
    QRect used;
    for (int y = 0; y < m_figure.height(); ++y) {
        const quint32* row = reinterpret_cast<const quint32*>(m_figure.constScanLine(y));
        for (int x = 0; x < m_figure.width(); ++x)
            if (row[x] != 0)
                used |= QRect(x, y, 1, 1);
    }
    m_figureAt = used.topLeft();
    m_figure = m_figure.copy(used);
}

void DotMatrixView::rebuildBase()
{
    m_base = QImage(m_work.size(), QImage::Format_ARGB32_Premultiplied);
    m_base.fill(Qt::black);
    if (m_params.size() != M::bgCellCount)
        return;  // before the first appearance only the figure is drawn
    for (int c = 0; c < M::bgCellCount; ++c)
        if (m_cellVisible[c] && !m_baseRevealed[c])
            stamp(m_base, m_cellOrigin[c], m_greySprite.constData());
}

void DotMatrixView::updateRevealed(bool haveParams, double progress)
{
    const double key = m_bootComplete ? 2.0 : progress;
    if (!m_revealedStale && key == m_revealedProgress)
        return;
    m_revealedStale = false;
    m_revealedProgress = key;
    QVector<char> revealed(M::bgCellCount, 0);
    m_litCells.clear();
    if (haveParams) {
        for (int c = 0; c < M::bgCellCount; ++c) {
            const PixelParams& p = m_params[c];
            revealed[c] = m_cellVisible[c] && m_cellLit[c] && (m_bootComplete || p.bootOrder < progress);
            if (revealed[c])
                m_litCells.append(LitCell{p.phase1 / kTwoPi, p.phase2 / kTwoPi, p.phase3 / kTwoPi, p.freq1, p.freq2,
                                          p.freq3, p.flickerOffset, c});
        }
    }
    if (revealed != m_baseRevealed) {
        m_baseRevealed = revealed;
        m_baseDirty = true;
    }
}

void DotMatrixView::renderPicture(const QSize& deviceSize, double t)
{
    ensureLayers(deviceSize);
    const bool haveParams = m_params.size() == M::bgCellCount;
    const double progress = easedProgress(m_bootComplete ? 1.0 : m_bootProgress);

    // The base holds every visible cell not shown green, in grey.
    updateRevealed(haveParams, progress);
    if (m_baseDirty || m_base.size() != m_work.size()) {
        rebuildBase();
        m_baseDirty = false;
    }
    std::memcpy(m_work.bits(), m_base.constBits(), size_t(m_base.sizeInBytes()));
    const int spritePixels = m_spriteSize * m_spriteStride;
    const qsizetype stride = m_work.bytesPerLine() / 4;
    quint32* const work = reinterpret_cast<quint32*>(m_work.bits());
    const quint32* const sprites = m_greenSprites.constData();
    m_litSteps.resize(m_litCells.size());
    litStepsOf(m_litCells.constData(), m_litCells.size(), t, m_litSteps.data());
    const int* step = m_litSteps.constData();
    for (const LitCell& lit : std::as_const(m_litCells)) {
        const QPoint o = m_cellOrigin[lit.cell];
        quint32* at = work + o.y() * stride + o.x();
        const quint32* sprite = sprites + *step++ * spritePixels;
        for (int y = 0; y < m_spriteSize; ++y, at += stride, sprite += m_spriteStride)
            addRow(at, sprite, m_spriteStride);
    }
    if (!m_figure.isNull()) {
        QPainter p(&m_work);
        p.setOpacity(figureOpacity(m_kestrinOpacity, t));
        p.drawImage(m_figureAt + QPoint(m_pad, m_pad), m_figure);
    }
}

QImage DotMatrixView::workView(int inset, QImage::Format format)
{
    const QSize size = m_work.size() - QSize(2 * inset, 2 * inset);
    return QImage(m_work.bits() + inset * m_work.bytesPerLine() + inset * 4, size.width(), size.height(),
                  m_work.bytesPerLine(), format);
}

void DotMatrixView::renderFrame(QImage& target, double t)
{
    m_frame = QImage();
    m_frameStale = true;
    renderPicture(target.size(), t);
    const qsizetype rowBytes = qsizetype(target.width()) * 4;
    for (int y = 0; y < target.height(); ++y)
        std::memcpy(target.scanLine(y), m_work.constScanLine(y + m_pad) + m_pad * 4, size_t(rowBytes));
}

void DotMatrixView::setMargin(int points)
{
    if (points == m_margin)
        return;
    m_margin = points;
    m_deviceSize = QSize();
    m_frame = QImage();
    update();
}

void DotMatrixView::paintEvent(QPaintEvent* event)
{
    const qreal dpr = devicePixelRatioF();
    const QSize device = (QSizeF(size()) * dpr).toSize();
    if (!prepareFrame(device, int(std::lround(m_margin * dpr))))
        return;
    auto toDevice = [dpr](const QRect& r) {
        return QRectF(QPointF(r.topLeft()) * dpr, QSizeF(r.size()) * dpr).toAlignedRect();
    };
    const QRegion dirty = event->region() & rect();
    QPainter p(this);
    for (const QRect& r : dirty) {
        const QRect d = toDevice(r) & m_frame.rect();
        for (int top = d.top(); top <= d.bottom(); top += PixelStyle::blitBandRows) {
            const QRect band(d.left(), top, d.width(), std::min(PixelStyle::blitBandRows, d.bottom() + 1 - top));
            p.drawImage(QRectF(QPointF(band.topLeft()) / dpr, QSizeF(band.size()) / dpr), m_frame, band);
        }
    }
    if (m_overlay && !dirty.isEmpty()) {
        p.setClipRect(dirty.boundingRect());
        m_overlay(p, dirty);
    }
}

bool DotMatrixView::prepareFrame(const QSize& device, int margin)
{
    const QSize picture = device - QSize(2 * margin, 2 * margin);
    if (picture.isEmpty())
        return false;
    if (m_frame.size() != device || margin != m_marginDevice || picture != m_deviceSize) {  // or null
        m_marginDevice = margin;
        m_deviceSize = QSize();
        m_frameStale = true;
    }
    // Layer repaints reuse the last frame; the margin is made black again after the glow.
    if (m_frameStale) {
        renderPicture(picture, referenceTimeNow());
        // Opaque: painted as a copy, not blended.
        m_frame = workView(m_pad - margin, QImage::Format_RGB32);
        for (int y = 0; y < device.height() && margin > 0; ++y) {
            auto* row = reinterpret_cast<quint32*>(m_frame.scanLine(y));
            if (y < margin || y >= device.height() - margin) {
                std::fill(row, row + device.width(), 0xff000000u);
            } else {
                std::fill(row, row + margin, 0xff000000u);
                std::fill(row + device.width() - margin, row + device.width(), 0xff000000u);
            }
        }
        m_frameStale = false;
    }
    return true;
}
