#pragma once

#include "overlay/OverlayConfig.h"
#include "overlay/OverlayPhase.h"

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRegion>
#include <QTimer>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>

class OverlayLoop;
class QVariantAnimation;

// The coloured halo behind the capsule, drawn centred in this widget: a breathing glow while
// recording, two light trails orbiting the outline while processing, a faint still glow
// otherwise. It reloads GlowConfig from the tuning file each time it is shown.
class GlowRingView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QColor color READ color WRITE setColor)
public:
    // The orbit is redrawn at 30 frames a second: smooth for a trail that takes 2.8 s a lap, and
    // half the cost of redrawing with every display refresh.
    static constexpr int kFrameIntervalMs = 33;
    static constexpr int kColorAnimationMs = 200;
    // Room around the capsule for the orbiting trails, each side of the canvas.
    static constexpr double kOrbitCanvasMargin = 30;
    static constexpr int kTrailSamples = 20;
    // Trails blurred by up to this radius are drawn with soft strokes instead of a canvas blur.
    static constexpr double kSoftStrokeMaxBlur = 2.0;
    // Breathing changes smaller than these are not redrawn.
    static constexpr double kMinVisibleShift = 0.25;
    static constexpr double kMinVisibleOpacity = 1.0 / 255;
    // Seconds between 1970-01-01 and the trails' reference date 2001-01-01.
    static constexpr double kReferenceDateOffset = 978307200.0;

    enum class Content { none, breathing, orbiting, still };

    explicit GlowRingView(QWidget* parent = nullptr);

    QColor color() const { return m_color; }
    // Animated over 0.2 s once the view is on screen.
    void setColor(const QColor& color);
    void setPhase(const std::optional<OverlayPhase>& phase);
    void setCapsuleSize(double width, double height);

    const GlowConfig& config() const { return m_config; }
    Content content() const { return m_content; }
    double breathScale() const { return m_breathScale; }
    double breathOpacity() const { return m_breathOpacity; }
    bool isTicking() const { return m_tick.isActive(); }
    // Takes the breath to this state as the animation does, repainting only what it changes.
    void setBreath(double scale, double opacity);
    // What the breathing glow changes on screen going from one state to the other (widget
    // coordinates): the glow's rounded ends, and of its straight middle only the rows whose
    // colour changed; all of the glow when its opacity changes.
    QRegion breathChange(double fromScale, double fromOpacity, double toScale, double toOpacity);

    // Tests: the clock in seconds since 2001-01-01 (default: the wall clock).
    void setClock(std::function<double()> clock) { m_clock = std::move(clock); }

    static Content contentFor(const std::optional<OverlayPhase>& phase);
    // The head of trail 0 or 1 at time t (seconds since the reference date).
    static double headProgress(double t, double orbitDuration, int trail);
    // The point at fraction p of a stadium outline, offset from its centre (y downwards),
    // clockwise from the left end of the top edge.
    static QPointF stadiumPoint(double p, double halfWidth, double halfHeight, double cornerRadius);
    // What the orbiting trails cover at time t: each frame repaints only this, where the trails
    // were and where they are.
    QRegion orbitRegion(double t) const;
    // The fractions of the kTrailSamples points behind a head, each in [0, 1).
    static std::array<double, kTrailSamples> trailFractions(double headProgress, double lineLength);

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    void restartContent();
    void paintGlowShape(QPainter& painter, double opacity, double scale);
    // The breathing glow: its ends scaled from the blurred shape, its straight middle drawn from
    // one column of it, so a breath step can leave the middle alone when that column is unchanged.
    void paintBreath(QPainter& painter, const QRegion& dirty);
    bool ensureGlowCache();
    // The glow drawn at this scale and opacity down one device column in its straight middle.
    QImage breathColumn(double scale, double opacity);
    // The columns (widget coordinates, whole pixels) where the breathing glow is the same in every
    // column at every scale of the breath; empty when it has no such middle.
    QRect breathMiddle() const;
    // What the breathing glow covers at this scale.
    QRect breathBounds(double scale) const;
    QImage blurredGlowShape(const QSizeF& shape, double pad, qreal dpr) const;
    // Strokes only what reaches `dirty` (widget coordinates).
    void paintOrbit(QPainter& painter, const QRegion& dirty);
    void advanceOrbit();
    QRectF orbitCanvasRect() const;
    // Both trails' sample points at time t around `centre`.
    std::array<std::array<QPointF, kTrailSamples>, 2> trailPoints(double t, const QPointF& centre) const;

    void updateTicking();
    QRect glowArea() const;
    // What of this view the window shows.
    QRegion onScreen() const;
    double now() const;

    QColor m_color;
    std::optional<OverlayPhase> m_phase;
    double m_capsuleWidth = 0;
    double m_capsuleHeight = 0;
    GlowConfig m_config;
    Content m_content = Content::none;
    double m_breathScale = 1.0;
    double m_breathOpacity = 0.25;
    OverlayLoop* m_breath = nullptr;
    QVariantAnimation* m_colorAnimation = nullptr;
    QTimer m_tick;
    std::function<double()> m_clock;

    // The blurred glow shape depends only on colour, size and radius: drawn once, then scaled.
    QImage m_orbitCanvas;  // reused from frame to frame; only for trails blurred as a whole
    std::optional<double> m_orbitTime;  // the frame being drawn; the clock when none is
    QRegion m_orbitRegion;  // what the last frame's trails cover
    QImage m_glowCache;
    QImage m_glowReference;  // the shape blurred at the shortest straight part, for stretching
    QColor m_glowReferenceColor;
    double m_glowReferenceHeight = -1;
    double m_glowReferenceRadius = -1;
    QColor m_glowCacheColor;
    QSizeF m_glowCacheSize;
    double m_glowCacheRadius = -1;
    // Device columns of m_glowCache that are copies of one column (the stretched straight part),
    // or -1 when it was not stretched.
    int m_glowUniformFirst = -1;
    int m_glowUniformLast = -1;
    quint64 m_glowCacheGeneration = 0;
    struct BreathColumn {
        quint64 generation = 0;
        double scale = 0;
        double opacity = 0;
        QRect middle;
        QImage column;
    };
    std::array<BreathColumn, 2> m_breathColumns;  // the last two drawn states
    int m_nextBreathColumn = 0;
    QImage m_breathBand;  // the middle, its column repeated across
    QImage m_breathBandColumn;  // what m_breathBand was made from
};
