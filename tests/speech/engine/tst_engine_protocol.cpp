#include "speech/engine/EngineProtocol.h"

#include <QTest>
#include <QtEndian>

using namespace EngineProtocol;

namespace {
// The payload of a frame, as the reading side gets it.
QByteArray payloadOf(const QByteArray& frame)
{
    return frame.mid(4);
}

TranscribeRequest request()
{
    TranscribeRequest r;
    r.params.language = "en";
    r.params.promptTokens = {50364, 7};
    r.threads = 2;
    r.samples = {0.0f, 0.5f, -0.25f};
    return r;
}
}  // namespace

class TestEngineProtocol : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void requestsAndRepliesRoundTrip()
    {
        const TranscribeRequest sent = request();
        const std::optional<TranscribeRequest> got = decodeTranscribe(payloadOf(encode(sent)));
        QVERIFY(got);
        QCOMPARE(got->params, sent.params);
        QCOMPARE(got->threads, sent.threads);
        QCOMPARE(got->samples, sent.samples);

        const Reply reply{OnDeviceEngineError::Kind::none, {}, {QStringLiteral(" 你好"), QStringLiteral(" world")}};
        const std::optional<Reply> back = decodeReply(payloadOf(encode(reply)));
        QVERIFY(back);
        QCOMPARE(back->texts, reply.texts);

        const QString path = QStringLiteral("/tmp/模型/ggml-tiny.bin");
        QCOMPARE(decodeLoad(payloadOf(encode(LoadRequest{path})))->path, path);
    }

    // What the host reads from the application is checked before it is used: a field out of
    // bounds, a count past the bytes that follow, or bytes left over refuse the whole request.
    void badRequestsAreRefused_data()
    {
        QTest::addColumn<QByteArray>("payload");
        const QByteArray good = payloadOf(encode(request()));
        QByteArray countPastEnd = good;
        // The sample count, the payload's last u32 before the three samples.
        qToLittleEndian(std::uint32_t(1000000), countPastEnd.data() + good.size() - 16);
        QTest::newRow("sample count past the payload") << countPastEnd;
        QTest::newRow("cut short") << good.left(good.size() - 1);
        QTest::newRow("bytes left over") << good + QByteArray(1, '\0');
        TranscribeRequest zeroThreads = request();
        zeroThreads.threads = 0;
        QTest::newRow("no threads") << payloadOf(encode(zeroThreads));
        TranscribeRequest manyThreads = request();
        manyThreads.threads = kMaxThreads + 1;
        QTest::newRow("too many threads") << payloadOf(encode(manyThreads));
        TranscribeRequest hot = request();
        hot.params.temperature = 1.5f;
        QTest::newRow("temperature above 1") << payloadOf(encode(hot));
        TranscribeRequest tinyStep = request();
        tinyStep.params.temperatureIncrement = 1e-7f;
        QTest::newRow("fallback step of a million steps") << payloadOf(encode(tinyStep));
        TranscribeRequest nan = request();
        nan.samples[1] = std::numeric_limits<float>::quiet_NaN();
        QTest::newRow("a sample not a number") << payloadOf(encode(nan));
        TranscribeRequest language = request();
        language.params.language = "en;rm";
        QTest::newRow("language not a code") << payloadOf(encode(language));
        TranscribeRequest prompt = request();
        prompt.params.promptTokens.fill(1, int(kMaxPromptTokens) + 1);
        QTest::newRow("prompt longer than the decoder takes") << payloadOf(encode(prompt));
        QTest::newRow("a load request") << payloadOf(encode(LoadRequest{QStringLiteral("/m.bin")}));
    }
    void badRequestsAreRefused()
    {
        QFETCH(QByteArray, payload);
        QVERIFY(!decodeTranscribe(payload));
    }

    void badLoadsAreRefused_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::newRow("empty path") << payloadOf(encode(LoadRequest{QString()}));
        QTest::newRow("path with a NUL") << payloadOf(encode(LoadRequest{QString::fromUtf8("/a\0b", 4)}));
        QTest::newRow("path past the bound")
            << payloadOf(encode(LoadRequest{QString(kMaxPathBytes + 1, QLatin1Char('a'))}));
    }
    void badLoadsAreRefused()
    {
        QFETCH(QByteArray, payload);
        QVERIFY(!decodeLoad(payload));
    }

    void badRepliesAreRefused()
    {
        QByteArray unknownKind = payloadOf(encode(Reply{}));
        unknownKind[1] = char(99);
        QVERIFY(!decodeReply(unknownKind));
        QByteArray manyTexts = payloadOf(encode(Reply{}));
        qToLittleEndian(std::uint32_t(kMaxTexts), manyTexts.data() + manyTexts.size() - 4);
        QVERIFY(!decodeReply(manyTexts));
    }

    // The recogniser's options as whisper.cpp takes them.
    void decodingOptionsMapOntoTheEngine()
    {
        OnDeviceDecodingOptions o;
        QCOMPARE(decodeParams(o).language, QByteArray());  // absent: detected
        QCOMPARE(decodeParams(o).temperatureIncrement, 0.0f);  // no fallbacks asked for
        QCOMPARE(decodeParams(o).entropyThreshold, 2.4f);
        QCOMPARE(decodeParams(o).logProbThreshold, -1.0f);
        QCOMPARE(decodeParams(o).noSpeechThreshold, 0.6f);
        QCOMPARE(decodeParams(o).maxInitialTimestamp, 1.0f);
        o.language = QStringLiteral("zh");
        o.task = OnDeviceDecodingOptions::Task::Translate;
        o.temperature = 3.0f;
        o.temperatureFallbackCount = 5;
        o.temperatureIncrementOnFallback = 0.0f;
        o.suppressBlank = true;
        o.withoutTimestamps = true;
        o.wordTimestamps = true;
        o.maxInitialTimestamp = 0.5f;
        const DecodeParams p = decodeParams(o);
        QCOMPARE(p.language, QByteArray("zh"));
        QVERIFY(p.translate);
        QCOMPARE(p.temperature, 1.0f);  // the top of the library's schedule
        QCOMPARE(p.temperatureIncrement, kMinTemperatureIncrement);
        QVERIFY(p.suppressBlank && p.noTimestamps && p.tokenTimestamps);
        QCOMPARE(p.maxInitialTimestamp, 0.5f);
        // What is mapped is what the host accepts.
        QVERIFY(decodeTranscribe(payloadOf(encode(TranscribeRequest{p, 1, {0.0f}}))));
        o.language = QStringLiteral("auto");
        QCOMPARE(decodeParams(o).language, QByteArray());
    }
};

QTEST_GUILESS_MAIN(TestEngineProtocol)
#include "tst_engine_protocol.moc"
