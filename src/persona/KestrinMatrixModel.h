#pragma once

#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

// Marsaglia's 64-bit xorshift (13, 7, 17). Seed 0 is refused: the generator would return 0 for
// ever and a bounded draw on it would never end.
class SeededRandomNumberGenerator {
public:
    static std::optional<SeededRandomNumberGenerator> withSeed(quint64 seed);
    quint64 next();
    quint64 state() const { return m_state; }

private:
    explicit SeededRandomNumberGenerator(quint64 seed) : m_state(seed) {}
    quint64 m_state;
};

// The data behind the persona's dot-matrix picture: a 160 x 120 grid of matrix pixels, the
// persona figure (mask) rendered from the bundled kestrinmask.svg, its margin (zone), and the
// order in which the background lights up as experience grows within a level. The order is
// kept in the user defaults under "kestrinTwin.activationOrder" as 19200 little-endian int64.
// Main thread only.
class KestrinMatrixModel {
public:
    static constexpr int columns = 160;
    static constexpr int rows = 120;
    static constexpr int pixelCount = columns * rows;  // 19200
    static constexpr int bgColumns = columns / 2;  // background cells are 2 x 2 pixels
    static constexpr int bgRows = rows / 2;
    static constexpr int bgCellCount = bgColumns * bgRows;  // 4800
    static constexpr int zoneRadius = 3;
    // Experience counts in ten-thousandths of the visible background.
    static constexpr qint64 fullBackgroundWordCount = 10000;
    static constexpr double maskFill = 0.6;  // share of the grid the figure spans on its limiting side
    static constexpr const char* activationOrderKey = "kestrinTwin.activationOrder";
    static constexpr const char* defaultMaskResource = ":/persona/kestrinmask.svg";

    // Mask from the bundled picture, zone of radius 3, the stored order or a fresh random one
    // (not stored until the first level-up).
    KestrinMatrixModel();
    // A model from a given mask and order, as they are (no picture, no defaults read).
    KestrinMatrixModel(QList<bool> kestrinMask, QList<qint64> activationOrder);

    const QList<bool>& kestrinMask() const { return m_mask; }
    const QList<bool>& kestrinZone() const { return m_zone; }
    const QList<qint64>& activationOrder() const { return m_order; }

    // Renders the picture (default: the bundled mask) into the mask; an all-false mask when it
    // cannot be read.
    void loadMaskFromSVG(const QString& path = QString::fromLatin1(defaultMaskResource));
    void computeKestrinZone(int radius);
    // A fresh Fisher-Yates permutation: reproducible for a given non-zero seed, from the system's
    // secure random source without one. Seed 0 is invalid: the order stays as it is and false is
    // returned. Nothing is stored.
    bool shuffleActivationOrder(std::optional<quint64> seed = std::nullopt);

    // Background cells none of whose four pixels is in the zone (the cells the view draws).
    int visibleBgCellCount() const;
    // One pixel per lit background cell for `wordCount` (the experience within the level).
    QSet<int> getActivePixels(qint64 wordCount) const;

    bool isKestrinPixel(int index) const;
    static std::pair<int, int> indexToCoordinate(int index);  // (row, col)
    static int coordinateToIndex(int row, int col);
    static int bgCellOfPixel(int index) { return (index / 320) * bgColumns + (index % columns) / 2; }
    // The top-left pixel of a background cell; its others are +1, +160, +161.
    static int topLeftPixelOfBgCell(int bgRow, int bgCol) { return bgRow * 2 * columns + bgCol * 2; }
    bool isZonePixel(int index) const { return index >= 0 && index < m_zone.size() && m_zone[index]; }
    bool isBgCellVisible(int bgRow, int bgCol) const;

    void saveActivationOrder() const;
    bool loadActivationOrder();
    void clearActivationOrderCache();
    static bool isValidPermutation(const QList<qint64>& order);

    // The Fisher-Yates shuffle on a given source, exposed for the seeded-order tests.
    static QList<qint64> shuffledOrder(const std::function<quint64()>& next);
    // A uniform draw from 0 ... upperBound - 1 (Lemire's multiply-and-reject).
    static quint64 boundedDraw(quint64 upperBound, const std::function<quint64()>& next);

private:
    QList<bool> m_mask;
    QList<bool> m_zone;
    QList<qint64> m_order;
};
