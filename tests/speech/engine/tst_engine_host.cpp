#include "GgmlTestModel.h"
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

namespace {

constexpr int kSampleRate = 16000;
// Generous for a loaded two-core machine under the sanitizers; the engine's own bound on
// answering a cancel is HostedOnDeviceEngine::kCancelGraceMs.
constexpr int kCancelBoundMs = 1500;
constexpr int kWaitMs = 60000;
// The host has computed for this long (in clock ticks of /proc) when a long transcription is
// surely under way.
constexpr long kBusyTicks = 20;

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
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray stat = f.readAll();
    // Fields after the command name, which is in parentheses and may hold spaces.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 12 ? fields.at(11).toLong() + fields.at(12).toLong() : 0;
}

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

    static std::unique_ptr<HostedOnDeviceEngine> engine()
    {
        return std::make_unique<HostedOnDeviceEngine>(QStringLiteral(ORLUNE_ENGINE_HOST), 2);
    }

    // A transcription long enough to be cancelled or crashed while it runs: the host is seen
    // computing before the test acts.
    void waitUntilComputing(HostedOnDeviceEngine& e, const std::future<Outcome>& running)
    {
        QTRY_VERIFY_WITH_TIMEOUT(ready(running) || (e.hostProcessId() != 0 && cpuTicks(e.hostProcessId()) > kBusyTicks),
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

    void cancelStopsALongTranscriptionAtOnce()
    {
        auto e = engine();
        OnDeviceEngineError error;
        QVERIFY2(e->load(m_model, &error), qPrintable(error.message));
        std::atomic<bool> cancel{false};
        std::future<Outcome> running = transcribeAsync(*e, noise(300.0), &cancel);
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
        // The model is there for the next utterance.
        const Outcome next = transcribeAsync(*e, noise(1.0)).get();
        QVERIFY2(next.ok, qPrintable(next.error.message));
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
        QVERIFY2(clock.elapsed() < kCancelBoundMs, qPrintable(QStringLiteral("took %1 ms").arg(clock.elapsed())));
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
