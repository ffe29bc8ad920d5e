#include "GgmlTestModel.h"
#include "LogRecorder.h"
#include "ProcessTree.h"
#include "speech/engine/EngineProtocol.h"
#include "speech/engine/HostedOnDeviceEngine.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <csignal>
#include <future>
#include <random>
#include <thread>

namespace {

constexpr int kSampleRate = 16000;
// Generous for a loaded two-core machine under the sanitizers; the engine's own bound on
// answering a cancel is HostedOnDeviceEngine::kCancelGraceMs.
constexpr int kCancelBoundMs = 1500;
constexpr int kHostEndsBoundMs = 5000;
constexpr int kWaitMs = 60000;
// The host has computed for this long (in clock ticks of /proc) when a long transcription is
// surely under way.
constexpr long kBusyTicks = 20;
// The stall bound of the engines here, short so that a stalled host is seen soon; a loaded
// machine still runs a host that is not stopped many times within it.
constexpr int kStallMs = 3000;
// What a stalled host may take past its bound to be seen, ended and reaped on a loaded machine.
constexpr int kStallMarginMs = 10000;
// The slowed host: stopped for two thirds of the stall bound, then run for this much CPU time
// (clock ticks), over and over; a 30 s recording takes some 40 to 70 ticks in all.
constexpr int kSlowStoppedMs = kStallMs * 2 / 3;
constexpr long kSlowWorkTicks = 5;

QVector<float> noise(double seconds)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> d(-0.3f, 0.3f);
    QVector<float> s(qsizetype(seconds * kSampleRate));
    for (float& v : s)
        v = d(rng);
    return s;
}

long cpuTicks(pid_t pid)
{
    return ProcessTree::cpuTicks(pid);
}

// Stops the host with SIGSTOP, as a debugger, a job control key or a frozen cgroup would, and
// sees it stopped.
bool stop(pid_t pid)
{
    return ::kill(pid, SIGSTOP) == 0 && QTest::qWaitFor([pid] { return ProcessTree::state(pid) == 'T'; }, kWaitMs);
}

// Kills a host the engine did not end by the test's end, so that a failed case never leaves the
// call it waits for blocked; cleared once the engine is seen to have ended it.
struct KillAtEnd {
    pid_t pid = 0;
    ~KillAtEnd()
    {
        if (pid != 0)
            ::kill(pid, SIGKILL);
    }
};

struct Outcome {
    bool ok = false;
    OnDeviceEngineError error;
    QList<OnDeviceTranscriptionResult> results;
};

std::future<Outcome> transcribeAsync(HostedOnDeviceEngine& engine, QVector<float> samples,
                                     const std::atomic<bool>* cancel = nullptr, OnDeviceDecodingOptions options = {})
{
    return std::async(std::launch::async, [&engine, samples = std::move(samples), cancel, options] {
        Outcome o;
        o.ok = engine.transcribe(samples, options, &o.results, &o.error, cancel);
        return o;
    });
}

bool ready(const std::future<Outcome>& f)
{
    return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

}  // namespace

