// CPU used by the overlay animation: shows the real panel with the capsule in each animated
// phase for a few seconds and reports the process's CPU time as a share of one core, the frames
// the panel drew and the CPU time per frame. Target: under 3 % of one core in each phase.
//
//   overlay_bench [seconds-per-phase] [recording|processing]
//   (run under scripts/with-desktop for a real X server; valgrind --tool=callgrind with one
//   phase counts the instructions of that phase's frames repeatably)

#include "overlay/OverlayStateManager.h"
#include "overlay/OverlayWindowManager.h"
#include "speech/TranscriptSource.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QElapsedTimer>
#include <QTextStream>
#include <QTimer>

#include <ctime>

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

constexpr double kTargetPercent = 3.0;
}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 5;
    const QString only = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    BenchRecognizer recognizer;
    OverlayWindowManager manager;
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
        std::function<void()> enter;
    };
    const Step steps[] = {
        {"recording", "recording (breathing glow, bobbing icon, cursor, live text)",
         [&] {
             recognizer.setRecording(true);
             OverlayStateManager::shared().setRecording(std::nullopt);
             words.start(300);
         }},
        {"processing", "processing (orbiting trails, 30 frames a second)",
         [&] {
             words.stop();
             recognizer.setRecording(false);  // the key went up: the recogniser stopped
             OverlayStateManager::shared().setProcessing(std::nullopt);
         }},
    };
    for (const Step& step : steps) {
        if (!only.isEmpty() && only != QLatin1String(step.key))
            continue;
        step.enter();
        const auto run = [](int ms) {
            QEventLoop loop;
            QTimer::singleShot(ms, &loop, &QEventLoop::quit);
            loop.exec();
        };
        run(300);  // let the phase settle before measuring
        QElapsedTimer wall;
        const double cpu0 = cpuSeconds();
        counter.frames = 0;
        wall.start();
        run(seconds * 1000);
        const double cpu = cpuSeconds() - cpu0;
        const double percent = 100.0 * cpu / (double(wall.elapsed()) / 1000.0);
        out << step.name << ": " << QString::number(percent, 'f', 2) << " % of one core (target under "
            << kTargetPercent << " %), " << counter.frames << " frames, "
            << QString::number(counter.frames > 0 ? 1000.0 * cpu / counter.frames : 0.0, 'f', 3) << " ms CPU a frame"
            << (percent < kTargetPercent ? "" : "  ABOVE TARGET") << "\n";
        out.flush();
    }
    manager.orderOut();
    return 0;
}

#include "overlay_cpu.moc"
