// CPU used by the overlay animation: shows the real panel with the capsule in each animated
// phase for a few seconds and reports the process's CPU time as a share of one core.
//
//   overlay_bench [seconds-per-phase]     (run under scripts/with-desktop for a real X server)

#include "overlay/OverlayStateManager.h"
#include "overlay/OverlayWindowManager.h"
#include "speech/TranscriptSource.h"

#include <QApplication>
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

// Stands in for the recogniser: recording, with a transcript that grows a few times a second.
class BenchRecognizer : public TranscriptSource {
    Q_OBJECT
public:
    QString transcript() const override { return m_text; }
    bool isRecording() const override { return true; }
    void add(const QString& word)
    {
        m_text += word;
        Q_EMIT transcriptChanged(m_text);
    }

private:
    QString m_text;
};
} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 5;
    BenchRecognizer recognizer;
    OverlayWindowManager manager;
    manager.setup(&recognizer);
    manager.orderFront();

    QTimer words;
    QObject::connect(&words, &QTimer::timeout, &recognizer, [&recognizer] { recognizer.add(QStringLiteral(" word")); });
    QTextStream out(stdout);
    out << "platform: " << QGuiApplication::platformName() << "\n";

    struct Step {
        const char* name;
        std::function<void()> enter;
    };
    const Step steps[] = {
        {"recording (breathing glow, bobbing icon, cursor, live text)",
         [&] {
             OverlayStateManager::shared().setRecording(std::nullopt);
             words.start(300);
         }},
        {"processing (orbiting trails, 30 frames a second)",
         [&] {
             words.stop();
             OverlayStateManager::shared().setProcessing(std::nullopt);
         }},
    };
    for (const Step& step : steps) {
        step.enter();
        const auto run = [](int ms) {
            QEventLoop loop;
            QTimer::singleShot(ms, &loop, &QEventLoop::quit);
            loop.exec();
        };
        run(300);  // let the phase settle before measuring
        QElapsedTimer wall;
        const double cpu0 = cpuSeconds();
        wall.start();
        run(seconds * 1000);
        const double cpu = cpuSeconds() - cpu0;
        out << step.name << ": " << QString::number(100.0 * cpu / (double(wall.elapsed()) / 1000.0), 'f', 2)
            << " % of one core\n";
        out.flush();
    }
    manager.orderOut();
    return 0;
}

#include "overlay_cpu.moc"
