// The recogniser's credentials as the real client fetches them from a fake product server on
// 127.0.0.1, through to the text of the card that ends the dictation: a signed-in user is asked
// to sign in only when the server says the sign-in is gone, and a reply that never ends does not
// leave the dictation silent.
#include "FakeAuth.h"
#include "FakeHttpServer.h"
#include "FloodServer.h"
#include "TestEnv.h"

#include "api/OrluneAPIClient.h"
#include "app/ApiCredentialsProvider.h"
#include "speech/DoubaoSpeechService.h"
#include "strings/L.h"
#include "voiceinput/VoiceInputCoordinator.h"

#include <QJsonObject>
#include <QtTest>

class TestCredentials : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnv> env;
    FakeAuth auth;

    struct Dictation {
        QList<SpeechFailure> failures;
        QList<quint64> utterances;
    };
    static void watch(DoubaoSpeechService& service, Dictation& d)
    {
        QObject::connect(&service, &SpeechServiceProtocol::recognitionFailed, &service,
                         [&d](const SpeechFailure& f, quint64 utterance) {
                             d.failures << f;
                             d.utterances << utterance;
                         });
    }

private Q_SLOTS:
    void init()
    {
        env = std::make_unique<TestEnv>();
        env->localization().setCurrentLanguage(AppLanguage::english);
        auth.token = QStringLiteral("tok-123");
    }
    void cleanup() { env.reset(); }

    // What the server answers decides what the user reads; only a 401 speaks of signing in.
    void failedFetchSaysWhatFailed_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("says");
        QTest::newRow("malformed reply") << 200 << QByteArray("{\"app_id\":5,\"access_token\":\"x\"}")
                                         << int(SpeechFailure::Kind::credentialsFailed) << "could not be read";
        QTest::newRow("empty pair") << 200 << QByteArray("{\"app_id\":\"\",\"access_token\":\"\"}")
                                    << int(SpeechFailure::Kind::credentialsFailed) << "empty app id";
        QTest::newRow("not JSON") << 200 << QByteArray("<html>") << int(SpeechFailure::Kind::credentialsFailed)
                                  << "could not be read";
        QTest::newRow("server error") << 503 << QByteArray() << int(SpeechFailure::Kind::credentialsFailed)
                                      << "HTTP 503";
        QTest::newRow("signed out") << 401 << QByteArray() << int(SpeechFailure::Kind::signInRequired) << "Sign in";
    }
    void failedFetchSaysWhatFailed()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, kind);
        QFETCH(QString, says);
        FakeHttpServer server;
        QVERIFY(server.start() != 0);
        server.on("GET", OrluneAPIClient::kCredentialsPath, FakeResponse::text(body, status, "application/json"));
        OrluneAPIClient client(auth, server.origin());
        ApiCredentialsProvider provider(client);
        DoubaoSpeechService service(provider);
        Dictation d;
        watch(service, d);

        service.startRecording();
        QTRY_COMPARE(d.failures.size(), 1);
        QCOMPARE(int(d.failures.first().kind), kind);
        QCOMPARE(d.utterances.first(), service.utterance());
        const QString card = VoiceInputCoordinator::failureDescription(d.failures.first());
        QVERIFY2(card.contains(says), qPrintable(card));
        const bool signedOut = kind == int(SpeechFailure::Kind::signInRequired);
        QCOMPARE(card.contains("Sign in"), signedOut);
        QCOMPARE(service.transcript() == DoubaoSpeechService::loginRequiredText(), signedOut);
        QVERIFY(!service.isRecording());
        QCOMPARE(server.countTo(OrluneAPIClient::kCredentialsPath), 1);
    }

    // A reply that trickles and never ends: a stop while it arrives ends the dictation at once
    // with its reason; a key held past the client's deadline hears the time-out, not "sign in".
    void endlessReplyEndsTheDictationWithItsReason_data()
    {
        QTest::addColumn<bool>("stopEarly");
        QTest::newRow("stopped while it arrives") << true;
        QTest::newRow("held past the deadline") << false;
    }
    void endlessReplyEndsTheDictationWithItsReason()
    {
        QFETCH(bool, stopEarly);
        FloodServer trickle(FloodServer::Mode::trickle, 0);
        trickle.setBodyPrefix("{\"app_id\":\"a\",\"access_token\":\"");
        trickle.setTrickleMs(20);
        QVERIFY(trickle.start() != 0);
        OrluneAPIClient client(auth, trickle.origin());
        client.setTimeouts(OrluneAPIClient::kLlmTimeoutMs, 300);  // the whole exchange within 600 ms
        ApiCredentialsProvider provider(client);
        DoubaoSpeechService service(provider);
        Dictation d;
        watch(service, d);

        service.startRecording();
        QTRY_COMPARE(trickle.requests(), 1);
        QTRY_VERIFY(trickle.bodyBytesSent() > 0);
        if (stopEarly)
            service.stopRecording();
        QTRY_COMPARE(d.failures.size(), 1);
        const SpeechFailure f = d.failures.first();
        QCOMPARE(d.utterances.first(), service.utterance());
        const QString card = VoiceInputCoordinator::failureDescription(f);
        QVERIFY2(!card.contains("Sign in"), qPrintable(card));
        if (stopEarly) {
            QCOMPARE(f.kind, SpeechFailure::Kind::credentialsPending);
            QCOMPARE(card, L::FloatingCard::speechCredentialsPending());
        } else {
            QCOMPARE(f.kind, SpeechFailure::Kind::credentialsFailed);
            QVERIFY2(card.contains(OrluneError::timeout().localizedDescription()), qPrintable(card));
            service.stopRecording();
        }
        QVERIFY(!service.isRecording());
        // One failure per utterance, not a second one when the fetch ends later.
        QTRY_VERIFY(trickle.clientHungUp());
        QCoreApplication::processEvents();
        QCOMPARE(d.failures.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestCredentials)
#include "tst_credentials.moc"
