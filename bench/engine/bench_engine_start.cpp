// bench_engine_start [runs=20] [host=the build's orlune-engine]
//
// From spawning the engine host to its answer to a load, as the application pays it at the first
// dictation and after every restart of the host (HostedOnDeviceEngine: spawn, handshake, the
// model-file check, the library's load), against a program that links only whisper.cpp and
// loads the same model (engine_start_floor), alternating, medians of `runs`. The model is the
// smallest generated one the check accepts (208 KB), so that the start, not the reading of
// weights, is what differs. Target: the host takes at most 1.5 times the floor's time.

#include "GgmlTestModel.h"
#include "speech/engine/HostedOnDeviceEngine.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

constexpr double kTargetRatio = 1.5;

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t mid = v.size() / 2;
    return v.size() % 2 ? v[mid] : (v[mid - 1] + v[mid]) / 2;
}

// Milliseconds from spawn to the floor program's end, or a negative value when it failed.
double floorRun(const QByteArray& program, const QByteArray& model)
{
    char* argv[] = {const_cast<char*>(program.constData()), const_cast<char*>(model.constData()), nullptr};
    QElapsedTimer clock;
    clock.start();
    pid_t pid = 0;
    if (::posix_spawn(&pid, program.constData(), nullptr, nullptr, argv, environ) != 0)
        return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1;
}

// Milliseconds from spawn to the host's answer to the load, or a negative value when it failed.
double hostRun(const QString& host, const QString& model)
{
    HostedOnDeviceEngine engine(host, 1);
    OnDeviceEngineError error;
    QElapsedTimer clock;
    clock.start();
    const bool ok = engine.load(model, &error);
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    if (!ok)
        std::fprintf(stderr, "the host did not load the model: %s\n", qPrintable(error.message));
    return ok ? ms : -1;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int runs = std::max(2, app.arguments().value(1, QStringLiteral("20")).toInt());
    const QString hostProgram = app.arguments().value(2, QStringLiteral(ORLUNE_ENGINE_HOST));
    QTemporaryDir dir;
    const QString model = dir.filePath(QStringLiteral("ggml-smallest.bin"));
    QString error;
    if (!GgmlTestModel::smallest().write(model, &error)) {
        std::fprintf(stderr, "cannot write the model: %s\n", qPrintable(error));
        return 2;
    }
    const QByteArray floorProgram = QByteArrayLiteral(ORLUNE_ENGINE_START_FLOOR);
    const QByteArray modelPath = QFile::encodeName(model);
    // One of each first, so that both find the model and the libraries in the page cache.
    if (floorRun(floorProgram, modelPath) < 0 || hostRun(hostProgram, model) < 0) {
        std::fprintf(stderr, "a first run failed\n");
        return 2;
    }
    std::vector<double> host, floor;
    for (int r = 0; r < runs; ++r) {
        const bool hostFirst = r % 2 == 0;
        const double a = hostFirst ? hostRun(hostProgram, model) : floorRun(floorProgram, modelPath);
        const double b = hostFirst ? floorRun(floorProgram, modelPath) : hostRun(hostProgram, model);
        if (a < 0 || b < 0)
            return 2;
        host.push_back(hostFirst ? a : b);
        floor.push_back(hostFirst ? b : a);
    }
    const double h = median(host), f = median(floor);
    const bool met = h <= f * kTargetRatio;
    std::printf(
        "spawn -> answer to a load (medians of %d, alternating): host %.1f ms, whisper.cpp alone %.1f ms: "
        "%.2fx %s (<= %.1fx)\n",
        runs, h, f, f > 0 ? h / f : 0.0, met ? "met" : "NOT MET", kTargetRatio);
    return met ? 0 : 1;
}
