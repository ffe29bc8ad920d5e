#include "FakeHttpServer.h"
#include "FakeProxy.h"
#include "TestEnv.h"
#include "account/KeychainHelper.h"
#include "core/SystemProxy.h"
#include "platform/fake/InMemorySecretStore.h"
#include "speech/AudioCapture.h"
#include "speech/RemoteSpeechService.h"
#include "strings/L.h"

#include <QJsonObject>
#include <QNetworkProxyFactory>
#include <QProcessEnvironment>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QtEndian>
#include <QtTest>

#include <memory>

Q_DECLARE_METATYPE(FakeResponse)

namespace {

constexpr int kTestIdleMs = 1500;
// The recogniser's own idle bound plus a margin for a loaded machine.
constexpr int kWaitMs = kTestIdleMs + 10000;
const QString kPath = QStringLiteral("/v1/audio/transcriptions");

class TestCapture : public AudioCapture {
public:
    bool start() override { return true; }
    void stop() override {}
};

struct Part {
    QByteArray disposition;
    QByteArray type;
    QByteArray body;
};

// The multipart/form-data body as it arrived, by field name.
QHash<QByteArray, Part> formFields(const RecordedRequest& request)
{
    QHash<QByteArray, Part> fields;
    const QByteArray type = request.header("Content-Type");
    const qsizetype at = type.indexOf("boundary=");
    if (!type.startsWith("multipart/form-data") || at < 0)
        return fields;
    QByteArray boundary = type.mid(at + 9);
    if (boundary.startsWith('"'))
        boundary = boundary.mid(1, boundary.size() - 2);
    const QByteArray delimiter = "--" + boundary;
    qsizetype pos = request.body.indexOf(delimiter);
    while (pos >= 0) {
        const qsizetype start = pos + delimiter.size();
        if (request.body.mid(start, 2) == "--")
            break;
        const qsizetype next = request.body.indexOf("\r\n" + delimiter, start);
        if (next < 0)
            break;
        const QByteArray piece = request.body.mid(start + 2, next - start - 2);
        const qsizetype split = piece.indexOf("\r\n\r\n");
        Part part;
        for (const QByteArray& line : piece.left(split).split('\n')) {
            const QByteArray l = line.trimmed();
            if (l.toLower().startsWith("content-disposition:"))
                part.disposition = l.mid(20).trimmed();
            else if (l.toLower().startsWith("content-type:"))
                part.type = l.mid(13).trimmed();
        }
        part.body = piece.mid(split + 4);
        const qsizetype nameAt = part.disposition.indexOf("name=\"");
        const QByteArray name =
            part.disposition.mid(nameAt + 6, part.disposition.indexOf('"', nameAt + 6) - nameAt - 6);
        fields.insert(name, part);
        pos = next + 2;
    }
    return fields;
}

template <typename T>
T le(const QByteArray& bytes, qsizetype at)
{
    return qFromLittleEndian<T>(bytes.constData() + at);
}

}  // namespace

class TestRemoteSpeech : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnv> env;
    std::unique_ptr<FakeHttpServer> server;
    std::unique_ptr<InMemorySecretStore> secrets;

    std::unique_ptr<RemoteSpeechService> make(const QString& base, const QString& model = "whisper-1")
    {
        auto s = std::make_unique<RemoteSpeechService>(RemoteSpeechService::Endpoint{base, model}, *secrets);
        s->setIdleTimeout(kTestIdleMs);
        s->setCaptureFactory([] { return std::make_unique<TestCapture>(); });
        return s;
    }
    std::unique_ptr<RemoteSpeechService> make() { return make(server->origin() + "/v1/"); }

    static void speak(RemoteSpeechService& s, const QVector<float>& samples)
    {
        s.startRecording();
        QVERIFY(s.isRecording());
        s.appendSamplesForTesting(samples);
        s.stopRecording();
        QVERIFY(!s.isRecording());
    }

    QString host() const { return QStringLiteral("127.0.0.1:%1").arg(server->port()); }

