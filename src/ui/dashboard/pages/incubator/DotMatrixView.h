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

// The persona picture: an 80 x 60 grid of background cells over the 160 x 120 figure
// (KestrinMatrixModel) on a 640 x 480 canvas, scaled to the widget. Lit cells shimmer, the figure
// breathes, a blurred copy gives the glow; more lit cells replay a boot reveal.
//
// On the persona page the view is the whole screen: the overlay draws the other layers (dialog
// box, level bar, scan lines, flash) in the same paint. The picture is cached per frame, sprites
// are precomputed, and a layer's change repaints only its rectangle.
class DotMatrixView : public QWidget {
    Q_OBJECT
public:
    static constexpr int canvasWidth = 640;
    static constexpr int canvasHeight = 480;
    static constexpr int frameIntervalMs = 100;  // 10 frames a second carry the slow shimmer
    static constexpr int bootTickMs = 30;
    static constexpr double bootStep = 0.008;  // 125 ticks, about 3.75 s from nothing
    static constexpr double glowRadius = 1.5;  // canvas points
    static constexpr double breathPeriodS = 3.0;
    static constexpr double breathAmplitude = 0.08;

    // The random numbers of one background cell, drawn afresh at every boot.
    struct PixelParams {
        double bootOrder = 0, phase1 = 0, phase2 = 0, phase3 = 0, freq1 = 0, freq2 = 0, freq3 = 0, flickerOffset = 0;
    };

    explicit DotMatrixView(QWidget* parent = nullptr);

    // The figure and its margin (fixed for the model's life).
    void setFigure(const QList<bool>& kestrinMask, const QList<bool>& kestrinZone);
    void setActivePixels(const QSet<int>& activePixels);
    void setKestrinOpacity(double opacity);
    void setLevel(int level) { m_level = level; }  // shown by the page, not by the picture
    // The picture fills the view less this margin of black (points) on every side.
    void setMargin(int points);
    // Drawn over the picture at every paint, in the view's coordinates, clipped to `dirty`.
    using Overlay = std::function<void(QPainter& painter, const QRegion& dirty)>;
    void setOverlay(Overlay overlay) { m_overlay = std::move(overlay); }
    // A layer the overlay draws changed within `rect`.
    void updateLayer(const QRect& rect);

    double bootProgress() const { return m_bootProgress; }
    bool bootComplete() const { return m_bootComplete; }
    int lastActiveCount() const { return m_lastActiveCount; }
    const QVector<PixelParams>& pixelParams() const { return m_params; }
    bool isAnimating() const { return m_frameTimer.isActive(); }
    // While the window is minimised nothing is seen: no frames, the boot reveal waits.
    void setPaused(bool paused);

    // One frame at time `t` (seconds since 2001-01-01 UTC) into `target`, which must have the
    // widget's device size; also what paintEvent draws. Public for the benchmark and the tests.
    void renderFrame(QImage& target, double t);
    static double referenceTimeNow();
    // The eased reveal progress and the figure's breathing opacity of a frame.
    static double easedProgress(double bootProgress) { return 1.0 - (1.0 - bootProgress) * (1.0 - bootProgress); }
    static double figureOpacity(double kestrinOpacity, double t);
    // The opacity of a lit, revealed cell at time t (a flicker dip every 50 thirds of a second).
    static double litOpacity(const PixelParams& p, double t);
    // The sprite step (0 to kOpacitySteps - 1) of each cell at time t, worked out the way a frame
    // works out those of its lit cells: litOpacity() in whole steps.
    static QVector<int> litSteps(const QVector<PixelParams>& cells, double t);
    static constexpr int kOpacitySteps = 128;  // lit opacities are drawn from this many sprites

    QSize sizeHint() const override { return {canvasWidth / 2, canvasHeight / 2}; }

Q_SIGNALS:
    // Once per animation frame, for views that animate in step with the picture.
    void frameTick();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void invalidateFrame();
    // The picture of the current frame in m_frame, drawn anew if stale; false if there is none.
    bool prepareFrame(const QSize& device, int margin);
    void regenerateParams();
    void startBootSequence();
    void bootTick();
    void ensureLayers(const QSize& deviceSize);
    void rebuildBase();
    void rebuildFigure();
    void stamp(QImage& buffer, QPoint origin, const quint32* sprite) const;
    void updateRevealed(bool haveParams, double progress);
    // One frame into the padded work buffer, for a picture of this device size.
    void renderPicture(const QSize& deviceSize, double t);
    // The work buffer less `inset` device pixels on every side, without a copy.
    QImage workView(int inset, QImage::Format format);

    QList<bool> m_mask;
    QList<bool> m_zone;
    QVector<char> m_cellLit;  // per background cell: any of its pixels active
    QVector<char> m_cellVisible;  // per background cell: none of its pixels in the zone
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

    // Device-resolution caches.
    QSize m_deviceSize;
    double m_scale = 0;  // device pixels per canvas point
    int m_spriteSize = 0, m_spriteInset = 0, m_spriteStride = 0, m_pad = 0;
    QVector<quint32> m_greySprite;  // one cell with its glow, premultiplied, grey trace
    QVector<quint32> m_greenSprites;  // the same in green, at each opacity step
    QImage m_work;  // padded so sprites never need clipping
    QVector<QPoint> m_cellOrigin;  // device position of each cell's sprite
    QImage m_figure;  // the persona with its glow at opacity 1, cropped
    QPoint m_figureAt;
    QImage m_base;  // black, then the grey cells (not-yet-revealed included)
    QVector<char> m_baseRevealed;  // which lit cells the base leaves out (drawn green)
    bool m_baseDirty = true;
    QImage m_frame;  // the view's device size, the margin and the picture: a view into m_work
    bool m_frameStale = true;
    int m_margin = 0;
    int m_marginDevice = 0;
    Overlay m_overlay;

    // The lit cells shown green, with what a frame needs of their parameters side by side.
    bool m_revealedStale = true;
    double m_revealedProgress = -1;
    struct LitCell {
        double phase1, phase2, phase3;  // as fractions of a turn
        double freq1, freq2, freq3, flickerOffset;
        int cell;
    };
    QVector<LitCell> m_litCells;
    static void litStepsOf(const LitCell* cells, qsizetype count, double t, int* steps);
    QVector<int> m_litSteps;  // the frame's, one per lit cell
};
