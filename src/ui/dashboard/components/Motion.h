#pragma once

#include <QEasingCurve>
#include <QObject>
#include <QVariantAnimation>
#include <QWidget>

class QGraphicsOpacityEffect;
class QTimer;

// Nothing here runs a timer at rest: a Transition stops at its target, and a Spinner turns only
// while it is on screen.
namespace Motion {

// The cubic Bézier (0.42, 0, 0.58, 1).
QEasingCurve easeInOut();

constexpr int kSelectionMs = 150;
constexpr int kToastMs = 200;
constexpr int kStepChangeMs = 200;
constexpr int kRevealMs = 300;  // banners and waiting states
constexpr int kDefaultMs = 350;

}  // namespace Motion

// A value that eases to 0 or 1; a new target taken mid-way starts from where the value is.
class Transition : public QObject {
    Q_OBJECT
public:
    Transition(int durationMs, bool initiallyOn, QObject* parent);

    qreal value() const { return m_value; }
    bool target() const { return m_target; }
    bool isRunning() const;
    void setTarget(bool on, bool animated = true);
    void setDuration(int durationMs) { m_animation.setDuration(durationMs); }
    QVariantAnimation* animation() { return &m_animation; }

Q_SIGNALS:
    void valueChanged(qreal value);
    void settled(bool on);

private:
    QVariantAnimation m_animation;
    qreal m_value;
    bool m_target;
};

// The opacity effect exists only mid-fade, so a settled widget draws directly.
class FadeController : public QObject {
    Q_OBJECT
public:
    FadeController(QWidget* target, int durationMs, bool initiallyShown, bool hideWhenOut = true);
    Transition* transition() const { return m_transition; }
    // `durationMs` above 0 also sets later fades' duration.
    void setShown(bool shown, bool animated = true, int durationMs = 0);
    bool isShown() const { return m_transition->target(); }

private:
    void apply(qreal value);
    QWidget* m_target;
    Transition* m_transition;
    QGraphicsOpacityEffect* m_effect = nullptr;
    bool m_hideWhenOut;
};

// `from` is hidden at once and a still picture of it fades out above `to`; returns the fade of `to`.
FadeController* crossFade(QWidget* from, QWidget* to, int durationMs);

// A strip that slides in from the top edge while its slot's height grows; the slot hides once empty.
class RevealSlot : public QWidget {
    Q_OBJECT
public:
    RevealSlot(int durationMs, QWidget* parent = nullptr);
    // The previous content is deleted on the event loop.
    void setContent(QWidget* content);
    QWidget* content() const { return m_content; }
    void setRevealed(bool revealed, bool animated = true);
    Transition* transition() const { return m_fade->transition(); }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void place();
    QWidget* m_content = nullptr;
    FadeController* m_fade;
};

// Its timer runs only while it and its window are visible.
class Spinner : public QWidget {
    Q_OBJECT
public:
    enum class ControlSize { mini, small, regular, large };
    static constexpr int kSpokes = 12;
    static constexpr int kStepMs = 1000 / kSpokes;

    explicit Spinner(ControlSize size, qreal scale = 1.0, QWidget* parent = nullptr);
    static int diameterFor(ControlSize size, qreal scale = 1.0);

    // 0 = twelve o'clock, clockwise.
    int headSpoke() const { return m_head; }
    bool isTurning() const;
    void advance();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    QTimer* m_timer;
    int m_head = 0;
    int m_diameter;
};
