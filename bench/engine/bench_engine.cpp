// bench_engine [reps=3] [models=tiny,small] [phases=quiet,busy] [threads=1,2,4,0 (0: the application's choice)]
//
// Release to text for 3 s and 10 s utterances: the application's engine (HostedOnDeviceEngine,
// the host process and its protocol) against whisper_full alone in this process, with the same
// parameters and threads, on a quiet machine and with every core running a busy process. Both
// sides are warmed by one transcription first (the library's first run costs more) and their
// order alternates from one repetition to the next. The application's own choice (threads 0)
// counts, as the recogniser does, the CPUs free over a recording as long as the utterance. Also
// the load time, the host's CPU time per transcription, and the private memory (Private_Dirty)
// with each model loaded, against the file's size. Targets: the application adds <= 5 % (or
// 30 ms) to the bare engine's time and <= 20 MiB to its memory; the chosen count is as fast as
// the best of the fixed ones (within the same 5 % or 30 ms); with the cores busy a run costs no
// more than its share.

#include "GgmlTestModel.h"
#include "SelfMemory.h"
#include "speech/CpuShare.h"
#include "speech/engine/EngineProtocol.h"
#include "speech/engine/HostedOnDeviceEngine.h"
#include "speech/engine/WhisperCppEngine.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <whisper.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kSampleRate = 16000;
// A busy process ends by itself after this long should the benchmark not stop it.
constexpr unsigned kBusySafetySeconds = 600;
constexpr double kTargetRatio = 1.05;
constexpr double kTargetSlackMs = 30;
constexpr double kTargetMemoryMiB = 20;

QVector<float> utterance(double seconds)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> d(-0.2f, 0.2f);
    QVector<float> s(qsizetype(seconds * kSampleRate));
    for (qsizetype i = 0; i < s.size(); ++i)
        s[i] = d(rng) + 0.3f * float(std::sin(double(i) * 0.05));
    return s;
}

// One busy process on every core, as a desktop with builds running has.
class BusyCores {
public:
    explicit BusyCores(int n)
    {
        for (int i = 0; i < n; ++i) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                // A session of its own, as another program's: with autogrouping the scheduler
                // shares the machine between sessions first.
                ::setsid();
                ::alarm(kBusySafetySeconds);
                volatile unsigned long x = 0;
                for (;;)
                    x = x + 1;
            }
            if (pid > 0)
                m_pids.push_back(pid);
        }
    }
    ~BusyCores()
    {
        for (pid_t p : m_pids)
            ::kill(p, SIGKILL);
        for (pid_t p : m_pids)
            ::waitpid(p, nullptr, 0);
    }

private:
    std::vector<pid_t> m_pids;
};

// Threads runnable right now, this one left out: the busy processes and whatever else the
// machine runs.
int runnableNow()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    return std::max(0, f.read(256).split(' ').value(3).split('/').value(0).toInt() - 1);
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t mid = v.size() / 2;
    return v.size() % 2 ? v[mid] : (v[mid - 1] + v[mid]) / 2;
}

// User and system CPU time of a process, in milliseconds.
double cpuMsOf(pid_t pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray stat = f.readAll();
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    return double(fields.at(11).toLongLong() + fields.at(12).toLongLong()) * 1000.0 / double(::sysconf(_SC_CLK_TCK));
}

// The CPUs free over a recording of `seconds`, as the recogniser counts them.
int freeCpusOverARecording(double seconds)
{
    const CpuShare::Sample start = CpuShare::now();
    QThread::msleep(static_cast<unsigned long>(seconds * 1000));
    return CpuShare::freeCpus(start, CpuShare::now(), CpuShare::allowedCpus(),
                              std::max(1, QThread::idealThreadCount()));
}

struct Row {
    double hostedMs = 0;
    double bareMs = 0;
};

}  // namespace

