#pragma once

#include <QImage>
#include <QList>
#include <QSet>
#include <QTimer>
#include <QVector>
#include <QWidget>

#include <functional>

class QPainter;
class QRegion;

// The persona's dot matrix on a 640 x 480 canvas scaled to the widget. The page's other layers
// paint through setOverlay() in the same paint, so one view fills the whole screen.
class DotMatrixView : public QWidget {
    Q_OBJECT
public:
    static constexpr int canvasWidth = 640;
    static constexpr int canvasHeight = 480;
    static constexpr int frameIntervalMs = 100;  // 10 frames a second carry the slow shimmer
    static constexpr int bootTickMs = 30;
    static constexpr double bootStep = 0.008;  // 125 ticks, 3.75 s
    static constexpr double glowRadius = 1.5;  // canvas points
    static constexpr double breathPeriodS = 3.0;
    static constexpr double breathAmplitude = 0.08;

    struct PixelParams {
        double bootOrder = 0, phase1 = 0, phase2 = 0, phase3 = 0, freq1 = 0, freq2 = 0, freq3 = 0, flickerOffset = 0;
    };

    explicit DotMatrixView(QWidget* parent = nullptr);

    void setFigure(const QList<bool>& kestrinMask, const QList<bool>& kestrinZone);
    void setActivePixels(const QSet<int>& activePixels);
    void setKestrinOpacity(double opacity);
    void setLevel(int level) { m_level = level; }
    void setMargin(int points);
    // Drawn over the picture at every paint, clipped to `dirty`.
    using Overlay = std::function<void(QPainter& painter, const QRegion& dirty)>;
    void setOverlay(Overlay overlay) { m_overlay = std::move(overlay); }
    void updateLayer(const QRect& rect);

    double bootProgress() const { return m_bootProgress; }
    bool bootComplete() const { return m_bootComplete; }
    int lastActiveCount() const { return m_lastActiveCount; }
    const QVector<PixelParams>& pixelParams() const { return m_params; }
    bool isAnimating() const { return m_frameTimer.isActive(); }
    void setPaused(bool paused);

    // `t` in seconds since 2001-01-01 UTC; `target` has the device size.
    void renderFrame(QImage& target, double t);
    static double referenceTimeNow();
    static double easedProgress(double bootProgress) { return 1.0 - (1.0 - bootProgress) * (1.0 - bootProgress); }
    static double figureOpacity(double kestrinOpacity, double t);
    static double litOpacity(const PixelParams& p, double t);
    static QVector<int> litSteps(const QVector<PixelParams>& cells, double t);
    static constexpr int kOpacitySteps = 128;

    QSize sizeHint() const override { return {canvasWidth / 2, canvasHeight / 2}; }

Q_SIGNALS:
    void frameTick();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void invalidateFrame();
    bool prepareFrame(const QSize& device, int margin);
    void regenerateParams();
    void startBootSequence();
    void bootTick();
    void ensureLayers(const QSize& deviceSize);
    void rebuildBase();
    void rebuildFigure();
    void stamp(QImage& buffer, QPoint origin, const quint32* sprite) const;
    void updateRevealed(bool haveParams, double progress);
    void renderPicture(const QSize& deviceSize, double t);
    QImage workView(int inset, QImage::Format format);

    QList<bool> m_mask;
    QList<bool> m_zone;
    QVector<char> m_cellLit;
    QVector<char> m_cellVisible;
    int m_activeCount = 0;
    double m_kestrinOpacity = 0;
    int m_level = 0;

    double m_bootProgress = 0;
    bool m_bootComplete = false;
    int m_lastActiveCount = 0;
    bool m_shownOnce = false;
    bool m_paused = false;
    QVector<PixelParams> m_params;
    QTimer m_bootTimer;
    QTimer m_frameTimer;

    QSize m_deviceSize;
    double m_scale = 0;  // device pixels per canvas point
    int m_spriteSize = 0, m_spriteInset = 0, m_spriteStride = 0, m_pad = 0;
    QVector<quint32> m_greySprite;  // one cell with its glow, premultiplied
    QVector<quint32> m_greenSprites;
    QImage m_work;  // padded so sprites never need clipping
    QVector<QPoint> m_cellOrigin;
    QImage m_figure;  // cropped to what the glow covers
    QPoint m_figureAt;
    QImage m_base;
    QVector<char> m_baseRevealed;
    bool m_baseDirty = true;
    QImage m_frame;  // a view into m_work
    bool m_frameStale = true;
    int m_margin = 0;
    int m_marginDevice = 0;
    Overlay m_overlay;

    bool m_revealedStale = true;
    double m_revealedProgress = -1;
    struct LitCell {
        double phase1, phase2, phase3;  // fractions of a turn
        double freq1, freq2, freq3, flickerOffset;
        int cell;
    };
    QVector<LitCell> m_litCells;
    static void litStepsOf(const LitCell* cells, qsizetype count, double t, int* steps);
    QVector<int> m_litSteps;
};
