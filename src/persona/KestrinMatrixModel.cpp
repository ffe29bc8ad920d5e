#include "KestrinMatrixModel.h"

#include "core/Log.h"
#include "core/UserDefaults.h"

#include <QDebug>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QSvgRenderer>
#include <QtEndian>

#include <algorithm>
#include <numeric>

// A resource of a static library must be registered by name, outside any namespace.
static void initPersonaResources()
{
    Q_INIT_RESOURCE(persona);
}

std::optional<SeededRandomNumberGenerator> SeededRandomNumberGenerator::withSeed(quint64 seed)
{
    if (seed == 0)
        return std::nullopt;
    return SeededRandomNumberGenerator(seed);
}

quint64 SeededRandomNumberGenerator::next()
{
    quint64 x = m_state;
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    m_state = x;
    return x;
}

KestrinMatrixModel::KestrinMatrixModel() : m_mask(pixelCount, false), m_zone(pixelCount, false)
{
    loadMaskFromSVG();
    computeKestrinZone(zoneRadius);
    if (!loadActivationOrder())
        shuffleActivationOrder();
}

KestrinMatrixModel::KestrinMatrixModel(QList<bool> kestrinMask, QList<qint64> activationOrder)
    : m_mask(std::move(kestrinMask)), m_zone(pixelCount, false), m_order(std::move(activationOrder))
{
    if (m_mask.size() != pixelCount)
        m_mask = QList<bool>(pixelCount, false);
    computeKestrinZone(zoneRadius);
}

void KestrinMatrixModel::loadMaskFromSVG(const QString& path)
{
    initPersonaResources();
    QSvgRenderer svg(path);
    const QSizeF size = svg.defaultSize();
    if (!svg.isValid() || size.width() <= 0 || size.height() <= 0) {
        qCWarning(lcPersona).noquote()
            << "[KestrinMatrixModel] ⚠️ Failed to load kestrinmask.svg, using empty mask";
        m_mask = QList<bool>(pixelCount, false);
        return;
    }
    QImage bitmap(columns, rows, QImage::Format_ARGB32_Premultiplied);
    if (bitmap.isNull()) {
        qCWarning(lcPersona).noquote() << "[KestrinMatrixModel] ⚠️ Failed to create bitmap, using empty mask";
        m_mask = QList<bool>(pixelCount, false);
        return;
    }
    bitmap.fill(Qt::black);
    {
        QPainter p(&bitmap);
        const double s = std::min(columns / size.width(), rows / size.height()) * maskFill;
        const QRectF target((columns - size.width() * s) * 0.5, (rows - size.height() * s) * 0.5, size.width() * s,
                            size.height() * s);
        svg.render(&p, target);
    }
    QList<bool> mask(pixelCount, false);
    int on = 0;
    for (int row = 0; row < rows; ++row) {
        const QRgb* line = reinterpret_cast<const QRgb*>(bitmap.constScanLine(row));
        for (int col = 0; col < columns; ++col) {
            // The bitmap is opaque, so premultiplied and straight values agree; brightness is the
            // largest component, on when strictly above half (128 of 255 and up).
            const QRgb c = line[col];
            const int brightest = std::max({qRed(c), qGreen(c), qBlue(c)});
            if (brightest * 2 > 255) {
                mask[row * columns + col] = true;
                ++on;
            }
        }
    }
    m_mask = std::move(mask);
    qCInfo(lcPersona).noquote() << "[KestrinMatrixModel] ✅ Loaded kestrinMask from SVG, kestrin pixels:" << on;
}

void KestrinMatrixModel::computeKestrinZone(int radius)
{
    radius = std::max(0, radius);
    QList<bool> zone(pixelCount, false);
    int zoneCount = 0, maskCount = 0;
    // Dilation by a square: mark the (2r+1)^2 neighbourhood of every mask pixel.
    for (int row = 0; row < rows; ++row) {
        for (int col = 0; col < columns; ++col) {
            if (!m_mask.value(row * columns + col))
                continue;
            ++maskCount;
            for (int r = std::max(0, row - radius); r <= std::min(rows - 1, row + radius); ++r)
                for (int c = std::max(0, col - radius); c <= std::min(columns - 1, col + radius); ++c)
                    zone[r * columns + c] = true;
        }
    }
    zoneCount = int(std::count(zone.cbegin(), zone.cend(), true));
    m_zone = std::move(zone);
    qCInfo(lcPersona).noquote() << QStringLiteral(
                                       "[KestrinMatrixModel] ✅ Computed kestrinZone (radius=%1), border pixels: %2")
                                       .arg(radius)
                                       .arg(zoneCount - maskCount);
}

quint64 KestrinMatrixModel::boundedDraw(quint64 upperBound, const std::function<quint64()>& next)
{
    using u128 = unsigned __int128;
    quint64 r = next();
    u128 m = u128(r) * upperBound;
    if (quint64(m) < upperBound) {
        const quint64 t = (0 - upperBound) % upperBound;
        while (quint64(m) < t) {
            r = next();
            m = u128(r) * upperBound;
        }
    }
    return quint64(m >> 64);
}

QList<qint64> KestrinMatrixModel::shuffledOrder(const std::function<quint64()>& next)
{
    QList<qint64> order(pixelCount);
    std::iota(order.begin(), order.end(), qint64(0));
    for (int i = pixelCount - 1; i >= 1; --i) {
        const auto j = qsizetype(boundedDraw(quint64(i) + 1, next));
        if (j != i)
            std::swap(order[i], order[j]);
    }
    return order;
}

