#include "FakeCredentials.h"
#include "FakeDoubaoServer.h"
#include "TestEnv.h"

#include "speech/AudioCapture.h"
#include "speech/DoubaoProtocol.h"
#include "speech/DoubaoSpeechService.h"
#include "speech/Gzip.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

#include <cmath>

namespace {

// A microphone the test feeds by hand.
class FakeCapture : public AudioCapture {
public:
    bool startResult = true;
    int starts = 0;
    bool start() override
    {
        ++starts;
        if (startResult)
            setActive(true);
        return startResult;
    }
    void stop() override { finishStream(); }
};

QByteArray frame(quint8 flags, const QString* text, bool gzip = true)
{
    QByteArray payload =
        text ? QJsonDocument(QJsonObject{{"result", QJsonObject{{"text", *text}}}}).toJson(QJsonDocument::Compact)
             : QByteArray("{}");
    if (gzip)
        payload = Gzip::compress(payload).value();
    QByteArray f;
    f.append(char(0x11)).append(char(0x90 | flags)).append(char(gzip ? 0x11 : 0x10)).append('\0');
    const quint32 n = quint32(payload.size());
    f.append(char(n >> 24)).append(char(n >> 16)).append(char(n >> 8)).append(char(n));
    return f + payload;
}
QByteArray partial(const QString& t)
{
    return frame(0x1 & 0, &t);
}
QByteArray last(const QString& t)
{
    return frame(0x2, &t);
}
QByteArray lastNoText()
{
    return frame(0x2, nullptr);
}
QByteArray errorFrame(const QByteArray& message)
{
    QByteArray f = QByteArray::fromHex("11f01000") + QByteArray::fromHex("02faf080");
    const quint32 n = quint32(message.size());
    f.append(char(n >> 24)).append(char(n >> 16)).append(char(n >> 8)).append(char(n));
    return f + message;
}

// An uncompressed server response of exactly `bytes` bytes whose text is `text`.
QByteArray paddedResponse(const QString& text, qint64 bytes)
{
    const QByteArray head = "{\"result\":{\"text\":\"" + text.toUtf8() + "\"},\"pad\":\"";
    const QByteArray payload = head + QByteArray(bytes - 8 - head.size() - 2, 'x') + "\"}";
    QByteArray f = QByteArray::fromHex("11901000");
    const quint32 n = quint32(payload.size());
    f.append(char(n >> 24)).append(char(n >> 16)).append(char(n >> 8)).append(char(n));
    return f + payload;
}

QByteArray tone48k(double seconds)
{
    QByteArray out;
    const int n = int(48000 * seconds);
    for (int i = 0; i < n; ++i) {
        const qint16 v = qint16(8000 * std::sin(2 * M_PI * 300.0 * i / 48000));
        out.append(reinterpret_cast<const char*>(&v), 2);
    }
    return out;
}

QAudioFormat mono48k()
{
    QAudioFormat f;
    f.setSampleRate(48000);
    f.setChannelCount(1);
    f.setSampleFormat(QAudioFormat::Int16);
    return f;
}

}  // namespace

using Frames = QList<QByteArray>;

class TestDoubaoService : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<TestEnv> env;
    std::unique_ptr<FakeDoubaoServer> server;
    std::unique_ptr<FakeCredentials> credentials;
    std::unique_ptr<FakeCapture> mic;
    std::unique_ptr<DoubaoSpeechService> service;
    QStringList partials, finals;

    void startAndConnect(int expectedConnections = 1)
    {
        service->startRecording();
        QTRY_COMPARE(server->count(), expectedConnections);
        QTRY_VERIFY(server->at(expectedConnections - 1).socket);
        QTRY_VERIFY(!server->at(expectedConnections - 1).frames.isEmpty());
    }

