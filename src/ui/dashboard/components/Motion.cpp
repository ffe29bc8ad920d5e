#include "Motion.h"

#include "DS.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPainter>
#include <QSignalBlocker>
#include <QTimer>

#include <cmath>

namespace Motion {

QEasingCurve easeInOut()
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.42, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
    return curve;
}

}  // namespace Motion

// ---- Transition

Transition::Transition(int durationMs, bool initiallyOn, QObject* parent)
    : QObject(parent), m_value(initiallyOn ? 1.0 : 0.0), m_target(initiallyOn)
{
    m_animation.setDuration(durationMs);
    m_animation.setEasingCurve(Motion::easeInOut());
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_value = v.toReal();
        Q_EMIT valueChanged(m_value);
    });
    connect(&m_animation, &QVariantAnimation::finished, this, [this]() {
        m_value = m_target ? 1.0 : 0.0;
        Q_EMIT valueChanged(m_value);
        Q_EMIT settled(m_target);
    });
}

bool Transition::isRunning() const
{
    return m_animation.state() == QAbstractAnimation::Running;
}

void Transition::setTarget(bool on, bool animated)
{
    const qreal end = on ? 1.0 : 0.0;
    if (on == m_target && (isRunning() || m_value == end))
        return;
    m_target = on;
    m_animation.stop();
    if (!animated || m_value == end) {
        m_value = end;
        Q_EMIT valueChanged(m_value);
        Q_EMIT settled(on);
        return;
    }
    {
        // A stopped animation reports the value at its old current time as soon as its key
        // values change (the end, after a finished run): nothing of that may reach the views.
        const QSignalBlocker quiet(&m_animation);
        m_animation.setCurrentTime(0);
        m_animation.setStartValue(m_value);
        m_animation.setEndValue(end);
    }
    m_animation.start();
}

// ---- FadeController

FadeController::FadeController(QWidget* target, int durationMs, bool initiallyShown, bool hideWhenOut)
    : QObject(target),
      m_target(target),
      m_transition(new Transition(durationMs, initiallyShown, this)),
      m_hideWhenOut(hideWhenOut)
{
    connect(m_transition, &Transition::valueChanged, this, &FadeController::apply);
    if (m_hideWhenOut && !initiallyShown)
        m_target->hide();
}

void FadeController::setShown(bool shown, bool animated, int durationMs)
{
    if (durationMs > 0)
        m_transition->setDuration(durationMs);
    if (shown && m_hideWhenOut)
        m_target->show();
    m_transition->setTarget(shown, animated);
    apply(m_transition->value());
}

void FadeController::apply(qreal value)
{
    // Anything short of fully drawn needs the effect, unless the widget is hidden anyway.
    const bool between = value < 1.0 && !(value <= 0.0 && m_hideWhenOut && !m_transition->target());
    if (between) {
        if (!m_effect) {
            m_effect = new QGraphicsOpacityEffect(m_target);
            m_target->setGraphicsEffect(m_effect);  // takes ownership
        }
        m_effect->setOpacity(value);
    } else if (m_effect) {
        m_target->setGraphicsEffect(nullptr);  // deletes the effect
        m_effect = nullptr;
    }
    if (m_hideWhenOut && value == 0.0 && !m_transition->target())
        m_target->hide();
    m_target->update();
}

FadeController* crossFade(QWidget* from, QWidget* to, int durationMs)
{
    const bool animated = durationMs > 0 && from && from->isVisible() && to->window()->isVisible();
    auto* fadeIn = new FadeController(to, qMax(1, durationMs), !animated, false);
    if (from) {
        if (animated) {
            auto* still = new QLabel(from->parentWidget());
            still->setObjectName(QStringLiteral("crossFadeStill"));
            still->setAttribute(Qt::WA_TransparentForMouseEvents);
            still->setPixmap(from->grab());
            still->setGeometry(from->geometry());
            still->show();
            still->raise();
            auto* fadeOut = new FadeController(still, durationMs, true);
            QObject::connect(fadeOut->transition(), &Transition::settled, still, &QObject::deleteLater);
            fadeOut->setShown(false);
        }
        from->hide();
        from->deleteLater();  // it may be the one whose click led here
    }
    to->show();
    if (animated)
        fadeIn->setShown(true);
    return fadeIn;
}

