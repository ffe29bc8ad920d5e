// Dictation recognised on a transcription server the user names, through the real binary: the
// server is a fake on 127.0.0.1 named in the settings file with its key in the keyring; what the
// microphone heard reaches it as a WAV of that length with the model named and the key, the
// server's text is typed into the window and kept in the history, and the key stays out of the
// settings file and the log. A 401, a server that stops answering and a 413 each end with a card
// that names them, and the next dictation works. The Test button on Preferences shows what the
// server answered, and what failed. A quit while the server works ends the request.

#include "AppProcess.h"
#include "E2eTestCase.h"

#include "account/KeychainHelper.h"
#include "speech/RemoteSpeechService.h"
#include "strings/L.h"
#include "ui/dashboard/NavItem.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

Q_DECLARE_METATYPE(FakeResponse)

namespace {

const QString kKey = QStringLiteral("sk-e2e-speech-server-key");
const QString kModel = QStringLiteral("large-v3-turbo");
const QString kPath = QStringLiteral("/v1/audio/transcriptions");
const QString kHeard = QStringLiteral("Recognised on the speech server.");
// The recogniser's idle bound, then the card; a margin for a loaded machine.
constexpr int kAnswerTimeoutMs = RemoteSpeechService::kIdleTimeoutMs + 30000;
constexpr int kSampleRate = 16000;

// The `file` field of a multipart/form-data body.
QByteArray wavOf(const RecordedRequest& request)
{
    const QByteArray type = request.header("Content-Type");
    const qsizetype at = type.indexOf("boundary=");
    if (at < 0)
        return {};
    const QByteArray delimiter = "\r\n--" + type.mid(at + 9).replace('"', "");
    const qsizetype field = request.body.indexOf("name=\"file\"");
    const qsizetype start = request.body.indexOf("\r\n\r\n", field);
    if (field < 0 || start < 0)
        return {};
    const qsizetype end = request.body.indexOf(delimiter, start);
    return end < 0 ? QByteArray() : request.body.mid(start + 4, end - start - 4);
}

QByteArray modelOf(const RecordedRequest& request)
{
    const qsizetype field = request.body.indexOf("name=\"model\"");
    const qsizetype start = request.body.indexOf("\r\n\r\n", field);
    const qsizetype end = request.body.indexOf("\r\n--", start);
    return field < 0 || start < 0 || end < 0 ? QByteArray() : request.body.mid(start + 4, end - start - 4);
}

}  // namespace

class TestE2ERemoteAsr : public E2eTestCase {
    Q_OBJECT
public:
    TestE2ERemoteAsr() : E2eTestCase(AppLanguage::english) {}

private:
    std::unique_ptr<FakeHttpServer> m_server;

    QByteArray appLog() const { return session->appLog(); }
    QString host() const { return QStringLiteral("127.0.0.1:%1").arg(m_server->port()); }

    void prepare(E2eSession& s) override
    {
        m_server = std::make_unique<FakeHttpServer>();
        QVERIFY(m_server->start() != 0);
        // As a deployment presets it: URL and model in the settings file, the key in the keyring.
        s.env().defaults().set("asrEngine", QStringLiteral("remote"));
        s.env().defaults().set("remoteAsrUrl", m_server->origin() + QStringLiteral("/v1"));
        s.env().defaults().set("remoteAsrModel", kModel);
        QVERIFY(KeychainHelper::save(QString::fromLatin1(RemoteSpeechService::kKeyName), kKey));
    }

    // False when the recording did not stop.
    bool dictate()
    {
        const int stops = int(appLog().count("[Hotkey] Stopping recording"));
        session->dictateOnDevice();
        return QTest::qWaitFor([&] { return appLog().count("[Hotkey] Stopping recording") > stops; }, 10000);
    }

