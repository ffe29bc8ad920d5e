#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>

// One timer for the overlay's endless animations, so what they change is painted together once a
// frame and the process wakes once a frame rather than at every display refresh for each.
class OverlayFrameClock : public QObject {
    Q_OBJECT
public:
    // 15 frames a second: the glow's edge moves at most 1.3 px a frame. Each frame costs a round
    // trip to the X server whatever it changes, and that is most of its cost.
    static constexpr int kFrameIntervalMs = 67;

    // GUI thread only.
    static OverlayFrameClock& shared();
    bool isTicking() const { return m_timer.isActive(); }
    // For tests: while held, no loop advances.
    void setHeld(bool held);

Q_SIGNALS:
    void tick();

private:
    friend class OverlayLoop;
    OverlayFrameClock();
    void attach();
    void detach();

    QTimer m_timer;
    int m_loops = 0;
    bool m_held = false;
};

// Progress 0 to 1 over `periodMs`, repeated, at each tick of the shared clock.
class OverlayLoop : public QObject {
    Q_OBJECT
public:
    using Step = std::function<void(double progress)>;
    OverlayLoop(int periodMs, Step step, QObject* parent = nullptr);
    ~OverlayLoop() override;

    void start();
    void stop();
    bool isRunning() const { return m_running; }

private:
    void advance();

    int m_periodMs;
    Step m_step;
    QElapsedTimer m_elapsed;
    bool m_running = false;
};