class TestEngineHost : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_model;

    QString writeModel(const QString& name, const GgmlTestModel& model)
    {
        const QString path = m_dir.filePath(name);
        QString error;
        if (!model.write(path, &error))
            qFatal("cannot write %s: %s", qPrintable(path), qPrintable(error));
        return path;
    }

    static std::unique_ptr<HostedOnDeviceEngine> engine(int stallMs = HostedOnDeviceEngine::kStallMs)
    {
        return std::make_unique<HostedOnDeviceEngine>(QStringLiteral(ORLUNE_ENGINE_HOST), 2, stallMs);
    }

    // A transcription long enough to be cancelled or crashed while it runs: the host has the
    // whole request and is seen computing before the test acts.
    void waitUntilComputing(HostedOnDeviceEngine& e, const std::future<Outcome>& running)
    {
        QTRY_VERIFY_WITH_TIMEOUT(ready(running) || (e.isTranscribing() && cpuTicks(e.hostProcessId()) > kBusyTicks),
                                 kWaitMs);
        QVERIFY2(!ready(running), "the transcription ended before it could be interrupted");
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_model = writeModel(QStringLiteral("ggml-minimal.bin"), GgmlTestModel::minimal());
    }

    // Random weights hear nothing in particular: what is shown is that the text comes back
    // through the host.
    void loadedModelTranscribes()
    {
        auto e = engine();
        OnDeviceEngineError error;
        QVERIFY2(e->load(m_model, &error), qPrintable(error.message));
        // Random weights are sure of nothing: no window may be dropped as silence or as too unsure,
        // and none ended by a timestamp token.
        OnDeviceDecodingOptions keepAll;
        keepAll.noSpeechThreshold = 1.0f;
        keepAll.logProbThreshold = -1.0e6f;
        keepAll.withoutTimestamps = true;
        keepAll.language = QStringLiteral("en");
        Outcome o = transcribeAsync(*e, noise(1.0), nullptr, keepAll).get();
        QVERIFY2(o.ok, qPrintable(o.error.message));
        QVERIFY(!o.results.isEmpty());
        QVERIFY(std::any_of(o.results.cbegin(), o.results.cend(),
                            [](const OnDeviceTranscriptionResult& r) { return !r.text.isEmpty(); }));
    }

    // The caller is answered at once, whether the host computes or is stopped before it read
    // the request (19 MB, more than the socket holds).
    void cancelStopsALongTranscriptionAtOnce_data()
    {
        QTest::addColumn<bool>("hostStopped");
        QTest::newRow("host computing") << false;
        QTest::newRow("host stopped before the request") << true;
    }
    void cancelStopsALongTranscriptionAtOnce()
    {
        QFETCH(bool, hostStopped);
        auto e = engine();
        OnDeviceEngineError error;
        QVERIFY2(e->load(m_model, &error), qPrintable(error.message));
        KillAtEnd guard;
        if (hostStopped) {
            guard.pid = e->hostProcessId();
            QVERIFY(stop(guard.pid));
        }
        const quint64 loaded = e->progress();
        std::atomic<bool> cancel{false};
        std::future<Outcome> running = transcribeAsync(*e, noise(300.0), &cancel);
        if (hostStopped)
            QTRY_VERIFY_WITH_TIMEOUT(e->progress() > loaded, kWaitMs);  // part of the request is written
        else
            waitUntilComputing(*e, running);
        QElapsedTimer clock;
        clock.start();
        cancel.store(true);
        QTRY_VERIFY_WITH_TIMEOUT(ready(running), kWaitMs);
        const qint64 took = clock.elapsed();
        const Outcome o = running.get();
        QVERIFY(!o.ok);
        QCOMPARE(o.error.kind, OnDeviceEngineError::Kind::cancelled);
        QVERIFY2(took < kCancelBoundMs, qPrintable(QStringLiteral("cancel took %1 ms").arg(took)));
        // The model is there for the next utterance (in a new host if the old one was stopped).
        const Outcome next = transcribeAsync(*e, noise(1.0)).get();
        QVERIFY2(next.ok, qPrintable(next.error.message));
        if (hostStopped) {
            QVERIFY(e->hostProcessId() != guard.pid);
            QVERIFY(!ProcessTree::isRunning(std::exchange(guard.pid, 0), QStringLiteral(ORLUNE_ENGINE_HOST)));
        }
    }

    // A host stopped (SIGSTOP) or stuck does no work: past the stall bound the call fails as a
    // transcription, whatever it was doing, the host is ended, and the next call gets a new one.
    void stalledHostFailsWithinTheBound_data()
    {
        QTest::addColumn<bool>("beforeTheRequest");
        QTest::newRow("stopped while transcribing") << false;
        QTest::newRow("stopped before it read the request") << true;
    }
    void stalledHostFailsWithinTheBound()
    {
        QFETCH(bool, beforeTheRequest);
        auto e = engine(kStallMs);
        OnDeviceEngineError error;
        QVERIFY2(e->load(m_model, &error), qPrintable(error.message));
        KillAtEnd guard{e->hostProcessId()};
        if (beforeTheRequest)
            QVERIFY(stop(guard.pid));
        std::future<Outcome> running = transcribeAsync(*e, noise(300.0));
        if (!beforeTheRequest) {
            waitUntilComputing(*e, running);
            QVERIFY(stop(guard.pid));
        }
        QTRY_VERIFY_WITH_TIMEOUT(ready(running), kStallMs + kStallMarginMs);
        const Outcome o = running.get();
        QVERIFY(!o.ok);
        QCOMPARE(o.error.kind, OnDeviceEngineError::Kind::transcription);
        QVERIFY2(o.error.message.contains(QStringLiteral("no progress")), qPrintable(o.error.message));
        QVERIFY(!ProcessTree::isRunning(std::exchange(guard.pid, 0), QStringLiteral(ORLUNE_ENGINE_HOST)));
        const Outcome next = transcribeAsync(*e, noise(1.0)).get();
        QVERIFY2(next.ok, qPrintable(next.error.message));
    }

    // A slow host is not a stalled one: stopped for most of each moment, as on a machine far too
    // busy for it, a transcription that outlasts the stall bound several times still answers.
    void slowHostStillAnswers()
    {
        auto e = engine(kStallMs);
        OnDeviceEngineError error;
        QVERIFY2(e->load(m_model, &error), qPrintable(error.message));
        const pid_t host = e->hostProcessId();
        std::atomic<bool> done{false};
        // Stopped for less than the bound at a time, then run until it has done a little work:
        // the same slowing on a quiet machine and a loaded one.
        std::thread slower([&] {
            while (!done.load()) {
                ::kill(host, SIGSTOP);
                std::this_thread::sleep_for(std::chrono::milliseconds(kSlowStoppedMs));
                ::kill(host, SIGCONT);
                const long from = cpuTicks(host);
                while (!done.load() && cpuTicks(host) < from + kSlowWorkTicks)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        QElapsedTimer clock;
        clock.start();
        std::future<Outcome> running = transcribeAsync(*e, noise(30.0));
        const bool answered = QTest::qWaitFor([&] { return ready(running); }, 20 * kWaitMs);
        done.store(true);
        slower.join();
        ::kill(host, SIGCONT);
        QVERIFY(answered);
        const Outcome o = running.get();
        QVERIFY2(o.ok, qPrintable(o.error.message));
        QVERIFY2(clock.elapsed() > 2 * kStallMs, qPrintable(QStringLiteral("took only %1 ms").arg(clock.elapsed())));
        QCOMPARE(e->hostProcessId(), host);
    }

    // A host killed while idle (the out-of-memory killer picks the largest process: the host,
    // with its model) costs no dictation: the next call finds it gone, starts another with the
    // model and sends it the audio. Writing to the dead one never kills the caller (SIGPIPE),
    // which here is a process that ignores nothing.
    void hostKilledWhileIdleCostsNoTranscription()
    {
        auto e = engine();
        OnDeviceEngineError error;
        QVERIFY2(e->load(m_model, &error), qPrintable(error.message));
        const pid_t killed = e->hostProcessId();
        QCOMPARE(::kill(killed, SIGKILL), 0);
        QTRY_COMPARE_WITH_TIMEOUT(ProcessTree::state(killed), 'Z', kWaitMs);  // ended, not yet reaped
        const Outcome o = transcribeAsync(*e, noise(1.0)).get();
        QVERIFY2(o.ok, qPrintable(o.error.message));
        QVERIFY(e->hostProcessId() != 0);
        QVERIFY(e->hostProcessId() != killed);
    }

    // A host that ends on its own leaves the end of its standard error (the library's own
    // messages, its reason for an abort) in the application's log, not only "signal 6".
    void endedHostLeavesItsLastWordsInTheLog()
    {
        auto e = engine();
        OnDeviceEngineError error;
        qputenv("ORLUNE_ENGINE_VERBOSE", "1");  // the host the load starts tells of the load
        const bool loaded = e->load(m_model, &error);
        qunsetenv("ORLUNE_ENGINE_VERBOSE");
        QVERIFY2(loaded, qPrintable(error.message));
        const pid_t crashed = e->hostProcessId();
        LogRecorder log;
        QCOMPARE(::kill(crashed, SIGABRT), 0);
        QTRY_COMPARE_WITH_TIMEOUT(ProcessTree::state(crashed), 'Z', kWaitMs);
        const Outcome next = transcribeAsync(*e, noise(1.0)).get();
        QVERIFY2(next.ok, qPrintable(next.error.message));
        const QStringList lines = log.lines();
        QVERIFY2(std::any_of(lines.cbegin(), lines.cend(),
                             [](const QString& l) {
                                 return l.contains(QStringLiteral("its last words")) &&
                                        l.contains(QStringLiteral("signal %1").arg(SIGABRT)) &&
                                        l.contains(QStringLiteral("whisper"));
                             }),
                 qPrintable(lines.join(u'\n')));
    }

    // The quit ends every host at once, a stopped one too, and the call waiting on it fails.
    void endAllHostsEndsAStoppedHost()
    {
        auto e = engine();
        OnDeviceEngineError error;
        QVERIFY2(e->load(m_model, &error), qPrintable(error.message));
        std::future<Outcome> running = transcribeAsync(*e, noise(300.0));
        waitUntilComputing(*e, running);
        KillAtEnd guard{e->hostProcessId()};
        QVERIFY(stop(guard.pid));
        HostedOnDeviceEngine::endAllHosts();
        QTRY_VERIFY_WITH_TIMEOUT(ready(running), kCancelBoundMs);
        QVERIFY(!running.get().ok);
        QVERIFY(!ProcessTree::isRunning(std::exchange(guard.pid, 0), QStringLiteral(ORLUNE_ENGINE_HOST)));
    }

    // The library aborts the process on inputs no check foresees (SIGABRT from GGML_ASSERT):
    // that utterance fails, as a transcription, and the next one gets a new host.
    void hostCrashFailsTheTranscriptionAndTheNextWorks()
    {
        auto e = engine();
        OnDeviceEngineError error;
        QVERIFY2(e->load(m_model, &error), qPrintable(error.message));
        std::future<Outcome> running = transcribeAsync(*e, noise(300.0));
        waitUntilComputing(*e, running);
        const pid_t crashed = e->hostProcessId();
        QCOMPARE(::kill(crashed, SIGABRT), 0);
        QTRY_VERIFY_WITH_TIMEOUT(ready(running), kWaitMs);
        const Outcome o = running.get();
        QVERIFY(!o.ok);
        QCOMPARE(o.error.kind, OnDeviceEngineError::Kind::transcription);
        QVERIFY2(o.error.message.contains(QStringLiteral("signal %1").arg(SIGABRT)), qPrintable(o.error.message));
        const Outcome next = transcribeAsync(*e, noise(1.0)).get();
        QVERIFY2(next.ok, qPrintable(next.error.message));
        QVERIFY(e->hostProcessId() != crashed);
    }

    // A file the engine cannot use fails the load, with the host still there for a good one.
    void badFileFailsToLoad_data()
    {
        QTest::addColumn<QString>("path");
        const GgmlTestModel good = GgmlTestModel::minimal();
        QTest::newRow("missing") << m_dir.filePath(QStringLiteral("absent.bin"));
        QTest::newRow("truncated download")
            << writeModel(QStringLiteral("truncated.bin"), good.truncated(good.fileSize() / 2));
        QTest::newRow("garbage") << writeModel(QStringLiteral("garbage.bin"), good.with(GgmlTestModel::Fault::Garbage));
        QTest::newRow("another kind of file")
            << writeModel(QStringLiteral("gguf.bin"), good.with(GgmlTestModel::Fault::WrongMagic));
        // Files the library loads and then aborts on at the first transcription.
        QTest::newRow("f32 weights") << writeModel(QStringLiteral("f32.bin"),
                                                   good.with(GgmlTestModel::Fault::F32Weights));
        QTest::newRow("no blank token") << writeModel(QStringLiteral("noblank.bin"),
                                                      good.with(GgmlTestModel::Fault::NoBlankToken));
        QTest::newRow("no tensors") << writeModel(QStringLiteral("empty.bin"),
                                                  good.with(GgmlTestModel::Fault::NoTensors));
    }
    void badFileFailsToLoad()
    {
        QFETCH(QString, path);
        auto e = engine();
        OnDeviceEngineError error;
        QVERIFY(!e->load(path, &error));
        QCOMPARE(error.kind, OnDeviceEngineError::Kind::load);
        QVERIFY(!error.message.isEmpty());
        QVERIFY2(e->load(m_model, &error), qPrintable(error.message));
    }

    void failedTranscriptionIsNotAFailedLoad()
    {
        auto e = engine();
        OnDeviceEngineError error;
        QVERIFY2(e->load(m_model, &error), qPrintable(error.message));
        OnDeviceDecodingOptions unknown;
        unknown.language = QStringLiteral("xx");
        QList<OnDeviceTranscriptionResult> results;
        QVERIFY(!e->transcribe(noise(1.0), unknown, &results, &error, nullptr));
        QCOMPARE(error.kind, OnDeviceEngineError::Kind::transcription);
        const Outcome next = transcribeAsync(*e, noise(1.0)).get();
        QVERIFY2(next.ok, qPrintable(next.error.message));
    }

    // An application that goes (a quit, a crash) takes a running transcription with it: the
    // host sees its input close, stops the library and ends.
    void hostEndsWithTheApplication()
    {
        QProcess host;
        host.start(QStringLiteral(ORLUNE_ENGINE_HOST), {});
        QVERIFY(host.waitForStarted());
        host.write(EngineProtocol::encode(EngineProtocol::LoadRequest{m_model}));
        QTRY_VERIFY_WITH_TIMEOUT(host.bytesAvailable() > 0, kWaitMs);
        host.write(EngineProtocol::encode(EngineProtocol::TranscribeRequest{{}, 2, noise(300.0)}));
        QTRY_VERIFY_WITH_TIMEOUT(cpuTicks(pid_t(host.processId())) > kBusyTicks, kWaitMs);
        QElapsedTimer clock;
        clock.start();
        host.closeWriteChannel();
        QVERIFY(host.waitForFinished(kWaitMs));
        // At once, not after the transcription (about 10 s under load): a bound well between the two.
        QVERIFY2(clock.elapsed() < kHostEndsBoundMs, qPrintable(QStringLiteral("took %1 ms").arg(clock.elapsed())));
        QCOMPARE(host.exitStatus(), QProcess::NormalExit);
        QCOMPARE(host.exitCode(), 0);
    }

    // The host checks what it reads: a frame past the protocol's bound ends it cleanly, and a
    // malformed request is answered with an error, not acted on.
    void hostRefusesWhatItCannotRead()
    {
        QProcess host;
        host.start(QStringLiteral(ORLUNE_ENGINE_HOST), {});
        QVERIFY(host.waitForStarted());
        QByteArray bad = EngineProtocol::encode(EngineProtocol::TranscribeRequest{{}, 0, {0.0f}});
        host.write(bad);
        QTRY_VERIFY_WITH_TIMEOUT(host.bytesAvailable() >= 4, kWaitMs);
        QByteArray reply = host.readAll();
        QTRY_VERIFY_WITH_TIMEOUT((reply += host.readAll()).size() >= 4 + qFromLittleEndian<quint32>(reply.constData()),
                                 kWaitMs);
        const std::optional<EngineProtocol::Reply> r = EngineProtocol::decodeReply(reply.mid(4));
        QVERIFY(r);
        QCOMPARE(r->error, OnDeviceEngineError::Kind::transcription);

        char huge[4];
        qToLittleEndian(quint32(0xFFFFFFFF), huge);
        host.write(huge, 4);
        QVERIFY(host.waitForFinished(kWaitMs));
        QCOMPARE(host.exitStatus(), QProcess::NormalExit);
        QCOMPARE(host.exitCode(), 3);
    }
};

QTEST_GUILESS_MAIN(TestEngineHost)
#include "tst_engine_host.moc"
