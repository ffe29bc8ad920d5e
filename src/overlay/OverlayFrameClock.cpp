#include "core/SharedInstance.h"
#include "overlay/OverlayFrameClock.h"

#include <QCoreApplication>

#include <cmath>

OverlayFrameClock& OverlayFrameClock::shared()
{
    return SharedInstance<OverlayFrameClock>::instance([] { return new OverlayFrameClock; });
}

OverlayFrameClock::OverlayFrameClock()
{
    m_timer.setInterval(kFrameIntervalMs);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        if (!m_held)
            Q_EMIT tick();
    });
}

void OverlayFrameClock::setHeld(bool held)
{
    m_held = held;
}

void OverlayFrameClock::attach()
{
    if (m_loops++ == 0)
        m_timer.start();
}

void OverlayFrameClock::detach()
{
    if (m_loops > 0 && --m_loops == 0)
        m_timer.stop();
}

OverlayLoop::OverlayLoop(int periodMs, Step step, QObject* parent)
    : QObject(parent), m_periodMs(periodMs), m_step(std::move(step))
{}

OverlayLoop::~OverlayLoop()
{
    stop();
}

void OverlayLoop::start()
{
    m_elapsed.start();
    if (!m_running) {
        m_running = true;
        OverlayFrameClock& clock = OverlayFrameClock::shared();
        connect(&clock, &OverlayFrameClock::tick, this, &OverlayLoop::advance);
        clock.attach();
    }
}

void OverlayLoop::stop()
{
    if (!m_running)
        return;
    m_running = false;
    OverlayFrameClock& clock = OverlayFrameClock::shared();
    disconnect(&clock, &OverlayFrameClock::tick, this, &OverlayLoop::advance);
    clock.detach();
}

void OverlayLoop::advance()
{
    if (!m_running || !m_step)
        return;
    const double progress =
        m_periodMs > 0 ? std::fmod(double(m_elapsed.elapsed()), double(m_periodMs)) / double(m_periodMs) : 0.0;
    m_step(progress);
}