// ---- RevealSlot

RevealSlot::RevealSlot(int durationMs, QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_fade = new FadeController(this, durationMs, false);
    connect(m_fade->transition(), &Transition::valueChanged, this, [this] {
        updateGeometry();
        place();
    });
}

void RevealSlot::setContent(QWidget* content)
{
    // Later, not now: the old content may be the one whose click led here.
    if (m_content) {
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = content;
    if (m_content) {
        m_content->setParent(this);
        m_content->show();
    }
    updateGeometry();
    place();
}

void RevealSlot::setRevealed(bool revealed, bool animated)
{
    m_fade->setShown(revealed, animated);
    updateGeometry();
    place();
}

QSize RevealSlot::sizeHint() const
{
    if (!m_content)
        return {0, 0};
    const QSize full = m_content->sizeHint();
    return {full.width(), qRound(full.height() * m_fade->transition()->value())};
}

void RevealSlot::resizeEvent(QResizeEvent*)
{
    place();
}

void RevealSlot::place()
{
    if (!m_content)
        return;
    const int full = m_content->sizeHint().height();
    const qreal shown = m_fade->transition()->value();
    m_content->setGeometry(0, -qRound((1.0 - shown) * full), width(), full);
}

// ---- Spinner

namespace {
int baseDiameter(Spinner::ControlSize size)
{
    switch (size) {
    case Spinner::ControlSize::mini: return 10;
    case Spinner::ControlSize::small: return 16;
    case Spinner::ControlSize::regular: return 32;
    case Spinner::ControlSize::large: return 32;
    }
    return 16;
}
constexpr qreal kTailOpacity = 0.2;
}  // namespace

Spinner::Spinner(ControlSize size, qreal scale, QWidget* parent)
    : QWidget(parent), m_timer(new QTimer(this)), m_diameter(diameterFor(size, scale))
{
    setFixedSize(m_diameter, m_diameter);
    setAttribute(Qt::WA_TranslucentBackground);
    m_timer->setInterval(kStepMs);
    connect(m_timer, &QTimer::timeout, this, &Spinner::advance);
    DS::onAppearanceChange(this, [this]() { update(); });
}

int Spinner::diameterFor(ControlSize size, qreal scale)
{
    return qMax(6, qRound(baseDiameter(size) * scale));
}

bool Spinner::isTurning() const
{
    return m_timer->isActive();
}

void Spinner::advance()
{
    m_head = (m_head + 1) % kSpokes;
    update();
}

QSize Spinner::sizeHint() const
{
    return {m_diameter, m_diameter};
}

void Spinner::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal d = m_diameter;
    const qreal width = qMax(1.2, d / 11.0);
    const qreal outer = d / 2.0 - width / 2.0;
    const qreal inner = d * 0.24;
    p.translate(d / 2.0, d / 2.0);
    QColor c = DS::Colors::text2();
    for (int i = 0; i < kSpokes; ++i) {
        // Spoke i stands i steps behind the head.
        const int spoke = (m_head - i + kSpokes) % kSpokes;
        const qreal angle = spoke * 2.0 * M_PI / kSpokes;
        QColor s = c;
        s.setAlphaF(float(1.0 - (1.0 - kTailOpacity) * i / (kSpokes - 1)));
        p.setPen(QPen(s, width, Qt::SolidLine, Qt::RoundCap));
        const QPointF dir(std::sin(angle), -std::cos(angle));
        p.drawLine(dir * inner, dir * outer);
    }
}

void Spinner::showEvent(QShowEvent*)
{
    m_timer->start();
}

void Spinner::hideEvent(QHideEvent*)
{
    m_timer->stop();
}
