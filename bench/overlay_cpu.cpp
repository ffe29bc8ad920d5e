// CPU used by the overlay animation: shows the real panel with the capsule in each animated
// phase for a few seconds and reports the process's CPU time as a share of one core, the frames
// the panel drew and the CPU time per frame. Targets: recording under 2 % of one core in every
// run, processing under 3 %.
//
//   overlay_bench [seconds-per-phase=5] [recording|processing|all] [runs=1]
//   (run under scripts/with-desktop for a real X server; under valgrind --tool=callgrind only
//   the measured seconds of each phase are counted, one dump a phase and run, so the counts of
//   that phase's frames are repeatable)

#include "overlay/OverlayStateManager.h"
#include "overlay/OverlayWindowManager.h"
#include "platform/CompositorMonitor.h"
#include "speech/TranscriptSource.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QElapsedTimer>
#include <QTextStream>
#include <QTimer>

#include <ctime>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define ORLUNE_CALLGRIND 1
#endif

namespace {
double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Stands in for the recogniser: recording, with a transcript that grows a few times a second,
// until the key goes up and processing begins.
class BenchRecognizer : public TranscriptSource {
    Q_OBJECT
public:
    QString transcript() const override { return m_text; }
    bool isRecording() const override { return m_recording; }
    void setRecording(bool recording)
    {
        m_recording = recording;
        Q_EMIT isRecordingChanged(recording);
    }
    void add(const QString& word)
    {
        m_text += word;
        Q_EMIT transcriptChanged(m_text);
    }

private:
    QString m_text;
    bool m_recording = true;
};
// Counts the panel's repaints: each update request is one paint and flush of the window.
class FrameCounter : public QObject {
public:
    int frames = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::UpdateRequest)
            ++frames;
        return QObject::eventFilter(watched, event);
    }
};

constexpr double kRecordingTargetPercent = 2.0;
constexpr double kProcessingTargetPercent = 3.0;
}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 5;
    QString only = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    if (only == QLatin1String("all"))
        only.clear();
    const int runs = argc > 3 ? std::max(1, QString::fromLocal8Bit(argv[3]).toInt()) : 1;
    BenchRecognizer recognizer;
    OverlayWindowManager manager(CompositorMonitor::shared(), OverlayStateManager::shared());
    manager.setup(&recognizer);
    manager.orderFront();
    FrameCounter counter;
    manager.overlayWindow()->installEventFilter(&counter);

    QTimer words;
    QObject::connect(&words, &QTimer::timeout, &recognizer, [&recognizer] { recognizer.add(QStringLiteral(" word")); });
    QTextStream out(stdout);
    out << "platform: " << QGuiApplication::platformName() << "\n";

    struct Step {
        const char* key;
        const char* name;
        double target;
        std::function<void()> enter;
    };
    const Step steps[] = {
        {"recording", "recording (breathing glow, bobbing icon, cursor, live text)", kRecordingTargetPercent,
         [&] {
             recognizer.setRecording(true);
             OverlayStateManager::shared().setRecording(std::nullopt);
             words.start(300);
         }},
        {"processing", "processing (orbiting trails, 30 frames a second)", kProcessingTargetPercent,
         [&] {
             words.stop();
             recognizer.setRecording(false);  // the key went up: the recogniser stopped
             OverlayStateManager::shared().setProcessing(std::nullopt);
         }},
    };
    bool allMet = true;
    for (int run = 1; run <= runs; ++run) {
        for (const Step& step : steps) {
            if (!only.isEmpty() && only != QLatin1String(step.key))
                continue;
            step.enter();
            const auto wait = [](int ms) {
                QEventLoop loop;
                QTimer::singleShot(ms, &loop, &QEventLoop::quit);
                loop.exec();
            };
            wait(300);  // let the phase settle before measuring
            QElapsedTimer wall;
#ifdef ORLUNE_CALLGRIND
            CALLGRIND_ZERO_STATS;
#endif
            const double cpu0 = cpuSeconds();
            counter.frames = 0;
            wall.start();
            wait(seconds * 1000);
            const double cpu = cpuSeconds() - cpu0;
#ifdef ORLUNE_CALLGRIND
            CALLGRIND_DUMP_STATS_AT(step.key);
#endif
            const double percent = 100.0 * cpu / (double(wall.elapsed()) / 1000.0);
            const bool met = percent < step.target;
            allMet = allMet && met;
            out << "run " << run << ", " << step.name << ": " << QString::number(percent, 'f', 2)
                << " % of one core (target under " << step.target << " %), " << counter.frames << " frames, "
                << QString::number(counter.frames > 0 ? 1000.0 * cpu / counter.frames : 0.0, 'f', 3)
                << " ms CPU a frame" << (met ? "" : "  ABOVE TARGET") << "\n";
            out.flush();
        }
    }
    out << (allMet ? "every run met its target" : "NOT MET in at least one run") << "\n";
    manager.orderOut();
    return 0;
}

#include "overlay_cpu.moc"
