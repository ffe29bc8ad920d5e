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

// The halo behind the capsule. It reloads GlowConfig from the tuning file each time it is shown.
class GlowRingView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QColor color READ color WRITE setColor)
public:
    // 30 frames a second: smooth for a 2.8 s lap, half the cost of every display refresh.
    static constexpr int kFrameIntervalMs = 33;
    static constexpr int kColorAnimationMs = 200;
    static constexpr double kOrbitCanvasMargin = 30;
    static constexpr int kTrailSamples = 20;
    // Up to this blur radius, soft strokes replace a canvas blur.
    static constexpr double kSoftStrokeMaxBlur = 2.0;
    // Breathing changes below these are invisible, so not redrawn.
    static constexpr double kMinVisibleShift = 0.25;
    static constexpr double kMinVisibleOpacity = 1.0 / 255;
    // 2001-01-01 in Unix seconds.
    static constexpr double kReferenceDateOffset = 978307200.0;

    enum class Content { none, breathing, orbiting, still };

    explicit GlowRingView(QWidget* parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor& color);
    void setPhase(const std::optional<OverlayPhase>& phase);
    void setCapsuleSize(double width, double height);

    const GlowConfig& config() const { return m_config; }
    Content content() const { return m_content; }
    double breathScale() const { return m_breathScale; }
    double breathOpacity() const { return m_breathOpacity; }
    bool isTicking() const { return m_tick.isActive(); }
    void setBreath(double scale, double opacity);
    // In widget coordinates: the glow's rounded ends, and of its straight middle only the rows
    // whose colour changed.
    QRegion breathChange(double fromScale, double fromOpacity, double toScale, double toOpacity);

    // Seconds since 2001-01-01.
    void setClock(std::function<double()> clock) { m_clock = std::move(clock); }

    static Content contentFor(const std::optional<OverlayPhase>& phase);
    static double headProgress(double t, double orbitDuration, int trail);
    // Offset from the centre (y downwards), clockwise from the left end of the top edge.
    static QPointF stadiumPoint(double p, double halfWidth, double halfHeight, double cornerRadius);
    // Where the trails were and are: each frame repaints only this.
    QRegion orbitRegion(double t) const;
    static std::array<double, kTrailSamples> trailFractions(double headProgress, double lineLength);

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    void restartContent();
    void paintGlowShape(QPainter& painter, double opacity, double scale);
    // The straight middle is drawn from one column, so a breath step can leave it alone when that
    // column is unchanged.
    void paintBreath(QPainter& painter, const QRegion& dirty);
    bool ensureGlowCache();
    QImage breathColumn(double scale, double opacity);
    // Empty when the glow has no straight middle.
    QRect breathMiddle() const;
    QRect breathBounds(double scale) const;
    QImage blurredGlowShape(const QSizeF& shape, double pad, qreal dpr) const;
    void paintOrbit(QPainter& painter, const QRegion& dirty);
    void advanceOrbit();
    QRectF orbitCanvasRect() const;
    std::array<std::array<QPointF, kTrailSamples>, 2> trailPoints(double t, const QPointF& centre) const;

    void updateTicking();
    QRect glowArea() const;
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

    QImage m_orbitCanvas;  // only for trails blurred as a whole
    std::optional<double> m_orbitTime;
    QRegion m_orbitRegion;
    QImage m_glowCache;
    QImage m_glowReference;  // blurred at the shortest straight part, for stretching
    QColor m_glowReferenceColor;
    double m_glowReferenceHeight = -1;
    double m_glowReferenceRadius = -1;
    QColor m_glowCacheColor;
    QSizeF m_glowCacheSize;
    double m_glowCacheRadius = -1;
    // Columns copied from one column (the stretched straight part); -1 when not stretched.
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
    std::array<BreathColumn, 2> m_breathColumns;
    int m_nextBreathColumn = 0;
    QImage m_breathBand;
    QImage m_breathBandColumn;
};
