#pragma once

#include <QAnimationDriver>
#include <QCoreApplication>

// While it lives, the animations of this thread run on a clock the test moves by hand, so a
// check of an animated value does not depend on how busy the machine is. Timers still follow the
// wall clock.
class ManualAnimationClock : public QAnimationDriver {
public:
    ManualAnimationClock() { install(); }
    ~ManualAnimationClock() override { uninstall(); }
    ManualAnimationClock(const ManualAnimationClock&) = delete;
    ManualAnimationClock& operator=(const ManualAnimationClock&) = delete;

    qint64 elapsed() const override { return m_elapsed; }
    using QAnimationDriver::advance;

    // Moves every running animation `ms` of its time forward. An animation started since the
    // last step joins the clock through queued calls, delivered first; posted events run no
    // timers, so nothing else moves on meanwhile.
    void advance(int ms)
    {
        for (int round = 0; round < kJoinRounds; ++round)
            QCoreApplication::sendPostedEvents();
        m_elapsed += ms;
        QAnimationDriver::advance();
    }

protected:
    // The animation timer adds the driver's time to the moment it started it.
    void start() override
    {
        m_elapsed = 0;
        QAnimationDriver::start();
    }

private:
    static constexpr int kJoinRounds = 3;
    qint64 m_elapsed = 0;
};
