#pragma once

#include <QEasingCurve>
#include <QObject>
#include <QVariantAnimation>
#include <QWidget>

class QGraphicsOpacityEffect;
class QTimer;

// The dashboard's motion: one timing curve and the few durations the views animate with, a
// 0-to-1 value that eases towards a target, and the shared busy spinner.
//
// Nothing here runs a timer while it is at rest: a Transition's animation stops when it reaches
// its target, and a Spinner turns only while it is on screen.
namespace Motion {

// Ease-in-out: the cubic Bézier (0.42, 0, 0.58, 1).
QEasingCurve easeInOut();

// Durations in milliseconds.
constexpr int kSelectionMs = 150;  // selection and hover changes
constexpr int kToastMs = 200;  // toasts
constexpr int kStepChangeMs = 200;  // one onboarding step replacing another
constexpr int kRevealMs = 300;  // banners and waiting states entering or leaving
constexpr int kDefaultMs = 350;  // the framework's default animation (ease-in-out)

}  // namespace Motion

// A value between 0 and 1 that moves to its target (0 or 1) along Motion::easeInOut() over a
// fixed duration. A new target taken mid-way starts from where the value is. At rest it holds
// no running animation. Tests drive it deterministically through animation()->setCurrentTime().
class Transition : public QObject {
    Q_OBJECT
public:
    Transition(int durationMs, bool initiallyOn, QObject* parent);

    qreal value() const { return m_value; }
    bool target() const { return m_target; }
    bool isRunning() const;
    // Moves towards `on`; without `animated` the value jumps there at once.
    void setTarget(bool on, bool animated = true);
    void setDuration(int durationMs) { m_animation.setDuration(durationMs); }
    QVariantAnimation* animation() { return &m_animation; }

Q_SIGNALS:
    void valueChanged(qreal value);
    // The value reached its target.
    void settled(bool on);

private:
    QVariantAnimation m_animation;
    qreal m_value;
    bool m_target;
};

// Fades a widget (and its children) by a Transition: 0 is invisible, 1 fully drawn. The opacity
// effect exists only while the value is between the two, so a settled widget draws directly.
// With `hideWhenOut` the widget is hidden once the fade out ends, and shown when a fade in starts.
class FadeController : public QObject {
    Q_OBJECT
public:
    FadeController(QWidget* target, int durationMs, bool initiallyShown, bool hideWhenOut = true);
    Transition* transition() const { return m_transition; }
    // `durationMs` above 0 sets the duration of this and later fades.
    void setShown(bool shown, bool animated = true, int durationMs = 0);
    bool isShown() const { return m_transition->target(); }

private:
    void apply(qreal value);
    QWidget* m_target;
    Transition* m_transition;
    QGraphicsOpacityEffect* m_effect = nullptr;
    bool m_hideWhenOut;
};

// Replaces `from` by `to` (already in its place) with a cross-fade: a still picture of `from`
// fades out above `to` while `to` fades in. `from` is hidden at once and deleted later; without
// a visible `from` (or `durationMs` 0), `to` simply shows. Gives the fade of `to`.
FadeController* crossFade(QWidget* from, QWidget* to, int durationMs);

// A slot in a column for a strip that enters moving in from the top edge with a fade: the
// slot's height grows with the transition while the content slides down into it. Leaving runs
// the same backwards; the slot hides once it is empty.
class RevealSlot : public QWidget {
    Q_OBJECT
public:
    RevealSlot(int durationMs, QWidget* parent = nullptr);
    // Takes ownership of `content`; the previous one is hidden and deleted once control returns
    // to the event loop.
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

// The shared busy indicator: twelve spokes turning once a second, the head spoke the
// strongest. It turns only while visible (its timer stops when it or its window is hidden).
// Sizes follow the platform's control sizes; `scale` shrinks one (0.7 in small rows).
class Spinner : public QWidget {
    Q_OBJECT
public:
    enum class ControlSize { mini, small, regular, large };
    static constexpr int kSpokes = 12;
    static constexpr int kStepMs = 1000 / kSpokes;  // one turn a second

    explicit Spinner(ControlSize size, qreal scale = 1.0, QWidget* parent = nullptr);
    static int diameterFor(ControlSize size, qreal scale = 1.0);

    // The spoke drawn strongest now (0 = twelve o'clock, clockwise).
    int headSpoke() const { return m_head; }
    bool isTurning() const;
    // Moves the head one spoke on (what the timer does each step).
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
