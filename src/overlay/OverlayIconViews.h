#pragma once

#include <QImage>
#include <QPainterPath>
#include <QPointer>
#include <QStringList>
#include <QWidget>

class OverlayLoop;
class QVariantAnimation;

// The first of `candidates` that gives an image (an unreadable one is skipped), then the
// "waveform" symbol, then an empty image.
QStringList defaultKestrinIconCandidates();
QImage loadKestrinIcon(const QStringList& candidates = defaultKestrinIconCandidates());

// Swings between -1.5 and +1.5 while recording and settles at 0 after.
class IconFloatAnimator : public QObject {
    Q_OBJECT
public:
    static constexpr int kSwingMs = 800;
    static constexpr int kSettleMs = 200;
    static constexpr double kAmplitude = 1.5;
    static constexpr double kMinVisibleShift = 0.25;

    explicit IconFloatAnimator(QWidget* view);
    void setRecording(bool recording);
    bool isRecording() const { return m_recording; }
    double offset() const { return m_offset; }

private:
    void apply(double offset);

    QWidget* m_view;
    bool m_recording = false;
    double m_offset = 0;
    OverlayLoop* m_swing = nullptr;
    QVariantAnimation* m_animation = nullptr;
};

class KestrinIconView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool isRecording READ isRecording WRITE setRecording)
    Q_PROPERTY(double floatOffset READ floatOffset)
public:
    explicit KestrinIconView(QWidget* parent = nullptr);
    bool isRecording() const { return m_float->isRecording(); }
    void setRecording(bool recording) { m_float->setRecording(recording); }
    double floatOffset() const { return m_float->offset(); }
    // Read at the first call, so a panel that is never shown never renders it.
    const QImage& image() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    mutable QImage m_image;
    mutable bool m_imageRead = false;
    IconFloatAnimator* m_float;
};

// An empty emoji draws nothing but keeps the frame.
class EmojiIconView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString emoji READ emoji WRITE setEmoji)
    Q_PROPERTY(bool isRecording READ isRecording WRITE setRecording)
public:
    static constexpr double kFontSize = 18;
    explicit EmojiIconView(QWidget* parent = nullptr);
    QString emoji() const { return m_emoji; }
    void setEmoji(const QString& emoji);
    bool isRecording() const { return m_float->isRecording(); }
    void setRecording(bool recording) { m_float->setRecording(recording); }
    double floatOffset() const { return m_float->offset(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_emoji;
    IconFloatAnimator* m_float;
};

enum class ResultBadge { polished, translated, saved, savedAndSynced };

// Created visible it shows at once; later changes fade and scale.
class ResultBadgeView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool isVisible READ isBadgeVisible WRITE setBadgeVisible)
public:
    static constexpr int kAnimationMs = 200;
    static constexpr double kFontSize = 11;
    static constexpr double kHorizontalPadding = 8;
    static constexpr double kVerticalPadding = 3;

    explicit ResultBadgeView(ResultBadge badge, bool isVisible = true, QWidget* parent = nullptr);
    ResultBadge badge() const { return m_badge; }
    void setBadge(ResultBadge badge);
    bool isBadgeVisible() const { return m_visible; }
    void setBadgeVisible(bool visible);
    double opacity() const { return m_opacity; }
    double scale() const { return m_scale; }

    static QString text(ResultBadge badge);
    // The pill's width for that badge's text.
    static int widthFor(ResultBadge badge);
    static QColor fill(ResultBadge badge);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    ResultBadge m_badge;
    bool m_visible;
    double m_opacity;
    double m_scale;
    QVariantAnimation* m_animation = nullptr;
};

class CursorView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kBlinkHalfMs = 500;
    static constexpr double kMinVisibleOpacityStep = 1.0 / 12;
    explicit CursorView(QWidget* parent = nullptr);
    double opacity() const { return m_opacity; }
    QSize sizeHint() const override { return {2, 16}; }

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    double m_opacity = 1.0;
    OverlayLoop* m_animation = nullptr;
};

// Stands in for the platform's behind-window blur. An X11 desktop gives a window no blur of what
// lies behind it, so the material is a translucent tint of its own colour.
class VisualEffectBlur : public QWidget {
    Q_OBJECT
public:
    enum class Material { hudWindow, popover, underWindowBackground };
    enum class BlendingMode { behindWindow, withinWindow };

    explicit VisualEffectBlur(Material material = Material::hudWindow,
                              BlendingMode blendingMode = BlendingMode::behindWindow, QWidget* parent = nullptr);
    void setMaterial(Material material);
    void setBlendingMode(BlendingMode mode);
    Material material() const { return m_material; }
    BlendingMode blendingMode() const { return m_blending; }
    // 0 = a plain rectangle; half the height = a capsule.
    void setCornerRadius(double radius);

    // Also used by views that paint the material themselves.
    static QColor tint(Material material);
    static void paintMaterial(QPainter& painter, const QPainterPath& shape, Material material);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Material m_material;
    BlendingMode m_blending;
    double m_cornerRadius = 0;
};