    // The frames the application said it sent, for the last utterance.
    qsizetype framesSent() const
    {
        static const QRegularExpression line(QStringLiteral("\\[RemoteASR\\] 🔄 Sending (\\d+) frames"));
        qsizetype last = -1;
        for (const QRegularExpressionMatch& m : line.globalMatch(QString::fromUtf8(appLog())))
            last = m.captured(1).toLongLong();
        return last;
    }

private Q_SLOTS:
    void theServersTextIsTypedAndKept()
    {
        m_server->on("POST", kPath, FakeResponse::json(QJsonObject{{"text", " " + kHeard + "\n"}}));
        session->startApp();
        if (QTest::currentTestFailed())
            return;
        session->focusWindow();
        QVERIFY(dictate());
        QTRY_VERIFY2_WITH_TIMEOUT(session->window().toPlainText() == kHeard, qPrintable(appLog().right(3000)),
                                  kAnswerTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(session->recordCount() == 1, 10000);
        QCOMPARE(session->lastRecord().value("content").toString(), kHeard);

        QCOMPARE(m_server->countTo(kPath), 1);
        const RecordedRequest sent = m_server->requestsTo(kPath).first();
        QCOMPARE(sent.header("Authorization"), ("Bearer " + kKey).toUtf8());
        QCOMPARE(modelOf(sent), kModel.toUtf8());
        const QByteArray wav = wavOf(sent);
        QVERIFY2(wav.size() > 44 && wav.startsWith("RIFF") && wav.mid(36, 4) == "data",
                 wav.left(64).toHex().constData());
        QCOMPARE(qFromLittleEndian<quint32>(wav.constData() + 24), quint32(kSampleRate));
        const qsizetype samples = qFromLittleEndian<quint32>(wav.constData() + 40) / 2;
        QCOMPARE(wav.size(), 44 + 2 * samples);
        // What was recorded is what was sent, and it is as long as the speech played into the
        // microphone (the resampler's delay and the device's last buffer aside).
        QCOMPARE(samples, framesSent());
        const double heard = E2eSession::speechSeconds();
        QVERIFY(heard > 1.0);
        const double sentSeconds = double(samples) / kSampleRate;
        QVERIFY2(sentSeconds > heard - 0.3 && sentSeconds < heard + 1.0,
                 qPrintable(QStringLiteral("sent %1 s of %2 s").arg(sentSeconds).arg(heard)));

        QVERIFY2(!appLog().contains(kKey.toUtf8()), "the key is in the log");
        session->quitApp();
        QFile settings(session->env().defaults().filePath());
        QVERIFY(settings.open(QIODevice::ReadOnly));
        const QByteArray written = settings.readAll();
        QVERIFY(written.contains(kModel.toUtf8()));
        QVERIFY2(!written.contains(kKey.toUtf8()), "the key is in the settings file");
    }

    // With no account the named server recognises the dictation, and it is the only computer
    // or port the process and its children reach: every connect() recorded by strace.
    void signedOutOnlyTheServerIsContacted()
    {
        m_server->on("POST", kPath, FakeResponse::json(QJsonObject{{"text", kHeard}}));
        QVERIFY(KeychainHelper::remove(QStringLiteral("clerk_jwt")));
        QTemporaryDir traces;
        const QString trace = traces.filePath(QStringLiteral("connections.txt"));
        session->launcher = E2eSession::connectionTracer(trace);
        session->startApp(false);
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY2_WITH_TIMEOUT(appLog().contains("[Hotkey] Event tap started"), appLog().right(3000).constData(),
                                  E2eSession::kStartTimeoutMs);
        session->focusWindow();
        QVERIFY(dictate());
        QTRY_VERIFY2_WITH_TIMEOUT(session->window().toPlainText() == kHeard, qPrintable(appLog().right(3000)),
                                  kAnswerTimeoutMs);
        QCOMPARE(m_server->countTo(kPath), 1);
        session->quitApp();
        const QStringList beyond = E2eSession::connectionsBeyond(trace, {m_server->port()});
        QVERIFY2(beyond.isEmpty(), qPrintable(beyond.join(u'\n')));
    }

    void theTestButtonShowsAnAnswerAndAFailure()
    {
        m_server->onSequence("POST", kPath,
                             {FakeResponse::json(QJsonObject{{"text", "(silence)"}}), FakeResponse::text("no", 403)});
        session->startApp();
        if (QTest::currentTestFailed())
            return;
        session->openDashboard();
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(E2eSession::drive({"press", NavItems::title(NavItem::preferences), "push button"}),
                 qPrintable(E2eSession::namesShown()));
        QVERIFY2(E2eSession::drive({"wait", L::RemoteAsr::title(), "label"}), qPrintable(E2eSession::namesShown()));
        QVERIFY2(E2eSession::drive({"press", L::RemoteAsr::test(), "push button"}),
                 qPrintable(E2eSession::namesShown()));
        QVERIFY2(E2eSession::waitShown(L::format(L::RemoteAsr::testAnswered(), QStringLiteral("(silence)"))),
                 qPrintable(E2eSession::namesShown() + "\n" + appLog().right(3000)));
        QVERIFY2(E2eSession::drive({"press", L::RemoteAsr::test(), "push button"}),
                 qPrintable(E2eSession::namesShown()));
        QVERIFY2(E2eSession::waitShown(L::format(L::RemoteAsr::errorUnauthorized(), host(), 403)),
                 qPrintable(E2eSession::namesShown() + "\n" + appLog().right(3000)));
        const QList<RecordedRequest> sent = m_server->requestsTo(kPath);
        QCOMPARE(sent.size(), 2);
        // A second of silence, with the model and the key.
        QCOMPARE(qFromLittleEndian<quint32>(wavOf(sent.first()).constData() + 40), quint32(2 * kSampleRate));
        QCOMPARE(modelOf(sent.first()), kModel.toUtf8());
        QCOMPARE(sent.first().header("Authorization"), ("Bearer " + kKey).toUtf8());
        QVERIFY2(!appLog().contains(kKey.toUtf8()), "the key is in the log");
    }

    // The quit does not wait for a server that is still working on the utterance.
    void aQuitEndsTheRequest()
    {
        FakeResponse hung;
        hung.noAnswer = true;
        m_server->on("POST", kPath, hung);
        session->startApp();
        if (QTest::currentTestFailed())
            return;
        session->focusWindow();
        QVERIFY(dictate());
        QTRY_COMPARE_WITH_TIMEOUT(m_server->countTo(kPath), 1, kAnswerTimeoutMs);
        QElapsedTimer clock;
        clock.start();
        session->quitApp();
        QVERIFY2(clock.elapsed() < RemoteSpeechService::kIdleTimeoutMs,
                 qPrintable(QStringLiteral("the quit took %1 ms").arg(clock.elapsed())));
    }

    void aFailureEndsWithItsCardAndTheNextDictationWorks_data()
    {
        QTest::addColumn<FakeResponse>("failure");
        QTest::addColumn<QString>("card");  // %1: the server's host
        QTest::newRow("401") << FakeResponse::text("bad key", 401)
                             << L::format(L::RemoteAsr::errorUnauthorized(), QStringLiteral("%1"), 401);
        FakeResponse hung;
        hung.noAnswer = true;
        QTest::newRow("a server that stops answering")
            << hung << L::format(L::RemoteAsr::errorTimeout(), QStringLiteral("%1"));
        QTest::newRow("413") << FakeResponse::text("too big", 413)
                             << L::format(L::RemoteAsr::errorTooLong(), QStringLiteral("%1"));
    }
    void aFailureEndsWithItsCardAndTheNextDictationWorks()
    {
        QFETCH(FakeResponse, failure);
        QFETCH(QString, card);
        m_server->onSequence("POST", kPath, {failure, FakeResponse::json(QJsonObject{{"text", kHeard}})});
        session->startApp();
        if (QTest::currentTestFailed())
            return;
        session->focusWindow();
        const qsizetype mark = appLog().size();
        QVERIFY(dictate());
        // A server that stops answering is given up at the recogniser's own bound, longer than
        // one look for the card lasts.
        QTRY_VERIFY2_WITH_TIMEOUT(appLog().mid(mark).contains("[FloatingCard] ✅ Card shown"),
                                  qPrintable(appLog().right(3000)), kAnswerTimeoutMs);
        QVERIFY2(E2eSession::waitShown(card.arg(host())), qPrintable(E2eSession::namesShown()));
        QCOMPARE(session->window().toPlainText(), QString());
        QCOMPARE(session->recordCount(), 0);

        QVERIFY(dictate());
        QTRY_VERIFY2_WITH_TIMEOUT(session->window().toPlainText() == kHeard, qPrintable(appLog().right(3000)),
                                  kAnswerTimeoutMs);
        QCOMPARE(m_server->countTo(kPath), 2);
        QTRY_VERIFY_WITH_TIMEOUT(session->recordCount() == 1, 10000);
    }
};

QTEST_MAIN(TestE2ERemoteAsr)
#include "tst_e2e_remoteasr.moc"
