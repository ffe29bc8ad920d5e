#pragma once

#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

// Marsaglia's 64-bit xorshift (13, 7, 17). Seed 0 is refused: the state would stay 0 and a
// bounded draw never end.
class SeededRandomNumberGenerator {
public:
    static std::optional<SeededRandomNumberGenerator> withSeed(quint64 seed);
    quint64 next();
    quint64 state() const { return m_state; }

private:
    explicit SeededRandomNumberGenerator(quint64 seed) : m_state(seed) {}
    quint64 m_state;
};

// The persona figure (mask), its margin (zone), and the order the background lights up as
// experience grows within a level, stored as little-endian int64. Main thread only.
class KestrinMatrixModel {
public:
    static constexpr int columns = 160;
    static constexpr int rows = 120;
    static constexpr int pixelCount = columns * rows;
    static constexpr int bgColumns = columns / 2;  // background cells are 2 x 2 pixels
    static constexpr int bgRows = rows / 2;
    static constexpr int bgCellCount = bgColumns * bgRows;
    static constexpr int zoneRadius = 3;
    // Experience counts in ten-thousandths of the visible background.
    static constexpr qint64 fullBackgroundWordCount = 10000;
    static constexpr double maskFill = 0.6;  // of the grid, on the limiting side
    static constexpr const char* activationOrderKey = "kestrinTwin.activationOrder";
    static constexpr const char* defaultMaskResource = ":/persona/kestrinmask.svg";

    // A fresh random order is not stored until the first level-up.
    KestrinMatrixModel();
    // Reads neither picture nor defaults.
    KestrinMatrixModel(QList<bool> kestrinMask, QList<qint64> activationOrder);

    const QList<bool>& kestrinMask() const { return m_mask; }
    const QList<bool>& kestrinZone() const { return m_zone; }
    const QList<qint64>& activationOrder() const { return m_order; }

    // An all-false mask when the picture cannot be read.
    void loadMaskFromSVG(const QString& path = QString::fromLatin1(defaultMaskResource));
    void computeKestrinZone(int radius);
    // Reproducible for a seed, else from the secure random source. Seed 0 returns false and changes
    // nothing. Nothing is stored.
    bool shuffleActivationOrder(std::optional<quint64> seed = std::nullopt);

    // Cells with none of their four pixels in the zone: the ones drawn.
    int visibleBgCellCount() const;
    // One pixel per lit cell; `wordCount` is the experience within the level.
    QSet<int> getActivePixels(qint64 wordCount) const;

    bool isKestrinPixel(int index) const;
    static std::pair<int, int> indexToCoordinate(int index);  // (row, col)
    static int coordinateToIndex(int row, int col);
    static int bgCellOfPixel(int index) { return (index / 320) * bgColumns + (index % columns) / 2; }
    // The others are +1, +160, +161.
    static int topLeftPixelOfBgCell(int bgRow, int bgCol) { return bgRow * 2 * columns + bgCol * 2; }
    bool isZonePixel(int index) const { return index >= 0 && index < m_zone.size() && m_zone[index]; }
    bool isBgCellVisible(int bgRow, int bgCol) const;

    void saveActivationOrder() const;
    bool loadActivationOrder();
    void clearActivationOrderCache();
    static bool isValidPermutation(const QList<qint64>& order);

    // Fisher-Yates; public for tests.
    static QList<qint64> shuffledOrder(const std::function<quint64()>& next);
    // Uniform in [0, upperBound): Lemire's multiply-and-reject.
    static quint64 boundedDraw(quint64 upperBound, const std::function<quint64()>& next);

private:
    QList<bool> m_mask;
    QList<bool> m_zone;
    QList<qint64> m_order;
};
