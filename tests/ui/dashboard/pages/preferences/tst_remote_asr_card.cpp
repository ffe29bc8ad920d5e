// The speech server's card on Preferences: what it writes where (URL and model in the settings
// file, the key only in the keyring), each refusal it names, the switch that makes dictation use
// the server, the Test button against a server on 127.0.0.1 (a success and a failure), the line
// that says where the audio goes, and pictures in both languages and looks with ORLUNE_SHOT_DIR.
#include "FakeHttpServer.h"
#include "TestEnv.h"

#include "account/KeychainHelper.h"
#include "platform/fake/InMemorySecretStore.h"
#include "settings/AppSettings.h"
#include "speech/RemoteSpeechService.h"
#include "strings/L.h"
#include "ui/dashboard/components/DS.h"
#include "ui/dashboard/components/SharedViews.h"
#include "ui/dashboard/pages/preferences/RemoteAsrCard.h"
#include "ui/dashboard/pages/preferences/RemoteAsrSettings.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

Q_DECLARE_METATYPE(RemoteAsrSettings::Outcome)

namespace {

const QString kKey = QString::fromLatin1(RemoteSpeechService::kKeyName);
const QString kPath = QStringLiteral("/v1/audio/transcriptions");
// The recogniser's idle bound plus a margin for a loaded machine.
constexpr int kWaitMs = RemoteSpeechService::kIdleTimeoutMs + 10000;

QString storedKey(InMemorySecretStore& secrets)
{
    return secrets.value(QString::fromLatin1(KeychainHelper::kService), kKey);
}

void save(QWidget* w, const QString& name)
{
    const QString dir = qEnvironmentVariable("ORLUNE_SHOT_DIR");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    const QString lang = LocalizationManager::shared().currentLanguage() == AppLanguage::chinese ? "zh" : "en";
    const QString look = DS::isDark() ? "dark" : "light";
    QVERIFY(w->grab().save(QStringLiteral("%1/%2-%3-%4.png").arg(dir, name, lang, look)));
}

}  // namespace

class TestRemoteAsrCard : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnv> env;
    std::unique_ptr<InMemorySecretStore> secrets;
    std::unique_ptr<FakeHttpServer> server;

    QString host() const { return QStringLiteral("127.0.0.1:%1").arg(server->port()); }

    std::unique_ptr<RemoteAsrSettings> settings()
    {
        return std::make_unique<RemoteAsrSettings>(env->settings(), *secrets);
    }