private Q_SLOTS:
    void init()
    {
        env = std::make_unique<TestEnv>();
        server = std::make_unique<FakeDoubaoServer>();
        credentials = std::make_unique<FakeCredentials>();
        mic = std::make_unique<FakeCapture>();
        service = std::make_unique<DoubaoSpeechService>(*credentials);
        service->setEndpoint(server->url());
        service->setDeviceIdProvider([] { return QStringLiteral("DEVICE-0001"); });
        service->setHotwordProvider([] { return QStringList{"LeeAnna", "王小明"}; });
        service->setAudioCapture(mic.get());
        partials.clear();
        finals.clear();
        connect(service.get(), &SpeechServiceProtocol::partialResult, this,
                [this](const QString& t) { partials << t; });
        connect(service.get(), &SpeechServiceProtocol::finalResult, this, [this](const QString& t) { finals << t; });
    }
    void cleanup()
    {
        service.reset();
        mic.reset();
        credentials.reset();
        server.reset();
        env.reset();
    }

    void handshakeHeadersAndStartRequest()
    {
        startAndConnect();
        QCOMPARE(server->requestLine(0), QByteArray("GET /api/v3/sauc/bigmodel_async HTTP/1.1"));
        QCOMPARE(server->headerExact(0, "X-Api-App-Key"), QByteArray("app-1"));
        QCOMPARE(server->headerExact(0, "X-Api-Access-Key"), QByteArray("token-secret-1"));
        QCOMPARE(server->headerExact(0, "X-Api-Resource-Id"), QByteArray("volc.seedasr.sauc.duration"));
        const QRegularExpression uuid("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$");
        const QByteArray requestId = server->headerExact(0, "X-Api-Request-Id");
        const QByteArray connectId = server->headerExact(0, "x-api-connect-id");
        QVERIFY2(uuid.match(QString::fromLatin1(requestId)).hasMatch(), requestId);
        QVERIFY2(uuid.match(QString::fromLatin1(connectId)).hasMatch(), connectId);
        QVERIFY(requestId != connectId);

        const QByteArray first = server->at(0).frames.first();
        QCOMPARE(first.left(4), QByteArray::fromHex("11101100"));
        const QJsonObject json = QJsonDocument::fromJson(Gzip::decompress(first.mid(8)).value()).object();
        QCOMPARE(json["user"].toObject()["uid"].toString(), QString("DEVICE-0001"));
        const QString context = json["request"].toObject()["corpus"].toObject()["context"].toString();
        QCOMPARE(context, QString(R"({"hotwords":[{"word":"LeeAnna"},{"word":"王小明"}]})"));
        QVERIFY(service->isRecording());
        QCOMPARE(service->transcript(), QString("__listening__"));
    }

    void framesBeforeHandshakeAreQueued()
    {
        server->holdHandshakes(true);
        service->startRecording();
        QTRY_COMPARE(server->count(), 1);
        const QByteArray audio = tone48k(0.3);
        mic->processInput(audio.constData(), audio.size(), mono48k());
        service->stopRecording();  // the last packet goes out while the upgrade is unanswered
        server->holdHandshakes(false);
        QTRY_COMPARE(server->at(0).frames.size(), 2);
        QCOMPARE(quint8(server->at(0).frames[0][1]), quint8(0x10));
        QCOMPARE(quint8(server->at(0).frames[1][1]), quint8(0x22));
        const QByteArray pcm = Gzip::decompress(server->at(0).frames[1].mid(8)).value();
        QCOMPARE(pcm.size(), 0.3 * 16000 * 2);
    }

    void audioEveryTickThenLast()
    {
        startAndConnect();
        QCOMPARE(mic->starts, 1);
        const QByteArray audio = tone48k(1.0);
        // Fed in 4,096-frame buffers as the device would deliver them.
        const int chunk = 4096 * 2;
        for (int pos = 0; pos < audio.size(); pos += chunk)
            mic->processInput(audio.constData() + pos, qMin(chunk, int(audio.size()) - pos), mono48k());
        QTRY_COMPARE_WITH_TIMEOUT(server->at(0).frames.size(), 2, 2000);  // one tick took it all
        QCOMPARE(server->at(0).frames[1].left(4), QByteArray::fromHex("11200100"));
        service->stopRecording();
        QVERIFY(!service->isRecording());
        QTRY_COMPARE(server->at(0).frames.size(), 3);
        const QByteArray lastFrame = server->at(0).frames[2];
        QCOMPARE(lastFrame.left(4), QByteArray::fromHex("11220100"));
        QByteArray all;
        for (int i = 1; i < 3; ++i) {
            const QByteArray& f = server->at(0).frames[i];
            const quint32 size = (quint32(quint8(f[4])) << 24) | (quint32(quint8(f[5])) << 16) |
                                 (quint32(quint8(f[6])) << 8) | quint8(f[7]);
            QCOMPARE(qsizetype(size), f.size() - 8);
            all += Gzip::decompress(f.mid(8)).value();
        }
        // Exactly one second of 16 kHz 16-bit mono: every input sample was used once.
        QCOMPARE(all.size(), 32000);
    }

    void emptyUtteranceSendsZeros()
    {
        startAndConnect();
        service->stopRecording();
        QTRY_COMPARE(server->at(0).frames.size(), 2);
        QCOMPARE(server->at(0).frames[1].left(4), QByteArray::fromHex("11220100"));
        QCOMPARE(Gzip::decompress(server->at(0).frames[1].mid(8)).value(), QByteArray(200, '\0'));
    }

    void noMicrophoneStillSendsLast()
    {
        mic->startResult = false;
        startAndConnect();
        service->stopRecording();
        QTRY_COMPARE(server->at(0).frames.size(), 2);
        QCOMPARE(Gzip::decompress(server->at(0).frames[1].mid(8)).value(), QByteArray(200, '\0'));
    }

    void results_data()
    {
        QTest::addColumn<Frames>("frames");
        QTest::addColumn<QStringList>("expectedPartials");
        QTest::addColumn<QStringList>("expectedFinals");
        QTest::addColumn<QString>("expectedTranscript");

        QTest::newRow("partials then last without text")
            << Frames{partial("你好"), partial("你好世界"), lastNoText()} << QStringList{"你好", "你好世界"}
            << QStringList{"你好世界"} << "";
        QTest::newRow("last carries text, trimmed")
            << Frames{last(" hi there \n")} << QStringList{" hi there \n"} << QStringList{"hi there"} << "";
        QTest::newRow("only white space") << Frames{last("  \n\t")} << QStringList{"  \n\t"} << QStringList{} << "";
        QTest::newRow("only empty texts") << Frames{partial(""), last("")} << QStringList{} << QStringList{} << "";
        QTest::newRow("error then last gives no final")
            << Frames{errorFrame("boom"), lastNoText()} << QStringList{} << QStringList{} << "";
        QTest::newRow("text, error, last: final is the text")
            << Frames{partial("abc"), errorFrame("boom"), lastNoText()} << QStringList{"abc"} << QStringList{"abc"}
            << "";
        QTest::newRow("error shows in transcript")
            << Frames{partial("abc"), errorFrame("boom")} << QStringList{"abc"} << QStringList{} << "错误: boom";
        QTest::newRow("error text with line breaks and escapes is shown escaped")
            << Frames{errorFrame("bad\r\n[App] \xe2\x9c\x85 forged\x1b[2J")} << QStringList{} << QStringList{}
            << "错误: bad\\r\\n[App] ✅ forged\\x1b[2J";
        QTest::newRow("error with bad UTF-8")
            << Frames{errorFrame("\xff\xfe")} << QStringList{} << QStringList{} << "错误: Unknown";
        QTest::newRow("malformed frames ignored")
            << Frames{QByteArray("\x11\x92"), QByteArray::fromHex("1192110000000000"),
                      QByteArray::fromHex("11b0100000000001") + "x", partial("ok")}
            << QStringList{"ok"} << QStringList{} << "ok";
        QTest::newRow("two last frames: one final")
            << Frames{partial("once"), lastNoText(), lastNoText()} << QStringList{"once"} << QStringList{"once"} << "";
        const QString raw = QStringLiteral("raw");
        QTest::newRow("plain json under gzip nibble")
            << Frames{frame(0x2, &raw, false)} << QStringList{"raw"} << QStringList{"raw"} << "";
    }

    void results()
    {
        QFETCH(Frames, frames);
        QFETCH(QStringList, expectedPartials);
        QFETCH(QStringList, expectedFinals);
        QFETCH(QString, expectedTranscript);
        startAndConnect();
        service->stopRecording();
        for (const QByteArray& f : frames)
            server->send(0, f);
        QVERIFY(server->sync(0));
        QCOMPARE(partials, expectedPartials);
        QCOMPARE(finals, expectedFinals);
        QCOMPARE(service->transcript(), expectedTranscript);
    }

    // An utterance that cannot give its final text says why, once; one that ends properly (with
    // or without text) says nothing.
    void failureIsReported_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("kind");  // -1: no failure
        QTest::newRow("the service closes mid-stream") << "close" << int(SpeechFailure::Kind::interrupted);
        QTest::newRow("the service is not there") << "refuse" << int(SpeechFailure::Kind::connectFailed);
        QTest::newRow("no last frame after the stop") << "silent" << int(SpeechFailure::Kind::noFinalResult);
        QTest::newRow("an error, then a last frame without text") << "error" << int(SpeechFailure::Kind::serviceError);
        QTest::newRow("an error, then the text: no failure") << "errorThenText" << -1;
        QTest::newRow("a final text: no failure") << "final" << -1;
        QTest::newRow("nothing said: no failure") << "nothing" << -1;
    }
    void failureIsReported()
    {
        QFETCH(QString, how);
        QFETCH(int, kind);
        QList<SpeechFailure> failures;
        connect(service.get(), &SpeechServiceProtocol::recognitionFailed, this,
                [&](const SpeechFailure& f) { failures << f; });
        if (how == "refuse") {
            const QUrl dead = server->url();
            server.reset();
            service->setEndpoint(dead);
            service->startRecording();
            QTRY_COMPARE(failures.size(), 1);
            service->stopRecording();
            server = std::make_unique<FakeDoubaoServer>();
        } else {
            startAndConnect();
            if (how == "close") {
                server->send(0, partial("half a"));
                QVERIFY(server->sync(0));
                server->closeConnection(0);
                QTRY_COMPARE(failures.size(), 1);
                QVERIFY(finals.isEmpty());
            }
            service->stopRecording();
            if (how == "error" || how == "errorThenText")
                server->send(0, errorFrame("boom"));
            if (how == "errorThenText" || how == "final")
                server->send(0, last("the words"));
            if (how == "error" || how == "nothing")
                server->send(0, lastNoText());
            if (how != "close" && how != "silent")
                QVERIFY(server->sync(0));
            if (how == "silent")
                QTRY_COMPARE_WITH_TIMEOUT(failures.size(), 1, DoubaoSpeechService::kCloseDelayMs + 3000);
            // The connection closes after the stop; that end says nothing more.
            QTRY_VERIFY_WITH_TIMEOUT(server->at(0).disconnected, DoubaoSpeechService::kCloseDelayMs + 3000);
        }
        QCoreApplication::processEvents();
        QCOMPARE(failures.size(), kind < 0 ? 0 : 1);
        if (kind >= 0) {
            QCOMPARE(int(failures[0].kind), kind);
            if (how == "error")
                QCOMPARE(failures[0].detail, QStringLiteral("boom"));
        }
        QCOMPARE(finals.isEmpty(), how != "final" && how != "errorThenText");
    }

    // A reply is bounded while it arrives: a frame or a message over the bound ends the stream
    // (close code 1009) instead of being held in memory.
    void oversizedReplyEndsTheStream_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<qint64>("frameBytes");
        QTest::addColumn<bool>("ends");
        constexpr qint64 bound = DoubaoSpeechService::kMaxIncomingMessageBytes;
        QTest::newRow("a message at the bound, one frame") << bound << bound << false;
        QTest::newRow("one frame over the bound") << bound + 1 << bound + 1 << true;
        QTest::newRow("a message over the bound in small frames") << bound + 1 << qint64(64 * 1024) << true;
    }
    void oversizedReplyEndsTheStream()
    {
        QFETCH(qint64, bytes);
        QFETCH(qint64, frameBytes);
        QFETCH(bool, ends);
        QList<SpeechFailure> failures;
        connect(service.get(), &SpeechServiceProtocol::recognitionFailed, this,
                [&](const SpeechFailure& f) { failures << f; });
        startAndConnect();
        server->at(0).socket->setOutgoingFrameSize(quint64(frameBytes));
        server->send(0, paddedResponse("the words", bytes));
        if (ends) {
            QTRY_VERIFY_WITH_TIMEOUT(server->at(0).disconnected, 5000);
            QCOMPARE(server->at(0).closeCode, int(QWebSocketProtocol::CloseCodeTooMuchData));
            QTRY_COMPARE(failures.size(), 1);
            QCOMPARE(failures[0].kind, SpeechFailure::Kind::interrupted);
            QVERIFY(partials.isEmpty());
        } else {
            QVERIFY(server->sync(0, 10000));
            QCOMPARE(partials, QStringList{"the words"});
            QVERIFY(!server->at(0).disconnected);
        }
        service->stopRecording();
    }

    // Observed values notify on every assignment, equal ones included.
    void everyAssignmentNotifies()
    {
        QSignalSpy transcripts(service.get(), &DoubaoSpeechService::transcriptChanged);
        QSignalSpy recording(service.get(), &DoubaoSpeechService::isRecordingChanged);
        startAndConnect();
        server->send(0, partial("same"));
        server->send(0, partial("same"));
        QVERIFY(server->sync(0));
        QCOMPARE(partials, (QStringList{"same", "same"}));
        QStringList seen;
        for (const auto& args : transcripts)
            seen.append(args.at(0).toString());
        QCOMPARE(seen, (QStringList{DoubaoSpeechService::listeningMarker(), "same", "same"}));
        service->stopRecording();
        service->stopRecording();  // idle by now: does nothing, notifies nothing
        QCOMPARE(recording.size(), 2);
        QCOMPARE(recording.at(0).at(0).toBool(), true);
        QCOMPARE(recording.at(1).at(0).toBool(), false);
    }

    void cancelStillDeliversFinalAndClosesWith1001()
    {
        startAndConnect();
        server->send(0, partial("取消之前"));
        QVERIFY(server->sync(0));
        QElapsedTimer sinceStop;
        sinceStop.start();
        service->cancelRecording();
        QVERIFY(!service->isRecording());
        QVERIFY(finals.isEmpty());  // never from inside cancel
        server->send(0, lastNoText());
        QTRY_COMPARE(finals, QStringList{"取消之前"});
        QTRY_VERIFY_WITH_TIMEOUT(server->at(0).disconnected, DoubaoSpeechService::kCloseDelayMs + 3000);
        QCOMPARE(server->at(0).closeCode, 1001);
        // The service had its whole window: the close never comes early.
        QVERIFY2(sinceStop.elapsed() >= DoubaoSpeechService::kCloseDelayMs,
                 qPrintable(QString::number(sinceStop.elapsed())));
    }

    // A new start while the first utterance still waits for its last frame: the first keeps its
    // connection for the rest of its window, so its final text (or its failure) comes with its
    // own number; the second has a connection of its own, and only its text is the running one.
    void newStartWithinCloseDelayKeepsTheFirstConnection_data()
    {
        QTest::addColumn<bool>("firstAnswers");
        QTest::newRow("the first's final comes during the second") << true;
        QTest::newRow("the first never answers") << false;
    }
    void newStartWithinCloseDelayKeepsTheFirstConnection()
    {
        QFETCH(bool, firstAnswers);
        QList<QPair<SpeechFailure::Kind, quint64>> failures;
        QList<QPair<QString, quint64>> numberedFinals;
        connect(service.get(), &SpeechServiceProtocol::recognitionFailed, this,
                [&](const SpeechFailure& f, quint64 utterance) {
                    failures.append({f.kind, utterance});
                });
        connect(service.get(), &SpeechServiceProtocol::finalResult, this, [&](const QString& text, quint64 utterance) {
            numberedFinals.append({text, utterance});
        });
        startAndConnect();
        const quint64 first = service->utterance();
        server->send(0, partial("first"));
        QVERIFY(server->sync(0));
        QElapsedTimer sinceStop;
        sinceStop.start();
        service->stopRecording();
        startAndConnect(2);
        QVERIFY(service->isRecording());
        QCOMPARE(service->utterance(), first + 1);
        QVERIFY(!server->at(0).disconnected);
        if (firstAnswers) {
            server->send(0, partial("first words, late"));
            server->send(0, last("first words in full"));
            QTRY_COMPARE(numberedFinals, (QList<QPair<QString, quint64>>{{"first words in full", first}}));
            // Closed once it has answered, with the usual code.
            QTRY_VERIFY(server->at(0).disconnected);
            QCOMPARE(server->at(0).closeCode, DoubaoSpeechService::kCloseCode);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(!failures.isEmpty(), DoubaoSpeechService::kCloseDelayMs + 3000);
            QCOMPARE(failures,
                     (QList<QPair<SpeechFailure::Kind, quint64>>{{SpeechFailure::Kind::noFinalResult, first}}));
            QVERIFY2(sinceStop.elapsed() >= DoubaoSpeechService::kCloseDelayMs,
                     qPrintable(QString::number(sinceStop.elapsed())));
            QTRY_VERIFY(server->at(0).disconnected);
        }
        server->send(1, partial("second"));
        server->send(1, last("second words"));
        QVERIFY(server->sync(1));
        QTRY_COMPARE(numberedFinals.size(), firstAnswers ? 2 : 1);
        QCOMPARE(numberedFinals.last(), (QPair<QString, quint64>{"second words", first + 1}));
        QCOMPARE(partials, (QStringList{"first", "second", "second words"}));
        QCOMPARE(failures.isEmpty(), firstAnswers);
        // The second's own window is untouched by the first's end.
        QVERIFY(!server->at(1).disconnected);
    }

    void startWhileRecordingDoesNothing()
    {
        startAndConnect();
        service->startRecording();
        QVERIFY(server->sync(0));
        QCOMPARE(server->count(), 1);
        QCOMPARE(mic->starts, 1);
    }

    void stopWhileIdleDoesNothing()
    {
        QSignalSpy rec(service.get(), &DoubaoSpeechService::isRecordingChanged);
        service->stopRecording();
        service->cancelRecording();
        QCOMPARE(rec.count(), 0);
        QCOMPARE(server->count(), 0);
        QCOMPARE(service->transcript(), QString());
    }

    void twoStartsWaitingForCredentialsOpenOneStream()
    {
        credentials->hold = true;
        service->startRecording();
        service->startRecording();
        QCOMPARE(credentials->calls, 1);
        QVERIFY(!service->isRecording());
        credentials->release();
        QTRY_VERIFY(service->isRecording());
        QTRY_COMPARE(server->count(), 1);
        QVERIFY(service->hasCredentials());
        // Held credentials are used from then on without a fetch.
        service->stopRecording();
        startAndConnect(2);
        QCOMPARE(credentials->calls, 1);
    }

    void credentialsFailureShowsLoginRequired()
    {
        credentials->next = AsrCredentialsResult{false, {}, true, "认证失败: no token"};
        service->startRecording();
        QTRY_COMPARE(service->transcript(), QString("请先登录"));
        QVERIFY(!service->isRecording());
        QCOMPARE(server->count(), 0);
        QVERIFY(!service->hasCredentials());
    }

    // Credentials that cannot go into the handshake's headers are refused whole: no connection,
    // the failure says why, and a later good reply is taken.
    void credentialsThatCannotBeSentAreRefused_data()
    {
        QTest::addColumn<QString>("appId");
        QTest::addColumn<QString>("accessToken");
        QTest::newRow("token with a header of its own") << "app-1"
                                                        << "tok\r\nX-Injected: yes";
        QTest::newRow("app id with a line feed") << "app\nX-Injected: yes"
                                                 << "token-secret-1";
        QTest::newRow("token of 64 kB") << "app-1" << QString(64 * 1024, u't');
    }
    void credentialsThatCannotBeSentAreRefused()
    {
        QFETCH(QString, appId);
        QFETCH(QString, accessToken);
        credentials->next = AsrCredentialsResult{true, {appId, accessToken}, false, {}};
        QList<SpeechFailure> failures;
        connect(service.get(), &SpeechServiceProtocol::recognitionFailed, this,
                [&failures](const SpeechFailure& f) { failures << f; });
        service->startRecording();
        QTRY_COMPARE(failures.size(), 1);
        QCOMPARE(failures.first().kind, SpeechFailure::Kind::credentialsFailed);
        QVERIFY(failures.first().detail.contains("cannot be sent as request headers"));
        QVERIFY(!failures.first().detail.contains("X-Injected"));
        QVERIFY(!service->hasCredentials());
        QCOMPARE(server->count(), 0);

        credentials->next = AsrCredentialsResult{true, {"app-1", "token-secret-1"}, false, {}};
        service->stopRecording();
        startAndConnect(1);
        QCOMPARE(server->headerExact(0, "X-Api-Access-Key"), QByteArray("token-secret-1"));
    }

    void stopWhileWaitingAbandonsStart()
    {
        credentials->hold = true;
        service->startRecording();
        service->stopRecording();
        credentials->release();
        QTRY_VERIFY(service->hasCredentials());
        QVERIFY(!service->isRecording());
        QCOMPARE(mic->starts, 0);
        QCOMPARE(server->count(), 0);
    }

    void emptyFinalSlotDropsText()
    {
        disconnect(service.get(), &SpeechServiceProtocol::finalResult, this, nullptr);
        startAndConnect();
        server->send(0, last("dropped"));
        QVERIFY(server->sync(0));
        QCOMPARE(service->transcript(), QString());
        QCOMPARE(partials, QStringList{"dropped"});
    }

    void refusedConnectionEndsQuietly()
    {
        const QUrl dead = server->url();
        server.reset();  // nothing listens on that port any more
        service->setEndpoint(dead);
        int failures = 0;
        connect(service.get(), &SpeechServiceProtocol::recognitionFailed, this, [&failures] { ++failures; });
        service->startRecording();
        QTRY_VERIFY(service->isRecording());
        // The refusal arrives while recording: it ends the stream's reading silently.
        QTRY_COMPARE(failures, 1);
        service->stopRecording();
        QCOMPARE(service->transcript(), QString("__listening__"));
        QVERIFY(finals.isEmpty());
        server = std::make_unique<FakeDoubaoServer>();
    }
};

QTEST_GUILESS_MAIN(TestDoubaoService)
#include "tst_doubao_service.moc"
