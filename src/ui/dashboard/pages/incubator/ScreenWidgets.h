#pragma once

#include <QFont>
#include <QHash>
#include <QImage>
#include <QPixmap>
#include <QStaticText>
#include <QRegion>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

class DotMatrixView;

class CRTEffectsLayer {
public:
    void paint(QPainter& p, const QSize& size, qreal dpr, const QRegion& wanted);

private:
    void prepare(const QSize& size, qreal dpr);

    QImage m_cache;
    QSize m_size;
    QRegion m_drawn;
    QList<QPair<QRect, QRegion>> m_bands;
};

// Ignores the mouse so clicks reach the views below.
class CRTEffectsView : public QWidget {
    Q_OBJECT
public:
    static constexpr int lineSpacing = 3;
    static constexpr double lineOpacity = 0.15;
    static constexpr double vignetteInner = 200, vignetteOuter = 400, vignetteOpacity = 0.3;

    explicit CRTEffectsView(QWidget* parent = nullptr);
    static QList<int> scanLineRows(int height);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    CRTEffectsLayer m_layer;
};

class LevelInfoBar : public QWidget {
    Q_OBJECT
public:
    explicit LevelInfoBar(QWidget* parent = nullptr);
    void setLevel(int level);
    void setProgressFraction(double fraction);
    static double clampedProgress(double fraction);
    static QString percentText(double fraction);  // truncated: 0.999 -> "99%"
    QSize sizeHint() const override;
    // The widget paints nothing itself: `screen` paints it as one of its layers.
    void setPaintedBy(DotMatrixView* screen) { m_paintedBy = screen; }
    void paintOnto(QPainter& p);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void drawBar(QPainter& p);
    void changed();
    int m_level = 0;
    double m_fraction = 0;
    QPixmap m_cache;
    DotMatrixView* m_paintedBy = nullptr;
};

// The persona's speech box; it may act as a button.
class QVariantAnimation;

class RPGDialogView : public QWidget {
    Q_OBJECT
public:
    static constexpr int cursorFadeMs = 500;
    static constexpr int pulseHalfCycleMs = 600;
    static constexpr int animationFrameMs = 100;
    static constexpr int maxLines = 2;
    static constexpr int crossFadeMs = 300;

    struct Content {
        QString text;
        bool isTyping = false;
        bool isInteractive = false;
        bool isBlinking = false;
        bool isDisabled = false;
        bool isLoading = false;
        QColor textColor;
        bool operator==(const Content&) const = default;
    };

    explicit RPGDialogView(QWidget* parent = nullptr);
    void setContent(const Content& content, bool crossFade = false);
    bool isCrossFading() const;
    const Content& content() const { return m_content; }
    // Driven by the screen's frame clock, so the pulse and cursor change in its frames.
    void setExternalClock(bool external);
    void animationTick();
    bool needsAnimation() const;
    void setOnTap(std::function<void()> onTap) { m_onTap = std::move(onTap); }
    // What a click, Return or a screen reader's press does.
    bool tappable() const { return m_content.isInteractive && !m_content.isDisabled; }
    void tap();
    QRect boxRect() const;
    QStringList shownLines() const;
    // Painted by `screen`; this widget still takes the input.
    void setPaintedBy(DotMatrixView* screen) { m_paintedBy = screen; }
    void paintOnto(QPainter& p) const;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void updateAnimation();
    void relayout();
    QStringList layoutLines(int width) const;

    struct Shade {
        int textAlpha = 0, cursorAlpha = -1, spinnerLead = -1;
        bool operator==(const Shade&) const = default;
    };
    Shade shadeAt(const Content& content, qint64 elapsed) const;
    void drawBox(QPainter& p, const Content& content, const QStringList& lines, const QRect& box,
                 const Shade& shade) const;
    void resizeEvent(QResizeEvent* event) override;
    void changed(const QRect& area);

    Content m_content;
    DotMatrixView* m_paintedBy = nullptr;
    const QFont m_font;
    const int m_lineHeight;
    std::function<void()> m_onTap;
    QTimer m_animation;
    qint64 m_animationStart = 0;
    bool m_pressed = false;
    bool m_externalClock = false;
    QStringList m_lines;
    QRect m_box;
    const QStaticText& staticText(const QString& text) const;
    mutable QHash<QString, QStaticText> m_shaped;
    // Drawn once per shade, copied after that.
    struct LookOf {
        Content content;
        QStringList lines;
        QRect box;
        qreal dpr = 0;
        bool operator==(const LookOf&) const = default;
    };
    mutable LookOf m_lookOf;
    mutable QHash<quint64, QImage> m_looks;
    struct Leaving {
        Content content;
        QStringList lines;
        QRect box;
    };
    std::optional<Leaving> m_leaving;
    QVariantAnimation* m_crossFade = nullptr;
    double m_fade = 1.0;  // opacity of the box coming in
};