bool KestrinMatrixModel::shuffleActivationOrder(std::optional<quint64> seed)
{
    if (seed) {
        auto generator = SeededRandomNumberGenerator::withSeed(*seed);
        if (!generator) {
            qCWarning(lcPersona).noquote()
                << "[KestrinMatrixModel] ⚠️ Seed 0 is not a valid seed, activationOrder unchanged";
            return false;
        }
        m_order = shuffledOrder([&generator] { return generator->next(); });
        qCInfo(lcPersona).noquote() << "[KestrinMatrixModel] 🔀 Shuffled activationOrder with seed:" << *seed;
    } else {
        QRandomGenerator* system = QRandomGenerator::system();
        m_order = shuffledOrder([system] { return system->generate64(); });
        qCInfo(lcPersona).noquote() << "[KestrinMatrixModel] 🔀 Shuffled activationOrder with seed: random";
    }
    return true;
}

bool KestrinMatrixModel::isBgCellVisible(int bgRow, int bgCol) const
{
    const int t = topLeftPixelOfBgCell(bgRow, bgCol);
    return !isZonePixel(t) && !isZonePixel(t + 1) && !isZonePixel(t + columns) && !isZonePixel(t + columns + 1);
}

int KestrinMatrixModel::visibleBgCellCount() const
{
    int count = 0;
    for (int bgRow = 0; bgRow < bgRows; ++bgRow)
        for (int bgCol = 0; bgCol < bgColumns; ++bgCol)
            count += isBgCellVisible(bgRow, bgCol) ? 1 : 0;
    return count;
}

QSet<int> KestrinMatrixModel::getActivePixels(qint64 wordCount) const
{
    const qint64 visible = visibleBgCellCount();
    if (visible <= 0)
        return {};
    const qint64 product = wordCount * visible;
    if (product < fullBackgroundWordCount || m_order.isEmpty())
        return {};
    const qint64 target = std::min(visible, product / fullBackgroundWordCount);
    QSet<int> result;
    result.reserve(target);
    QList<bool> taken(bgCellCount, false);
    qint64 lit = 0;
    for (qint64 p : m_order) {
        if (lit >= target)
            break;
        if (p < 0 || p >= pixelCount)
            continue;  // only a hand-made order (second constructor) can hold these
        if (isZonePixel(int(p)))
            continue;
        const int cell = bgCellOfPixel(int(p));
        if (taken[cell])
            continue;
        taken[cell] = true;
        result.insert(int(p));
        ++lit;
    }
    return result;
}

bool KestrinMatrixModel::isKestrinPixel(int index) const
{
    return index >= 0 && index < m_mask.size() && m_mask[index];
}

std::pair<int, int> KestrinMatrixModel::indexToCoordinate(int index)
{
    return {index / columns, index % columns};
}

int KestrinMatrixModel::coordinateToIndex(int row, int col)
{
    return row * columns + col;
}

void KestrinMatrixModel::saveActivationOrder() const
{
    QByteArray blob(m_order.size() * qsizetype(sizeof(qint64)), Qt::Uninitialized);
    for (qsizetype i = 0; i < m_order.size(); ++i)
        qToLittleEndian<qint64>(m_order[i], blob.data() + i * 8);
    UserDefaults::standard().set(QString::fromLatin1(activationOrderKey), blob);
    qCInfo(lcPersona).noquote() << QStringLiteral(
                                       "[KestrinMatrixModel] 💾 Saved activationOrder to UserDefaults (%1 elements)")
                                       .arg(m_order.size());
}

bool KestrinMatrixModel::loadActivationOrder()
{
    const QString key = QString::fromLatin1(activationOrderKey);
    if (!UserDefaults::standard().contains(key)) {
        qCInfo(lcPersona).noquote() << "[KestrinMatrixModel] ℹ️ No cached activationOrder found";
        return false;
    }
    const QByteArray blob = UserDefaults::standard().dataForKey(key);
    constexpr qsizetype expected = qsizetype(pixelCount) * 8;
    if (blob.size() != expected) {
        qCWarning(lcPersona).noquote()
            << QStringLiteral("[KestrinMatrixModel] ⚠️ Cached activationOrder has invalid size: %1 (expected %2)")
                   .arg(blob.size())
                   .arg(expected);
        return false;
    }
    QList<qint64> order(pixelCount);
    for (int i = 0; i < pixelCount; ++i)
        order[i] = qFromLittleEndian<qint64>(blob.constData() + qsizetype(i) * 8);
    if (!isValidPermutation(order)) {
        qCWarning(lcPersona).noquote()
            << "[KestrinMatrixModel] ⚠️ Cached activationOrder is not a valid permutation";
        return false;
    }
    m_order = std::move(order);
    qCInfo(lcPersona).noquote() << QStringLiteral(
                                       "[KestrinMatrixModel] ✅ Loaded activationOrder from UserDefaults (%1 elements)")
                                       .arg(m_order.size());
    return true;
}

void KestrinMatrixModel::clearActivationOrderCache()
{
    UserDefaults::standard().remove(QString::fromLatin1(activationOrderKey));
}

bool KestrinMatrixModel::isValidPermutation(const QList<qint64>& order)
{
    if (order.size() != pixelCount)
        return false;
    QList<bool> seen(pixelCount, false);
    for (qint64 v : order) {
        if (v < 0 || v >= pixelCount || seen[v])
            return false;
        seen[v] = true;
    }
    return true;
}
