#include "GgmlTestModel.h"
#include "speech/engine/HostedOnDeviceEngine.h"
#include "speech/engine/OnDeviceEngines.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

// The model-file check's bounds against the whisper.cpp the host is built with: what the check
// accepts at its edges loads and runs in the real library, and what lies just past them is
// refused by the check, never handed to the library (which aborts in the load on it).
class TestEngineLimits : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    QString written(const GgmlTestModel& model, const QString& name)
    {
        const QString path = m_dir.filePath(name);
        QString error;
        if (!model.write(path, &error))
            qFatal("cannot write %s: %s", qPrintable(path), qPrintable(error));
        return path;
    }

private Q_SLOTS:
    void theDeepestAcceptedModelRuns()
    {
        GgmlTestModel deep = GgmlTestModel::minimal();
        deep.nAudioLayer = 32;
        deep.nTextLayer = 32;
        HostedOnDeviceEngine engine(QStringLiteral(ORLUNE_ENGINE_HOST), 2);
        OnDeviceEngineError error;
        QVERIFY2(engine.load(written(deep, QStringLiteral("deep.bin")), &error), qPrintable(error.message));
        QList<OnDeviceTranscriptionResult> results;
        OnDeviceDecodingOptions options;
        options.language = QStringLiteral("en");
        QVERIFY2(engine.transcribe(QVector<float>(16000, 0.0f), options, &results, &error, nullptr),
                 qPrintable(error.message));
    }

    void modelsPastTheBoundAreRefusedBeforeTheLibrary_data()
    {
        QTest::addColumn<int>("audioLayers");
        QTest::addColumn<int>("textLayers");
        QTest::newRow("33 encoder layers") << 33 << 1;
        QTest::newRow("64 layers each side") << 64 << 64;
    }
    void modelsPastTheBoundAreRefusedBeforeTheLibrary()
    {
        QFETCH(int, audioLayers);
        QFETCH(int, textLayers);
        GgmlTestModel deep = GgmlTestModel::minimal();
        deep.nAudioLayer = audioLayers;
        deep.nTextLayer = textLayers;
        HostedOnDeviceEngine engine(QStringLiteral(ORLUNE_ENGINE_HOST), 2);
        OnDeviceEngineError error;
        QVERIFY(!engine.load(written(deep, QStringLiteral("too-deep.bin")), &error));
        QCOMPARE(error.kind, OnDeviceEngineError::Kind::load);
        QVERIFY2(error.message.contains(QStringLiteral("layer")), qPrintable(error.message));
    }

    // A host that ends by itself (an assertion of the library, the C++ runtime) leaves its last
    // words in the application's log, not only its signal.
    void aCrashedHostsLastWordsAreLogged()
    {
        const QString fake = m_dir.filePath(QStringLiteral("crashing-host"));
        QFile f(fake);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(
            "#!/bin/sh\n"
            "echo 'whisper.cpp:1234: GGML_ASSERT(hash_set.size >= n_nodes) failed' >&2\n"
            "kill -ABRT $$\n");
        f.close();
        QVERIFY(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QTest::ignoreMessage(
            QtWarningMsg,
            QRegularExpression("\\[Engine\\] .*The engine host ended .*its last words:\\n.*GGML_ASSERT\\(hash_set"));
        HostedOnDeviceEngine engine(fake, 1);
        OnDeviceEngineError error;
        QVERIFY(!engine.load(written(GgmlTestModel::minimal(), QStringLiteral("any.bin")), &error));
        QVERIFY2(error.message.contains(QStringLiteral("signal 6")), qPrintable(error.message));
    }

    // Whether dictating on the device can work is told by the host's file, not the build alone:
    // a package without it, or a file that cannot run, is said at once.
    void availableOnlyWithARunnableHost()
    {
        QVERIFY(OnDeviceEngines(QStringLiteral(ORLUNE_ENGINE_HOST)).isAvailable());
        const QString absent = m_dir.filePath(QStringLiteral("no-such-host"));
        const QString plain = m_dir.filePath(QStringLiteral("not-runnable"));
        QFile f(plain);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write("x") == 1);
        f.close();
        for (const QString& host : {absent, plain}) {
            const OnDeviceEngines engines(host);
            QVERIFY(!engines.isAvailable());
            OnDeviceEngineError error;
            QVERIFY(!engines.create()->load(written(GgmlTestModel::minimal(), QStringLiteral("m.bin")), &error));
            QCOMPARE(error.kind, OnDeviceEngineError::Kind::unavailable);
            QVERIFY2(error.message.contains(host), qPrintable(error.message));
        }
    }

    void initTestCase() { QVERIFY(m_dir.isValid()); }
};

QTEST_GUILESS_MAIN(TestEngineLimits)
#include "tst_engine_limits.moc"
