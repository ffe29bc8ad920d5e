#include "GgmlTestModel.h"
#include "TestEnv.h"

#include "core/SharedInstance.h"
#include "platform/fake/FakeOnDeviceEngine.h"
#include "speech/AudioCapture.h"
#include "speech/CpuShare.h"
#include "speech/GgmlModelFileText.h"
#include "speech/WhisperModelManager.h"
#include "speech/WhisperSpeechService.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>

#include <optional>

Q_DECLARE_METATYPE(GgmlTestModel)

namespace {

constexpr int kSettleMs = 2000;  // bound for background work to finish when nothing may follow

// A capture without a device: the test feeds it as the device would.
class TestCapture : public AudioCapture {
public:
    explicit TestCapture(bool startOk) : m_startOk(startOk) {}
    bool start() override { return m_startOk; }
    void stop() override {}

private:
    bool m_startOk;
};

QByteArray int16Tone(int frames)
{
    QByteArray out(frames * 2, Qt::Uninitialized);
    auto* p = reinterpret_cast<qint16*>(out.data());
    for (int i = 0; i < frames; ++i)
        p[i] = qint16((i % 48) * 500 - 12000);
    return out;
}

void writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(data);
}

}  // namespace

class TestWhisperSpeech : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TestEnv> m_env;
    std::unique_ptr<QTemporaryDir> m_models;
    std::unique_ptr<WhisperModelManager> m_manager;
    std::optional<ScopedShared<WhisperModelManager>> m_managerShared;
    std::shared_ptr<FakeOnDeviceEngineScript> m_script;
    std::unique_ptr<FakeOnDeviceEngineProvider> m_engines;
    QPointer<TestCapture> m_lastCapture;
    int m_captures = 0;

    void installModel(const QString& id)
    {
        // What the folder holds is loaded; the engine judges the file.
        writeFile(m_manager->modelFile(id), "x");
    }

    std::unique_ptr<WhisperSpeechService> makeService(const QString& id = QStringLiteral("openai_whisper-tiny"),
                                                      const QString& language = QStringLiteral("auto"),
                                                      float temperature = 0.0f, bool captureStarts = true)
    {
        auto s = std::make_unique<WhisperSpeechService>(*m_engines, id, language, temperature);
        s->setCaptureFactory([this, captureStarts] {
            auto c = std::make_unique<TestCapture>(captureStarts);
            m_lastCapture = c.get();
            ++m_captures;
            return c;
        });
        return s;
    }

    // Records a dictation of exactly `n` samples and returns the texts delivered.
    static void dictate(WhisperSpeechService& s, qsizetype n)
    {
        s.startRecording();
        s.appendSamplesForTesting(QVector<float>(n, 0.25f));
        s.stopRecording();
    }

    static void settle()
    {
        QThreadPool::globalInstance()->waitForDone(kSettleMs);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

private Q_SLOTS:
    void init()
    {
        qputenv("ORLUNE_MODEL_REPO", "testorg/whisper-test");
        m_env = std::make_unique<TestEnv>();
        m_models = std::make_unique<QTemporaryDir>();
        m_manager = std::make_unique<WhisperModelManager>(m_models->path());
        m_managerShared.emplace(*m_manager);
        m_script = std::make_shared<FakeOnDeviceEngineScript>();
        m_script->setResults({QStringLiteral("hello")});
        m_engines = std::make_unique<FakeOnDeviceEngineProvider>(m_script);
        m_captures = 0;
        installModel(QStringLiteral("openai_whisper-tiny"));
    }

    void cleanup()
    {
        m_script->holdLoads(false);
        m_script->holdTranscriptions(false);
        settle();
        m_engines.reset();
        m_managerShared.reset();
        m_manager.reset();
        m_models.reset();
        m_env.reset();
    }

    void minimumSampleRule_data()
    {
        QTest::addColumn<int>("samples");
        QTest::addColumn<bool>("engineCalled");
        QTest::newRow("nothing") << 0 << false;
        QTest::newRow("one short of 0.3 s") << 4799 << false;
        QTest::newRow("exactly 0.3 s") << 4800 << true;
        QTest::newRow("one second") << 16000 << true;
    }
    void minimumSampleRule()
    {
        QFETCH(int, samples);
        QFETCH(bool, engineCalled);
        auto s = makeService();
        QStringList finals;
        QObject::connect(&*s, &SpeechServiceProtocol::finalResult, [&](const QString& t) { finals << t; });
        dictate(*s, samples);
        QCOMPARE(finals.size(), 0);  // never from inside stopRecording()
        QTRY_COMPARE(finals.size(), 1);
        QCOMPARE(finals.first(), engineCalled ? QStringLiteral("hello") : QString());
        QCOMPARE(m_script->callCount(), engineCalled ? 1 : 0);
        if (engineCalled)
            QCOMPARE(m_script->calls().first().sampleCount, qsizetype(samples));
        settle();
        QCOMPARE(finals.size(), 1);
    }

    void capturedAudioIsBufferedUntilStop()
    {
        auto s = makeService();
        QStringList finals;
        QObject::connect(&*s, &SpeechServiceProtocol::finalResult, [&](const QString& t) { finals << t; });
        s->startRecording();
        QVERIFY(s->isRecording());
        QVERIFY(m_lastCapture);
        QAudioFormat f;
        f.setSampleRate(48000);
        f.setChannelCount(1);
        f.setSampleFormat(QAudioFormat::Int16);
        for (int i = 0; i < 12; ++i) {
            const QByteArray chunk = int16Tone(4096);
            m_lastCapture->processInput(chunk.constData(), chunk.size(), f);
        }
        QCOMPARE(m_script->callCount(), 0);  // nothing reaches the engine while recording
        s->stopRecording();
        QVERIFY(!s->isRecording());
        QTRY_COMPARE(finals.size(), 1);
        // 12 x 4096 frames at 48 kHz is 16,384 samples at 16 kHz, less the converter's delay line.
        const qsizetype got = m_script->calls().first().sampleCount;
        QVERIFY2(got > 16384 - 128 && got <= 16384, qPrintable(QString::number(got)));
    }

    void decodingOptionsPassedThrough_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<float>("temperature");
        QTest::addColumn<bool>("hasLanguage");
        QTest::newRow("auto detects") << "auto" << 0.0f << false;
        QTest::newRow("zh passed unchanged") << "zh" << 0.4f << true;
        QTest::newRow("capitalised Auto is a code") << "Auto" << 1.0f << true;
        QTest::newRow("empty code") << "" << 0.2f << true;
    }
    void decodingOptionsPassedThrough()
    {
        QFETCH(QString, language);
        QFETCH(float, temperature);
        QFETCH(bool, hasLanguage);
        auto s = makeService(QStringLiteral("openai_whisper-tiny"), language, temperature);
        int finals = 0;
        QObject::connect(&*s, &SpeechServiceProtocol::finalResult, [&](const QString&) { ++finals; });
        dictate(*s, 4800);
        QTRY_COMPARE(finals, 1);
        const OnDeviceDecodingOptions o = m_script->calls().first().options;
        QCOMPARE(o.language.has_value(), hasLanguage);
        if (hasLanguage)
            QCOMPARE(*o.language, language);
        QCOMPARE(o.temperature, temperature);
        QCOMPARE(o.task, OnDeviceDecodingOptions::Task::Transcribe);
        QCOMPARE(o.temperatureIncrementOnFallback, 0.2f);
        QCOMPARE(o.temperatureFallbackCount, 0);
        QCOMPARE(o.sampleLength, 224);
        QCOMPARE(o.topK, 5);
        QVERIFY(o.usePrefillPrompt && o.usePrefillCache);
        QVERIFY(!o.detectLanguage.has_value());
        QVERIFY(!o.withoutTimestamps && !o.wordTimestamps && !o.skipSpecialTokens && !o.suppressBlank);
        QCOMPARE(o.windowClipTime, 1.0f);
        QCOMPARE(o.compressionRatioThreshold, 2.4f);
        QCOMPARE(o.logProbThreshold, -1.0f);
        QCOMPARE(o.firstTokenLogProbThreshold, -1.5f);
        QCOMPARE(o.noSpeechThreshold, 0.6f);
        QVERIFY(!o.chunkingStrategy.has_value());
        // The CPUs that stayed free over the recording: at least one, at most those it may use.
        QVERIFY(o.concurrentWorkerCount.has_value());
        QVERIFY2(*o.concurrentWorkerCount >= 1 && *o.concurrentWorkerCount <= CpuShare::allowedCpus().size(),
                 qPrintable(QString::number(*o.concurrentWorkerCount)));
    }

    void resultsJoinedAndTrimmed_data()
    {
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QString>("expected");
        QTest::newRow("leading spaces") << QStringList{" Hello", " world"} << "Hello  world";
        QTest::newRow("line break at the end stays") << QStringList{"a", "b\n"} << "a b\n";
        QTest::newRow("tabs trimmed") << QStringList{"\tx\t"} << "x";
        QTest::newRow("no results") << QStringList{} << "";
        QTest::newRow("only blanks") << QStringList{" ", "\t"} << "";
    }
    void resultsJoinedAndTrimmed()
    {
        QFETCH(QStringList, texts);
        QFETCH(QString, expected);
        m_script->setResults(texts);
        auto s = makeService();
        QStringList finals;
        QObject::connect(&*s, &SpeechServiceProtocol::finalResult, [&](const QString& t) { finals << t; });
        dictate(*s, 4800);
        QTRY_COMPARE(finals.size(), 1);
        QCOMPARE(finals.first(), expected);
    }

    void lazyLoadSetsLoadingThenReady()
    {
        auto s = makeService();
        QList<ModelLoadState> states;
        connect(m_manager.get(), &WhisperModelManager::loadStateChanged, this,
                [&](const ModelLoadState& st) { states << st; });
        int finals = 0;
        QObject::connect(&*s, &SpeechServiceProtocol::finalResult, [&](const QString&) { ++finals; });
        dictate(*s, 4800);
        QTRY_COMPARE(finals, 1);
        const QString id = QStringLiteral("openai_whisper-tiny");
        QCOMPARE(states, (QList<ModelLoadState>{ModelLoadState::loading(id), ModelLoadState::ready(id)}));
        // The engine is given the model's file in the variant folder.
        QCOMPARE(m_script->loadedFolders(), QStringList{m_manager->modelFile(id)});
        QCOMPARE(m_script->calls().first().folder, m_manager->modelFile(id));

        // The model stays loaded: the next dictation loads nothing.
        dictate(*s, 4800);
        QTRY_COMPARE(finals, 2);
        QCOMPARE(m_script->loadCount(), 1);
        QCOMPARE(states.size(), 2);
    }

    void preloadLoadsAheadWithoutTouchingLoadState()
    {
        auto s = makeService();
        QSignalSpy stateSpy(m_manager.get(), &WhisperModelManager::loadStateChanged);
        bool done = false, ok = false;
        s->preload([&](bool success, const QString&) {
            done = true;
            ok = success;
        });
        QTRY_VERIFY(done);
        QVERIFY(ok);
        QVERIFY(s->isModelLoaded());
        int finals = 0;
        QObject::connect(&*s, &SpeechServiceProtocol::finalResult, [&](const QString&) { ++finals; });
        dictate(*s, 4800);
        QTRY_COMPARE(finals, 1);
        QCOMPARE(m_script->loadCount(), 1);
        QCOMPARE(stateSpy.count(), 0);
    }

    void modelNotOnDiskIsAFailure_data()
    {
        QTest::addColumn<QString>("modelId");
        QTest::addColumn<bool>("partialFolder");
        QTest::addColumn<QString>("errorPart");
        QTest::addColumn<bool>("otherOnDisk");  // another model has a file
        QTest::newRow("not downloaded") << "openai_whisper-small" << false << "not downloaded" << false;
        QTest::newRow("download incomplete") << "openai_whisper-small" << true << "not downloaded" << false;
        QTest::newRow("id outside the catalogue") << "../../etc" << false << "catalogue" << false;
        QTest::newRow("another model downloaded") << "openai_whisper-small" << false << "not downloaded" << true;
    }
    void modelNotOnDiskIsAFailure()
    {
        QFETCH(QString, modelId);
        QFETCH(bool, partialFolder);
        QFETCH(QString, errorPart);
        QFETCH(bool, otherOnDisk);
        if (partialFolder)
            writeFile(m_manager->modelFile(modelId) + ".part", "x");
        if (!otherOnDisk) {  // init() put a Tiny there
            QFile::remove(m_manager->modelFile(QStringLiteral("openai_whisper-tiny")));
            m_manager->refreshStatuses();
        }
        auto s = makeService(modelId);
        QStringList finals;
        QObject::connect(&*s, &SpeechServiceProtocol::finalResult, [&](const QString& t) { finals << t; });
        QList<SpeechFailure> failures;
        QObject::connect(&*s, &SpeechServiceProtocol::recognitionFailed,
                         [&](const SpeechFailure& f) { failures << f; });
        dictate(*s, 16000);
        QTRY_COMPARE(finals.size(), 1);
        QCOMPARE(finals.first(), QString());
        // Said at the press: the microphone does not listen for nothing.
        QCOMPARE(failures.size(), 1);
        // With another model there, the one to pick is what is missing, not a download.
        QCOMPARE(failures.first().kind,
                 otherOnDisk ? SpeechFailure::Kind::modelNotPicked : SpeechFailure::Kind::noModel);
        QVERIFY(!s->isRecording());
        QCOMPARE(m_manager->loadState().kind, ModelLoadState::Kind::Failed);
        QVERIFY2(m_manager->loadState().value.contains(errorPart), qPrintable(m_manager->loadState().value));
        QCOMPARE(m_script->loadCount(), 0);
        QCOMPARE(m_script->callCount(), 0);

        bool ok = true;
        QString error;
        bool done = false;
        s->preload([&](bool success, const QString& e) {
            ok = success;
            error = e;
            done = true;
        });
        QTRY_VERIFY(done);
        QVERIFY(!ok);
        QVERIFY(error.contains(errorPart));
    }

    void engineLoadFailureShownInLoadState()
    {
        m_script->setLoadError(QStringLiteral("no on-device Whisper engine on this system"));
        auto s = makeService();
        QStringList finals;
        QObject::connect(&*s, &SpeechServiceProtocol::finalResult, [&](const QString& t) { finals << t; });
        QList<SpeechFailure> failures;
        QObject::connect(&*s, &SpeechServiceProtocol::recognitionFailed,
                         [&](const SpeechFailure& f) { failures << f; });
        dictate(*s, 4800);
        QTRY_COMPARE(finals.size(), 1);
        QCOMPARE(finals.first(), QString());
        // The dictation is told why, with the engine's own words.
        QCOMPARE(failures, (QList<SpeechFailure>{{SpeechFailure::Kind::modelLoadFailed,
                                                  QStringLiteral("no on-device Whisper engine on this system")}}));
        QCOMPARE(m_manager->loadState(),
                 ModelLoadState::failed(QStringLiteral("no on-device Whisper engine on this system"),
                                        QStringLiteral("openai_whisper-tiny")));
        QVERIFY(!s->isModelLoaded());
    }

    void refusedModelFileIsExplained_data()
    {
        QTest::addColumn<GgmlTestModel>("model");
        QTest::addColumn<bool>("loads");
        const GgmlTestModel minimal = GgmlTestModel::minimal();
        QTest::newRow("good") << minimal << true;
        QTest::newRow("f32 weights") << minimal.with(GgmlTestModel::Fault::F32Weights) << false;
        QTest::newRow("no blank token") << minimal.with(GgmlTestModel::Fault::NoBlankToken) << false;
        QTest::newRow("no tensors") << minimal.with(GgmlTestModel::Fault::NoTensors) << false;
        QTest::newRow("cut inside the filters") << minimal.truncated(100) << false;
    }
    void refusedModelFileIsExplained()
    {
        QFETCH(GgmlTestModel, model);
        QFETCH(bool, loads);
        const QString file = m_manager->modelFile(QStringLiteral("openai_whisper-tiny"));
        QVERIFY(model.write(file));
        // The engine refuses what the check refuses, with the check's English detail.
        if (!loads)
            m_script->setLoadError(GgmlModelFile::check(file).message);
        m_env->localization().setCurrentLanguage(AppLanguage::chinese);
        auto s = makeService();
        QStringList finals;
        QObject::connect(&*s, &SpeechServiceProtocol::finalResult, [&](const QString& t) { finals << t; });
        QList<SpeechFailure> failures;
        QObject::connect(&*s, &SpeechServiceProtocol::recognitionFailed,
                         [&](const SpeechFailure& f) { failures << f; });
        dictate(*s, 4800);
        QTRY_COMPARE(finals.size(), 1);
        if (loads) {
            QCOMPARE(finals.first(), QStringLiteral("hello"));
            QCOMPARE(m_script->loadCount(), 1);
            return;
        }
        // Told in the interface language, and the dictation ends.
        const QString shown = GgmlModelFile::shownMessage(GgmlModelFile::check(file));
        QVERIFY(!shown.isEmpty());
        QCOMPARE(m_script->loadCount(), 0);
        QCOMPARE(finals.first(), QString());
        QCOMPARE(failures, (QList<SpeechFailure>{{SpeechFailure::Kind::modelLoadFailed, shown}}));
        QCOMPARE(m_manager->loadState(), ModelLoadState::failed(shown, QStringLiteral("openai_whisper-tiny")));
        QVERIFY(!s->isModelLoaded());
    }

    // A build without an engine says so at the press, before the user speaks for nothing, and
    // never opens the microphone.
    void noEngineIsToldAtThePress()
    {
        m_engines->setAvailable(false);
        auto s = makeService();
        QStringList finals;
        QObject::connect(&*s, &SpeechServiceProtocol::finalResult, [&](const QString& t) { finals << t; });
        QList<SpeechFailure> failures;
        QObject::connect(&*s, &SpeechServiceProtocol::recognitionFailed,
                         [&](const SpeechFailure& f) { failures << f; });
        s->startRecording();
        QVERIFY(!s->isRecording());
        QCOMPARE(m_captures, 0);
        QTRY_COMPARE(failures.size(), 1);
        QCOMPARE(failures.first().kind, SpeechFailure::Kind::noEngine);
        QTRY_COMPARE(finals, QStringList{QString()});
        QCOMPARE(m_script->callCount(), 0);
    }

    void transcriptionErrorDeliversEmptyText()
    {
        m_script->setTranscribeError(QStringLiteral("decoder failed"));
        auto s = makeService();
        QStringList finals;
        QObject::connect(&*s, &SpeechServiceProtocol::finalResult, [&](const QString& t) { finals << t; });
        QList<SpeechFailure> failures;
        QObject::connect(&*s, &SpeechServiceProtocol::recognitionFailed,
                         [&](const SpeechFailure& f) { failures << f; });
        dictate(*s, 4800);
        QTRY_COMPARE(finals.size(), 1);
        QCOMPARE(finals.first(), QString());
        QCOMPARE(failures.size(), 1);
        // A model that loaded and an utterance it failed on are told apart.
        QCOMPARE(failures.first(),
                 (SpeechFailure{SpeechFailure::Kind::transcriptionFailed, QStringLiteral("decoder failed")}));
    }

    void cancelDuringTranscription()
    {
        m_script->holdTranscriptions(true);
        auto s = makeService();
        QStringList finals;
        QObject::connect(&*s, &SpeechServiceProtocol::finalResult, [&](const QString& t) { finals << t; });
        dictate(*s, 4800);
        QTRY_COMPARE(m_script->waitingTranscriptions(), 1);
        s->cancelRecording();
        QTRY_COMPARE(finals.size(), 1);
        QCOMPARE(finals.first(), QString());
        QCOMPARE(m_script->cancelledTranscriptions(), 1);
    }

    void cancelThenStopTranscribesNothing()
    {
        auto s = makeService();
        int finals = 0;
        QObject::connect(&*s, &SpeechServiceProtocol::finalResult, [&](const QString&) { ++finals; });
        s->startRecording();
        s->appendSamplesForTesting(QVector<float>(16000, 0.1f));
        s->cancelRecording();
        QVERIFY(!s->isRecording());
        s->stopRecording();
        settle();
        QCOMPARE(finals, 0);
        QCOMPARE(m_script->callCount(), 0);

        // A new recording clears the cancelled flag.
        dictate(*s, 4800);
        QTRY_COMPARE(finals, 1);
        QCOMPARE(m_script->calls().first().sampleCount, qsizetype(4800));
    }

    void startTwiceRecordsOnceAndStopWithoutStartDoesNothing()
    {
        auto s = makeService();
        int finals = 0;
        QObject::connect(&*s, &SpeechServiceProtocol::finalResult, [&](const QString&) { ++finals; });
        s->stopRecording();
        s->startRecording();
        s->appendSamplesForTesting(QVector<float>(3000, 0.1f));
        s->startRecording();
        s->appendSamplesForTesting(QVector<float>(3000, 0.1f));
        QCOMPARE(m_captures, 1);
        s->stopRecording();
        s->stopRecording();
        QTRY_COMPARE(finals, 1);
        QCOMPARE(m_script->calls().first().sampleCount, qsizetype(6000));  // the buffer was kept
        settle();
        QCOMPARE(finals, 1);
    }

    void captureThatDoesNotStartDeliversNothing()
    {
        auto s = makeService(QStringLiteral("openai_whisper-tiny"), QStringLiteral("auto"), 0.0f, false);
        int finals = 0;
        QObject::connect(&*s, &SpeechServiceProtocol::finalResult, [&](const QString&) { ++finals; });
        s->startRecording();
        QVERIFY(!s->isRecording());
        s->stopRecording();
        settle();
        QCOMPARE(finals, 0);
    }

    void overlappingPreloadAndLazyLoadBothLoad()
    {
        m_script->holdLoads(true);
        auto s = makeService();
        bool preloaded = false;
        s->preload([&](bool, const QString&) { preloaded = true; });
        QTRY_COMPARE(m_script->waitingLoads(), 1);
        int finals = 0;
        QObject::connect(&*s, &SpeechServiceProtocol::finalResult, [&](const QString&) { ++finals; });
        dictate(*s, 4800);
        QTRY_COMPARE(m_script->waitingLoads(), 2);
        m_script->holdLoads(false);
        QTRY_COMPARE(finals, 1);
        QTRY_VERIFY(preloaded);
        QCOMPARE(m_script->loadCount(), 2);
        settle();
        QCOMPARE(finals, 1);
    }

    void partialResultNeverCalled()
    {
        auto s = makeService();
        int partials = 0, finals = 0;
        QObject::connect(&*s, &SpeechServiceProtocol::partialResult, [&](const QString&) { ++partials; });
        QObject::connect(&*s, &SpeechServiceProtocol::finalResult, [&](const QString&) { ++finals; });
        dictate(*s, 16000);
        dictate(*s, 100);
        QTRY_COMPARE(finals, 2);
        QCOMPARE(partials, 0);
    }

    // The engine's calls run on threads of the recogniser's own: a transcription that takes
    // long leaves the application's shared pool (the focus reads among others) free.
    void transcriptionLeavesTheSharedPoolFree()
    {
        m_script->holdTranscriptions(true);
        auto s = makeService();
        dictate(*s, 4800);
        QTRY_COMPARE(m_script->waitingTranscriptions(), 1);
        QCOMPARE(QThreadPool::globalInstance()->activeThreadCount(), 0);
    }

    // An utterance waiting for its turn behind a long one ends at once when cancelled (Escape),
    // and the long one still ends with its text.
    void waitingUtteranceSeesItsCancel()
    {
        m_script->holdTranscriptions(true);
        m_script->setResults({QStringLiteral("first")});
        auto s = makeService();
        QList<quint64> finals;
        QObject::connect(&*s, &SpeechServiceProtocol::finalResult,
                         [&](const QString&, quint64 utterance) { finals << utterance; });
        dictate(*s, 4800);
        const quint64 first = s->utterance();
        QTRY_COMPARE(m_script->waitingTranscriptions(), 1);
        dictate(*s, 4800);
        const quint64 second = s->utterance();
        s->cancelRecording();
        QTRY_COMPARE(finals, QList<quint64>{second});
        QCOMPARE(m_script->waitingTranscriptions(), 1);
        m_script->holdTranscriptions(false);
        QTRY_COMPARE(finals, (QList<quint64>{second, first}));
        QCOMPARE(m_script->callCount(), 1);
    }

    // The engine's progress is told while a final text is owed, so that the wait for it goes
    // on for as long as the engine works.
    void engineProgressIsTold()
    {
        m_script->holdTranscriptions(true);
        auto s = makeService();
        QSignalSpy progressed(&*s, &SpeechServiceProtocol::progressed);
        dictate(*s, 4800);
        QTRY_COMPARE(m_script->waitingTranscriptions(), 1);
        m_script->advanceProgress();
        QTRY_VERIFY_WITH_TIMEOUT(progressed.count() >= 1, WhisperSpeechService::kProgressCheckMs + 5000);
    }

    // The quit ends every utterance at once, the one running and the one waiting its turn, and
    // nothing follows.
    void stopEngineEndsEveryUtterance()
    {
        m_script->holdTranscriptions(true);
        auto s = makeService();
        int delivered = 0;
        QObject::connect(&*s, &SpeechServiceProtocol::finalResult, [&] { ++delivered; });
        QObject::connect(&*s, &SpeechServiceProtocol::recognitionFailed, [&] { ++delivered; });
        dictate(*s, 4800);
        QTRY_COMPARE(m_script->waitingTranscriptions(), 1);
        dictate(*s, 4800);
        QElapsedTimer clock;
        clock.start();
        s->stopEngine();
        QVERIFY(clock.elapsed() < WhisperSpeechService::kStopWaitMs);
        QCOMPARE(m_script->waitingTranscriptions(), 0);
        QCOMPARE(m_script->cancelledTranscriptions(), 1);
        settle();
        QCOMPARE(delivered, 0);
    }

    void destroyedServiceDeliversNothing()
    {
        m_script->holdTranscriptions(true);
        int finals = 0;
        {
            auto s = makeService();
            QObject::connect(&*s, &SpeechServiceProtocol::finalResult, [&](const QString&) { ++finals; });
            dictate(*s, 4800);
            QTRY_COMPARE(m_script->waitingTranscriptions(), 1);
        }
        m_script->holdTranscriptions(false);
        settle();
        QCOMPARE(finals, 0);
    }
};

QTEST_GUILESS_MAIN(TestWhisperSpeech)
#include "tst_whisper_speech.moc"