private Q_SLOTS:
    void initTestCase() { qRegisterMetaType<SpeechFailure>(); }

    void init()
    {
        env = std::make_unique<TestEnv>();
        env->localization().setCurrentLanguage(AppLanguage::english);
        server = std::make_unique<FakeHttpServer>();
        QVERIFY(server->start() != 0);
        secrets = std::make_unique<InMemorySecretStore>();
    }

    void cleanup()
    {
        server.reset();
        secrets.reset();
        env.reset();
    }

    void sendsTheUtteranceAsWavWithTheModelAndNoKey()
    {
        server->on("POST", kPath, FakeResponse::json(QJsonObject{{"text", " Hello from the server.\n"}}));
        auto s = make();
        QSignalSpy finals(s.get(), &SpeechServiceProtocol::finalResult);
        QSignalSpy failures(s.get(), &SpeechServiceProtocol::recognitionFailed);
        QVector<float> samples(8000, 0.25f);
        samples[0] = 1.5f;  // clipped
        samples[1] = -1.0f;
        speak(*s, samples);
        QTRY_COMPARE_WITH_TIMEOUT(finals.size(), 1, kWaitMs);
        QCOMPARE(finals.first().at(0).toString(), QString("Hello from the server."));
        QCOMPARE(finals.first().at(1).toULongLong(), s->utterance());
        QCOMPARE(failures.size(), 0);

        QCOMPARE(server->countTo(kPath), 1);
        const RecordedRequest sent = server->requestsTo(kPath).first();
        QVERIFY(!sent.hasHeader("Authorization"));
        const QHash<QByteArray, Part> fields = formFields(sent);
        QVERIFY2(fields.contains("file") && fields.contains("model"), sent.header("Content-Type").constData());
        QCOMPARE(fields.value("model").body, QByteArray("whisper-1"));
        QCOMPARE(fields.value("response_format").body, QByteArray("json"));
        QVERIFY(fields.value("file").disposition.contains("filename=\"audio.wav\""));
        QCOMPARE(fields.value("file").type, QByteArray("audio/wav"));
        const QByteArray wav = fields.value("file").body;
        QCOMPARE(wav.size(), 44 + 2 * samples.size());
        QCOMPARE(wav.left(4), QByteArray("RIFF"));
        QCOMPARE(le<quint32>(wav, 4), quint32(wav.size() - 8));
        QCOMPARE(wav.mid(8, 8), QByteArray("WAVEfmt "));
        QCOMPARE(le<quint32>(wav, 16), 16u);
        QCOMPARE(le<quint16>(wav, 20), quint16(1));  // PCM
        QCOMPARE(le<quint16>(wav, 22), quint16(1));  // mono
        QCOMPARE(le<quint32>(wav, 24), 16000u);
        QCOMPARE(le<quint32>(wav, 28), 32000u);
        QCOMPARE(le<quint16>(wav, 32), quint16(2));
        QCOMPARE(le<quint16>(wav, 34), quint16(16));
        QCOMPARE(wav.mid(36, 4), QByteArray("data"));
        QCOMPARE(le<quint32>(wav, 40), quint32(2 * samples.size()));
        QCOMPARE(le<qint16>(wav, 44), qint16(32767));
        QCOMPARE(le<qint16>(wav, 46), qint16(-32767));
        QCOMPARE(le<qint16>(wav, 48), qint16(8192));
    }

    void sendsTheKeyFromTheKeyringWhenOneIsSet()
    {
        QVERIFY(secrets
                    ->write(QString::fromLatin1(KeychainHelper::kService),
                            QString::fromLatin1(RemoteSpeechService::kKeyName), "sk-test")
                    .ok());
        server->on("POST", kPath, FakeResponse::json(QJsonObject{{"text", "keyed"}}));
        auto s = make();
        QSignalSpy finals(s.get(), &SpeechServiceProtocol::finalResult);
        speak(*s, QVector<float>(6000, 0.1f));
        QTRY_COMPARE_WITH_TIMEOUT(finals.size(), 1, kWaitMs);
        QCOMPARE(server->requestsTo(kPath).first().header("Authorization"), QByteArray("Bearer sk-test"));
    }

    void eachFailureNamesWhatFailed_data()
    {
        QTest::addColumn<FakeResponse>("response");
        QTest::addColumn<QString>("expected");
        QTest::newRow("401") << FakeResponse::text("no", 401) << "answered 401: check the key";
        QTest::newRow("403") << FakeResponse::text("no", 403) << "answered 403: check the key";
        QTest::newRow("413") << FakeResponse::text("big", 413) << "too long for this server";
        QTest::newRow("429") << FakeResponse::text("wait", 429) << "the server is busy";
        QTest::newRow("500") << FakeResponse::text("oops", 500) << "answered 500";
        QTest::newRow("not JSON") << FakeResponse::text("<html>", 200, "text/html") << "not transcription JSON";
        QTest::newRow("no text") << FakeResponse::json(QJsonObject{{"segments", 1}}) << "a reply with no text";
        QTest::newRow("text not a string") << FakeResponse::json(QJsonObject{{"text", 3}}) << "a reply with no text";
        FakeResponse huge = FakeResponse::text(QByteArray(RemoteSpeechService::kMaxReplyBytes + 10, 'x'), 200);
        QTest::newRow("over the size bound") << huge << "larger than 1024 kB";
        FakeResponse silent;
        silent.noAnswer = true;
        QTest::newRow("a server that hangs") << silent << "stopped answering";
        FakeResponse stalled = FakeResponse::text(QByteArray(200, 'x'), 200);
        stalled.stallAfterHead = true;
        QTest::newRow("a reply that stalls") << stalled << "stopped answering";
    }
    void eachFailureNamesWhatFailed()
    {
        QFETCH(FakeResponse, response);
        QFETCH(QString, expected);
        server->on("POST", kPath, response);
        auto s = make();
        QSignalSpy finals(s.get(), &SpeechServiceProtocol::finalResult);
        QSignalSpy failures(s.get(), &SpeechServiceProtocol::recognitionFailed);
        speak(*s, QVector<float>(6000, 0.1f));
        QTRY_COMPARE_WITH_TIMEOUT(failures.size(), 1, kWaitMs);
        const SpeechFailure failure = failures.first().at(0).value<SpeechFailure>();
        QCOMPARE(failure.kind, SpeechFailure::Kind::remoteFailed);
        QVERIFY2(failure.detail.contains(expected), qPrintable(failure.detail));
        QVERIFY2(failure.detail.contains(host()), qPrintable(failure.detail));
        QCOMPARE(failures.first().at(1).toULongLong(), s->utterance());
        QCOMPARE(finals.size(), 0);
    }

    void aSlowReplyThatKeepsComingIsWaitedFor()
    {
        // Longer in all than the idle bound, but never idle for it.
        FakeResponse slow = FakeResponse::json(QJsonObject{{"text", "slowly"}});
        slow.trickleMs = kTestIdleMs / 6;
        slow.trickleBytes = 2;
        auto s = make();
        server->on("POST", kPath, slow);
        QSignalSpy finals(s.get(), &SpeechServiceProtocol::finalResult);
        QSignalSpy progress(s.get(), &SpeechServiceProtocol::progressed);
        speak(*s, QVector<float>(6000, 0.1f));
        QTRY_COMPARE_WITH_TIMEOUT(finals.size(), 1, kWaitMs * 4);
        QCOMPARE(finals.first().at(0).toString(), QString("slowly"));
        QVERIFY(progress.size() > 1);
    }

    void aServerThatIsNotThereIsNamed()
    {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        auto s = make(QStringLiteral("http://127.0.0.1:%1/v1").arg(port));
        QSignalSpy failures(s.get(), &SpeechServiceProtocol::recognitionFailed);
        speak(*s, QVector<float>(6000, 0.1f));
        QTRY_COMPARE_WITH_TIMEOUT(failures.size(), 1, kWaitMs);
        const QString detail = failures.first().at(0).value<SpeechFailure>().detail;
        QVERIFY2(detail.contains(QStringLiteral("127.0.0.1:%1 could not be reached").arg(port)), qPrintable(detail));
    }

    // An https server named as another computer is goes through the desktop's proxy; a proxy that
    // refuses ends the dictation with the server named as not reachable.
    void aProxyThatRefusesIsNamed_data()
    {
        QTest::addColumn<bool>("down");
        QTest::newRow("a proxy that wants a sign-in") << false;
        QTest::newRow("a proxy that is down") << true;
    }
    void aProxyThatRefusesIsNamed()
    {
        QFETCH(bool, down);
        FakeProxy proxy{FakeProxy::Mode::needsSignIn};
        const QString proxyName = proxy.url().section(u'/', 2);
        if (down)
            proxy.stop();
        QProcessEnvironment vars;
        vars.insert("https_proxy", proxy.url());
        QNetworkProxyFactory::setApplicationProxyFactory(new SystemProxy::EnvironmentFactory(vars));
        const auto restore = qScopeGuard([] { QNetworkProxyFactory::setApplicationProxyFactory(nullptr); });
        auto s = make(QStringLiteral("https://asr.test:%1/v1").arg(server->port()));
        QSignalSpy failures(s.get(), &SpeechServiceProtocol::recognitionFailed);
        speak(*s, QVector<float>(6000, 0.1f));
        QTRY_COMPARE_WITH_TIMEOUT(failures.size(), 1, kWaitMs);
        const QString detail = failures.first().at(0).value<SpeechFailure>().detail;
        QVERIFY2(detail.contains(QStringLiteral("asr.test:%1 could not be reached").arg(server->port())),
                 qPrintable(detail));
        // A proxy that answered is named; one that is down is in Qt's own words.
        if (!down) {
            QVERIFY2(detail.contains(proxyName), qPrintable(detail));
            QCOMPARE(proxy.requests(), QStringList{QStringLiteral("CONNECT asr.test:%1").arg(server->port())});
        }
        QCOMPARE(server->requests().size(), 0);
    }

    void aRedirectToAnotherOriginIsNotFollowed()
    {
        FakeHttpServer other;
        QVERIFY(other.start() != 0);
        FakeResponse redirect = FakeResponse::text("", 307);
        redirect.headers.append({"Location", (other.origin() + kPath).toUtf8()});
        server->on("POST", kPath, redirect);
        QVERIFY(secrets
                    ->write(QString::fromLatin1(KeychainHelper::kService),
                            QString::fromLatin1(RemoteSpeechService::kKeyName), "sk-test")
                    .ok());
        auto s = make();
        QSignalSpy failures(s.get(), &SpeechServiceProtocol::recognitionFailed);
        speak(*s, QVector<float>(6000, 0.1f));
        QTRY_COMPARE_WITH_TIMEOUT(failures.size(), 1, kWaitMs);
        QVERIFY(failures.first().at(0).value<SpeechFailure>().detail.contains("redirected"));
        QCOMPARE(other.requests().size(), 0);
    }

    void baseUrls_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("check");
        using C = RemoteSpeechService::UrlCheck;
        QTest::newRow("https elsewhere") << "https://asr.example.com/v1" << int(C::ok);
        QTest::newRow("http loopback") << "http://127.0.0.1:8080/v1/" << int(C::ok);
        QTest::newRow("http localhost") << "http://LocalHost:8080" << int(C::ok);
        QTest::newRow("http ipv6 loopback") << "http://[::1]:8080" << int(C::ok);
        QTest::newRow("http elsewhere") << "http://192.168.1.20:8080/v1" << int(C::plainHttpElsewhere);
        QTest::newRow("http named host") << "http://gpu-box.lan/v1" << int(C::plainHttpElsewhere);
        QTest::newRow("ftp") << "ftp://127.0.0.1/v1" << int(C::notHttp);
        QTest::newRow("user info") << "https://me:pw@asr.example.com" << int(C::notHttp);
        QTest::newRow("query") << "https://asr.example.com/v1?x=1" << int(C::notHttp);
        QTest::newRow("empty") << "" << int(C::notHttp);
    }
    void baseUrls()
    {
        QFETCH(QString, url);
        QFETCH(int, check);
        QCOMPARE(int(RemoteSpeechService::checkBaseUrl(url)), check);
    }

    void plainHttpToAnotherComputerIsRefusedBeforeAnythingIsSent()
    {
        // TEST-NET: nothing answers there, and nothing is tried.
        auto s = make(QStringLiteral("http://192.0.2.7:%1/v1").arg(server->port()));
        QSignalSpy failures(s.get(), &SpeechServiceProtocol::recognitionFailed);
        speak(*s, QVector<float>(6000, 0.1f));
        QTRY_COMPARE_WITH_TIMEOUT(failures.size(), 1, kWaitMs);
        const QString detail = failures.first().at(0).value<SpeechFailure>().detail;
        QCOMPARE(detail, L::format(L::RemoteAsr::errorPlainHttp(), QStringLiteral("192.0.2.7:%1").arg(server->port())));
        QCOMPARE(s->pendingRequests(), 0);
    }

    void aMissingModelIsNamed()
    {
        auto s = make(server->origin() + "/v1", "  ");
        QSignalSpy failures(s.get(), &SpeechServiceProtocol::recognitionFailed);
        speak(*s, QVector<float>(6000, 0.1f));
        QTRY_COMPARE_WITH_TIMEOUT(failures.size(), 1, kWaitMs);
        QCOMPARE(failures.first().at(0).value<SpeechFailure>().detail, L::RemoteAsr::errorNoModel());
        QCOMPARE(server->requests().size(), 0);
    }

    void aShortUtteranceIsNotSent()
    {
        auto s = make();
        QSignalSpy finals(s.get(), &SpeechServiceProtocol::finalResult);
        speak(*s, QVector<float>(RemoteSpeechService::kMinimumSamples - 1, 0.1f));
        QTRY_COMPARE_WITH_TIMEOUT(finals.size(), 1, kWaitMs);
        QCOMPARE(finals.first().at(0).toString(), QString());
        QCOMPARE(server->requests().size(), 0);
    }

    void serverTextIsMadeWellFormed()
    {
        server->on("POST", kPath, FakeResponse::text(R"({"text":"a\ud800b"})", 200, "application/json"));
        auto s = make();
        QSignalSpy finals(s.get(), &SpeechServiceProtocol::finalResult);
        speak(*s, QVector<float>(6000, 0.1f));
        QTRY_COMPARE_WITH_TIMEOUT(finals.size(), 1, kWaitMs);
        QCOMPARE(finals.first().at(0).toString(), QStringView(u"a\uFFFDb").toString());
    }

    void cancelEndsTheRequestWithAnEmptyText()
    {
        FakeResponse silent;
        silent.noAnswer = true;
        server->on("POST", kPath, silent);
        auto s = make();
        QSignalSpy finals(s.get(), &SpeechServiceProtocol::finalResult);
        QSignalSpy failures(s.get(), &SpeechServiceProtocol::recognitionFailed);
        speak(*s, QVector<float>(6000, 0.1f));
        QTRY_COMPARE_WITH_TIMEOUT(server->countTo(kPath), 1, kWaitMs);
        QCOMPARE(s->pendingRequests(), 1);
        s->cancelRecording();
        QCOMPARE(s->pendingRequests(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(finals.size(), 1, kWaitMs);
        QCOMPARE(finals.first().at(0).toString(), QString());
        QCOMPARE(failures.size(), 0);
    }

    void stopServiceEndsEveryRequestSilently()
    {
        FakeResponse silent;
        silent.noAnswer = true;
        server->on("POST", kPath, silent);
        auto s = make();
        QSignalSpy finals(s.get(), &SpeechServiceProtocol::finalResult);
        QSignalSpy failures(s.get(), &SpeechServiceProtocol::recognitionFailed);
        speak(*s, QVector<float>(6000, 0.1f));
        QTRY_COMPARE_WITH_TIMEOUT(server->countTo(kPath), 1, kWaitMs);
        s->stopService();
        QCOMPARE(s->pendingRequests(), 0);
        // A later utterance is still answered, and only it.
        server->on("POST", kPath, FakeResponse::json(QJsonObject{{"text", "after"}}));
        s->transcribeSamples(QVector<float>(16000, 0.0f));
        QTRY_COMPARE_WITH_TIMEOUT(finals.size(), 1, kWaitMs);
        QCOMPARE(finals.first().at(0).toString(), QString("after"));
        QCOMPARE(finals.first().at(1).toULongLong(), s->utterance());
        QCOMPARE(failures.size(), 0);
    }
};

QTEST_MAIN(TestRemoteSpeech)
#include "tst_remote_speech.moc"
