#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>

// One timer for the overlay's endless animations (the breathing glow, the bobbing icon, the
// blinking cursor). Every running loop takes its value at the same tick, so whatever they change
// is painted together, once a frame, and the process wakes once a frame rather than at every
// display refresh for each of them.
class OverlayFrameClock : public QObject {
    Q_OBJECT
public:
    // 15 frames a second: the glow's edge moves by at most a pixel and a third a frame, the
    // icon by under half of one, and the cursor fades in seven or eight steps. Every frame
    // costs the same round trip to the X server, whatever it changes, and that is most of what
    // a frame costs.
    static constexpr int kFrameIntervalMs = 67;

    // GUI thread only.
    static OverlayFrameClock& shared();
    bool isTicking() const { return m_timer.isActive(); }
    // Tests: while held, no loop advances (the clock runs on when released).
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

// Progress 0 to 1 over `periodMs`, again and again, handed to `step` at each tick of the shared
// clock while running.
class OverlayLoop : public QObject {
    Q_OBJECT
public:
    using Step = std::function<void(double progress)>;
    OverlayLoop(int periodMs, Step step, QObject* parent = nullptr);
    ~OverlayLoop() override;

    // Starts (again) at progress 0.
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