private Q_SLOTS:
    void init()
    {
        env = std::make_unique<TestEnv>();
        env->localization().setCurrentLanguage(AppLanguage::english);
        secrets = std::make_unique<InMemorySecretStore>();
        server = std::make_unique<FakeHttpServer>();
        QVERIFY(server->start() != 0);
    }
    void cleanup()
    {
        DS::setAppearanceOverride(std::nullopt);
        server.reset();
        secrets.reset();
        env.reset();
    }

    void saveWritesTheKeyOnlyToTheKeyring()
    {
        auto s = settings();
        RemoteAsrCard card(*s);
        card.urlField()->setText("  http://127.0.0.1:8080/v1/ ");
        card.modelField()->setText("large-v3");
        card.keyField()->setText("sk-speech-secret");
        QCOMPARE(card.keyField()->echoMode(), QLineEdit::Password);
        QTest::mouseClick(card.saveButton(), Qt::LeftButton);
        QCOMPARE(card.statusText(), L::Endpoint::saved());
        QCOMPARE(env->settings().remoteAsrUrl(), QString("http://127.0.0.1:8080/v1/"));
        QCOMPARE(env->settings().remoteAsrModel(), QString("large-v3"));
        QCOMPARE(storedKey(*secrets), QString("sk-speech-secret"));
        QVERIFY(card.keyField()->text().isEmpty());
        QVERIFY(!card.removeKeyButton()->isHidden());
        QCOMPARE(card.privacyText(), L::format(L::RemoteAsr::privacyWouldGo(), QStringLiteral("127.0.0.1:8080")));
        env->flushSettings();
        QFile file(env->settings().settingsFilePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray written = file.readAll();
        QVERIFY(written.contains("large-v3"));
        QVERIFY(!written.contains("sk-speech-secret"));

        // An empty key field keeps the stored key; Remove Key takes it out of the keyring.
        card.modelField()->setText("small");
        QTest::mouseClick(card.saveButton(), Qt::LeftButton);
        QCOMPARE(storedKey(*secrets), QString("sk-speech-secret"));
        QTest::mouseClick(card.removeKeyButton(), Qt::LeftButton);
        QVERIFY(!secrets->contains(QString::fromLatin1(KeychainHelper::kService), kKey));
        QVERIFY(card.removeKeyButton()->isHidden());
    }

    void outcomes_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("model");
        QTest::addColumn<RemoteAsrSettings::Outcome>("outcome");
        using O = RemoteAsrSettings::Outcome;
        QTest::newRow("loopback http") << "http://localhost:8080/v1"
                                       << "m" << O::saved;
        QTest::newRow("https elsewhere") << "https://asr.example.com/v1"
                                         << "m" << O::saved;
        QTest::newRow("plain http elsewhere") << "http://192.168.1.9:8080/v1"
                                              << "m" << O::plainHttp;
        QTest::newRow("not http") << "ftp://127.0.0.1/v1"
                                  << "m" << O::badUrl;
        QTest::newRow("no model") << "https://asr.example.com/v1"
                                  << " " << O::modelMissing;
        QTest::newRow("both empty clears") << ""
                                           << "" << O::saved;
    }
    void outcomes()
    {
        QFETCH(QString, url);
        QFETCH(QString, model);
        QFETCH(RemoteAsrSettings::Outcome, outcome);
        env->settings().setRemoteAsrUrl("https://before.example.com/v1");
        env->settings().setRemoteAsrModel("before");
        auto s = settings();
        RemoteAsrCard card(*s);
        card.urlField()->setText(url);
        card.modelField()->setText(model);
        QTest::mouseClick(card.saveButton(), Qt::LeftButton);
        QCOMPARE(card.statusText(), RemoteAsrSettings::describe(outcome, url));
        if (outcome != RemoteAsrSettings::Outcome::saved) {
            QCOMPARE(env->settings().remoteAsrUrl(), QString("https://before.example.com/v1"));
            QCOMPARE(env->settings().remoteAsrModel(), QString("before"));
        }
        if (outcome == RemoteAsrSettings::Outcome::plainHttp)
            QVERIFY2(card.statusText().contains("192.168.1.9:8080") && card.statusText().contains("in the clear"),
                     qPrintable(card.statusText()));
    }

    void theSwitchChoosesTheServerOnlyOnceOneIsNamed()
    {
        env->settings().setAsrEngine(ASREngine::whisper);
        auto s = settings();
        RemoteAsrCard card(*s);
        QVERIFY(!card.useRow()->isOn());
        QCOMPARE(card.privacyText(), L::RemoteAsr::privacyUnnamed());
        card.useRow()->toggle()->click();
        QVERIFY(!card.useRow()->isOn());
        QCOMPARE(env->settings().asrEngine(), ASREngine::whisper);
        QCOMPARE(card.statusText(), L::RemoteAsr::needsServer());
        QVERIFY(!card.testButton()->isEnabled());

        card.urlField()->setText(server->origin() + "/v1");
        card.modelField()->setText("m");
        QTest::mouseClick(card.saveButton(), Qt::LeftButton);
        card.useRow()->toggle()->click();
        QVERIFY(card.useRow()->isOn());
        QCOMPARE(env->settings().asrEngine(), ASREngine::remote);
        QCOMPARE(card.privacyText(), L::format(L::RemoteAsr::privacyThere(), host()));
        // Another recogniser chosen elsewhere turns the switch off.
        env->settings().setAsrEngine(ASREngine::whisper);
        QVERIFY(!card.useRow()->isOn());
        env->settings().setAsrEngine(ASREngine::remote);
        QVERIFY(card.useRow()->isOn());
        card.useRow()->toggle()->click();
        QCOMPARE(env->settings().asrEngine(), ASREngine::doubao);
    }

    void testShowsWhatCameBack()
    {
        server->on("POST", kPath, FakeResponse::json(QJsonObject{{"text", " (silence)\n"}}));
        QVERIFY(secrets->write(QString::fromLatin1(KeychainHelper::kService), kKey, "sk-t").ok());
        env->settings().setRemoteAsrUrl(server->origin() + "/v1");
        env->settings().setRemoteAsrModel("base.en");
        auto s = settings();
        RemoteAsrCard card(*s);
        QVERIFY(card.testButton()->isEnabled());
        QTest::mouseClick(card.testButton(), Qt::LeftButton);
        QCOMPARE(card.statusText(), L::RemoteAsr::testing());
        QTRY_COMPARE_WITH_TIMEOUT(card.statusText(), L::format(L::RemoteAsr::testAnswered(), QString("(silence)")),
                                  kWaitMs);
        QCOMPARE(server->countTo(kPath), 1);
        const RecordedRequest sent = server->requestsTo(kPath).first();
        QCOMPARE(sent.header("Authorization"), QByteArray("Bearer sk-t"));
        // A second of silence: 16000 samples of 16 bits after the 44-byte header.
        const QByteArray body = sent.body;
        QVERIFY(body.contains("name=\"model\"\r\n\r\nbase.en\r\n"));
        const qsizetype riff = body.indexOf("RIFF");
        QVERIFY(riff >= 0);
        QCOMPARE(qFromLittleEndian<quint32>(body.constData() + riff + 40), 32000u);
        QVERIFY(card.testButton()->isEnabled());
    }

    void testShowsWhatFailed()
    {
        server->on("POST", kPath, FakeResponse::text("no", 401));
        env->settings().setRemoteAsrUrl(server->origin() + "/v1");
        env->settings().setRemoteAsrModel("base.en");
        auto s = settings();
        RemoteAsrCard card(*s);
        QTest::mouseClick(card.testButton(), Qt::LeftButton);
        const QString expected =
            L::format(L::RemoteAsr::errorUnauthorized(), QStringLiteral("127.0.0.1:%1").arg(server->port()), 401);
        QTRY_COMPARE_WITH_TIMEOUT(card.statusText(), expected, kWaitMs);
    }

    void screenshots()
    {
        if (qEnvironmentVariable("ORLUNE_SHOT_DIR").isEmpty())
            QSKIP("set ORLUNE_SHOT_DIR to write the pictures");
        server->on("POST", kPath, FakeResponse::json(QJsonObject{{"text", ""}}));
        for (const AppLanguage language : {AppLanguage::chinese, AppLanguage::english}) {
            for (const DS::Appearance look : {DS::Appearance::light, DS::Appearance::dark}) {
                env->localization().setCurrentLanguage(language);
                DS::setAppearanceOverride(look);
                env->settings().setRemoteAsrUrl(server->origin() + "/v1");
                env->settings().setRemoteAsrModel("large-v3-turbo");
                env->settings().setAsrEngine(ASREngine::remote);
                auto s = settings();
                QWidget frame;
                DS::fillWithPageColor(&frame);
                auto* l = new QVBoxLayout(&frame);
                l->setContentsMargins(24, 24, 24, 24);
                auto* card = new RemoteAsrCard(*s, &frame);
                l->addWidget(card);
                frame.resize(760, frame.sizeHint().height());
                frame.show();
                QVERIFY(QTest::qWaitForWindowExposed(&frame));
                QTest::mouseClick(card->testButton(), Qt::LeftButton);
                QTRY_VERIFY_WITH_TIMEOUT(card->testButton()->isEnabled(), kWaitMs);
                save(&frame, "remote-asr-card");
                card->urlField()->setText("http://192.168.1.9:8080/v1");
                QTest::mouseClick(card->saveButton(), Qt::LeftButton);
                save(&frame, "remote-asr-card-refused");
            }
        }
    }
};

QTEST_MAIN(TestRemoteAsrCard)
#include "tst_remote_asr_card.moc"