int main(int argc, char** argv)
{
    // The bare engine waits as the host's does (OpenMP's passive policy), unless told otherwise
    // for a comparison.
    ::setenv("OMP_WAIT_POLICY", "PASSIVE", 0);
    ::setenv("KMP_BLOCKTIME", "5", 0);
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int reps = std::max(1, args.value(1, QStringLiteral("3")).toInt());
    const QStringList models = args.value(2, QStringLiteral("tiny,small")).split(QLatin1Char(','));
    const QStringList phases = args.value(3, QStringLiteral("quiet,busy")).split(QLatin1Char(','));
    QList<int> threadCounts;
    // 0: the application's own choice, made at each transcription.
    for (const QString& t : args.value(4, QStringLiteral("1,2,4,0")).split(QLatin1Char(',')))
        threadCounts << std::max(0, t.toInt());
    const int cores = QThread::idealThreadCount();
    WhisperCppEngine::setLibraryLogging(false);

    std::printf("bench_engine: %d cores, load average now: ", cores);
    QFile loadavg(QStringLiteral("/proc/loadavg"));
    if (loadavg.open(QIODevice::ReadOnly))
        std::printf("%s", loadavg.readAll().constData());
    std::printf("OMP_WAIT_POLICY=%s KMP_BLOCKTIME=%s for the bare engine, PASSIVE and 5 for the host\n",
                std::getenv("OMP_WAIT_POLICY"), std::getenv("KMP_BLOCKTIME"));

    QTemporaryDir dir;
    const QList<double> lengths = {3.0, 10.0};
    bool allMet = true;
    for (const QString& name : models) {
        const GgmlTestModel model = name == QLatin1String("small") ? GgmlTestModel::small() : GgmlTestModel::tiny();
        const QString path = dir.filePath(QStringLiteral("ggml-%1.bin").arg(name));
        QString error;
        if (!model.write(path, &error)) {
            std::fprintf(stderr, "cannot write the model: %s\n", qPrintable(error));
            return 2;
        }
        const double fileMiB = double(QFileInfo(path).size()) / (1024.0 * 1024.0);

        // The bare engine, in this process.
        const double before = BenchSelf::privateDirtyMiB();
        QElapsedTimer clock;
        clock.start();
        whisper_context_params cp = whisper_context_default_params();
        cp.use_gpu = false;
        whisper_context* ctx = whisper_init_from_file_with_params(QFile::encodeName(path).constData(), cp);
        const double bareLoadMs = double(clock.nsecsElapsed()) / 1e6;
        if (!ctx) {
            std::fprintf(stderr, "the library did not load %s\n", qPrintable(path));
            return 2;
        }
        const double bareMiB = BenchSelf::privateDirtyMiB() - before;
        std::printf("\n%s: file %.1f MiB; bare load %.0f ms, Private_Dirty +%.1f MiB\n", qPrintable(name), fileMiB,
                    bareLoadMs, bareMiB);

        // Hosted medians by phase and length, by thread count (0: chosen).
        QMap<QString, QMap<int, double>> hostedBy;
        for (int threads : threadCounts) {
            HostedOnDeviceEngine hosted(QStringLiteral(ORLUNE_ENGINE_HOST), threads);
            clock.restart();
            OnDeviceEngineError err;
            if (!hosted.load(path, &err)) {
                std::fprintf(stderr, "the host did not load the model: %s\n", qPrintable(err.message));
                return 2;
            }
            const double hostedLoadMs = double(clock.nsecsElapsed()) / 1e6;
            const double hostMiB = BenchSelf::privateDirtyMiBOf(QString::number(hosted.hostProcessId()));
            const bool memoryMet = hostMiB - bareMiB <= kTargetMemoryMiB;
            allMet = allMet && memoryMet;
            std::printf("  %s thread(s): hosted load %.0f ms; host Private_Dirty %.1f MiB (bare +%.1f): +%.1f MiB %s\n",
                        threads == 0 ? "chosen" : qPrintable(QString::number(threads)), hostedLoadMs, hostMiB, bareMiB,
                        hostMiB - bareMiB, memoryMet ? "met (<= 20 MiB)" : "NOT MET (<= 20 MiB)");

            QMap<QString, double> quietBare;
            for (const QString& phase : phases) {
                std::unique_ptr<BusyCores> busy;
                if (phase == QLatin1String("busy"))
                    busy = std::make_unique<BusyCores>(cores);
                for (double seconds : lengths) {
                    const QVector<float> samples = utterance(seconds);
                    OnDeviceDecodingOptions options;
                    options.language = QStringLiteral("en");
                    const EngineProtocol::DecodeParams params = EngineProtocol::decodeParams(options);
                    std::vector<double> hostedMs, bareMs, runnable, hostCpuMs;
                    QList<int> chosen;
                    bool failed = false;
                    auto runHosted = [&](const OnDeviceDecodingOptions& o) {
                        QList<OnDeviceTranscriptionResult> results;
                        const double cpu0 = cpuMsOf(hosted.hostProcessId());
                        clock.restart();
                        if (!hosted.transcribe(samples, o, &results, &err, nullptr)) {
                            std::fprintf(stderr, "hosted transcription failed: %s\n", qPrintable(err.message));
                            failed = true;
                        }
                        const double ms = double(clock.nsecsElapsed()) / 1e6;
                        hostCpuMs.push_back(cpuMsOf(hosted.hostProcessId()) - cpu0);
                        return ms;
                    };
                    auto runBare = [&](int n) {
                        whisper_full_params p = WhisperCppEngine::fullParams(params, n);
                        clock.restart();
                        if (whisper_full(ctx, p, samples.constData(), int(samples.size())) != 0) {
                            std::fprintf(stderr, "bare transcription failed\n");
                            failed = true;
                        }
                        return double(clock.nsecsElapsed()) / 1e6;
                    };
                    // Both sides warmed alike: the first run pays for the library's first use.
                    runHosted(options);
                    runBare(threads > 0 ? threads : 1);
                    hostCpuMs.clear();
                    for (int r = 0; r < reps && !failed; ++r) {
                        OnDeviceDecodingOptions o = options;
                        if (threads == 0)
                            o.concurrentWorkerCount = freeCpusOverARecording(seconds);
                        const int n = hosted.threadsFor(o);
                        chosen << n;
                        runnable.push_back(runnableNow());
                        if (r % 2 == 0) {
                            hostedMs.push_back(runHosted(o));
                            bareMs.push_back(runBare(n));
                        } else {
                            bareMs.push_back(runBare(n));
                            hostedMs.push_back(runHosted(o));
                        }
                    }
                    if (failed)
                        return 2;
                    const double h = median(hostedMs), b = median(bareMs);
                    hostedBy[phase + QLatin1Char(' ') + QString::number(seconds)][threads] = h;
                    const bool met = h <= std::max(b * kTargetRatio, b + kTargetSlackMs);
                    allMet = allMet && met;
                    const QString key = QString::number(seconds);
                    QString share;
                    if (busy && quietBare.contains(key) && threads > 0) {
                        // Each of the runnable threads, ours included, gets cores / runnable of a
                        // core at a fair share of the machine.
                        const double fair = std::max(1.0, (median(runnable) + threads) / double(cores));
                        share = QStringLiteral(", busy/quiet %1x (fair share %2x)")
                                    .arg(b / quietBare.value(key), 0, 'f', 2)
                                    .arg(fair, 0, 'f', 2);
                    }
                    if (!busy)
                        quietBare.insert(key, b);
                    QStringList used;
                    for (int n : chosen)
                        used << QString::number(n);
                    std::printf(
                        "    %-5s %4.0f s: hosted %7.0f ms (host CPU %.0f ms), bare %7.0f ms, +%.1f %% %s%s%s\n",
                        qPrintable(phase), seconds, h, median(hostCpuMs), b, b > 0 ? (h / b - 1.0) * 100.0 : 0.0,
                        met ? "met" : "NOT MET", qPrintable(share),
                        threads == 0
                            ? qPrintable(QStringLiteral(" [threads chosen: %1]").arg(used.join(QLatin1Char(','))))
                            : "");
                    std::fflush(stdout);
                }
            }
        }
        // The application's choice against every fixed count, in each phase and length.
        for (auto it = hostedBy.cbegin(); it != hostedBy.cend(); ++it) {
            if (!it->contains(0) || it->size() < 2)
                continue;
            double best = 0;
            int bestThreads = 0;
            for (auto t = it->cbegin(); t != it->cend(); ++t)
                if (t.key() > 0 && (bestThreads == 0 || t.value() < best))
                    best = t.value(), bestThreads = t.key();
            const double chosen = it->value(0);
            const bool met = chosen <= std::max(best * kTargetRatio, best + kTargetSlackMs);
            allMet = allMet && met;
            std::printf("  %s %s: chosen %.0f ms, best fixed %.0f ms (%d threads): %s\n", qPrintable(name),
                        qPrintable(it.key()), chosen, best, bestThreads, met ? "met" : "NOT MET");
        }
        whisper_free(ctx);
    }
    std::printf("\n%s\n", allMet ? "All targets met." : "Some targets NOT met.");
    return allMet ? 0 : 1;
}
