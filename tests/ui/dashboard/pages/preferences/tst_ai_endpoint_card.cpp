// The AI endpoint card on Preferences and the AI Polish page's word on why polish is off: what
// the card writes where (URL and model in the settings file, the key only in the keyring), each
// refusal it names, and pictures of both in both languages and looks with ORLUNE_SHOT_DIR set.
#include "TestEnv.h"

#include "account/KeychainHelper.h"
#include "ai/ChatCompletionsClient.h"
#include "platform/fake/InMemorySecretStore.h"
#include "settings/AppSettings.h"
#include "strings/L.h"
#include "ui/dashboard/components/DS.h"
#include "ui/dashboard/components/SharedViews.h"
#include "ui/dashboard/pages/aiskills/AIPolishPage.h"
#include "ui/dashboard/pages/preferences/AIEndpointCard.h"
#include "ui/dashboard/pages/preferences/AIEndpointSettings.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

Q_DECLARE_METATYPE(AIEndpointSettings::Outcome)

namespace {

const QString kKey = QString::fromLatin1(ChatCompletionsClient::kKeyName);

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

class TestAIEndpointCard : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnv> env;
    std::unique_ptr<InMemorySecretStore> secrets;
    bool signedIn = false;

    std::unique_ptr<AIEndpointSettings> endpoint()
    {
        return std::make_unique<AIEndpointSettings>(env->settings(), *secrets, [this] { return signedIn; });
    }

private Q_SLOTS:
    void init()
    {
        env = std::make_unique<TestEnv>();
        env->localization().setCurrentLanguage(AppLanguage::english);
        secrets = std::make_unique<InMemorySecretStore>();
        signedIn = false;
    }
    void cleanup()
    {
        DS::setAppearanceOverride(std::nullopt);
        secrets.reset();
        env.reset();
    }

    void saveWritesTheKeyOnlyToTheKeyring()
    {
        auto settings = endpoint();
        AIEndpointCard card(*settings);
        card.urlField()->setText("  http://127.0.0.1:8080/v1 ");
        card.modelField()->setText("qwen2.5:7b");
        card.keyField()->setText("sk-card-secret");
        QCOMPARE(card.keyField()->echoMode(), QLineEdit::Password);
        QTest::mouseClick(card.saveButton(), Qt::LeftButton);
        QCOMPARE(card.statusText(), L::Endpoint::saved());
        QCOMPARE(env->settings().aiEndpointUrl(), QString("http://127.0.0.1:8080/v1"));
        QCOMPARE(env->settings().aiEndpointModel(), QString("qwen2.5:7b"));
        QCOMPARE(storedKey(*secrets), QString("sk-card-secret"));
        QVERIFY(card.keyField()->text().isEmpty());
        QVERIFY(settings->hasKey());
        QVERIFY(!card.removeKeyButton()->isHidden());
        env->flushSettings();
        QFile file(env->settings().settingsFilePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray written = file.readAll();
        QVERIFY(written.contains("qwen2.5:7b"));
        QVERIFY(!written.contains("sk-card-secret"));

        // An empty key field keeps the stored key; Remove Key takes it out of the keyring.
        card.modelField()->setText("llama3");
        QTest::mouseClick(card.saveButton(), Qt::LeftButton);
        QCOMPARE(storedKey(*secrets), QString("sk-card-secret"));
        QTest::mouseClick(card.removeKeyButton(), Qt::LeftButton);
        QVERIFY(!secrets->contains(QString::fromLatin1(KeychainHelper::kService), kKey));
        QVERIFY(card.removeKeyButton()->isHidden());
    }

    void outcomes_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("key");
        QTest::addColumn<AIEndpointSettings::Outcome>("outcome");
        using O = AIEndpointSettings::Outcome;
        QTest::newRow("loopback http with a key") << "http://localhost:11434/v1"
                                                  << "m"
                                                  << "k" << O::saved;
        QTest::newRow("https elsewhere with a key") << "https://api.example.com/v1"
                                                    << "m"
                                                    << "k" << O::saved;
        QTest::newRow("plain http on the LAN, no key") << "http://192.168.1.9:8000/v1"
                                                       << "m"
                                                       << "" << O::saved;
        QTest::newRow("plain http on the LAN with a key") << "http://192.168.1.9:8000/v1"
                                                          << "m"
                                                          << "k" << O::keyOverHttp;
        QTest::newRow("both empty: off") << ""
                                         << ""
                                         << "" << O::saved;
        QTest::newRow("not a URL") << "localhost:8080"
                                   << "m"
                                   << "" << O::badUrl;
        QTest::newRow("ftp") << "ftp://127.0.0.1/v1"
                             << "m"
                             << "" << O::badUrl;
        QTest::newRow("password in the URL") << "http://u:p@127.0.0.1/v1"
                                             << "m"
                                             << "" << O::badUrl;
        QTest::newRow("no model") << "http://127.0.0.1:8080/v1"
                                  << " "
                                  << "" << O::modelMissing;
    }
    void outcomes()
    {
        QFETCH(QString, url);
        QFETCH(QString, model);
        QFETCH(QString, key);
        QFETCH(AIEndpointSettings::Outcome, outcome);
        env->settings().setAiEndpointUrl("http://127.0.0.1:1/v1");
        env->settings().setAiEndpointModel("before");
        auto settings = endpoint();
        QCOMPARE(settings->save(url, model, key), outcome);
        const bool saved = outcome == AIEndpointSettings::Outcome::saved;
        QCOMPARE(env->settings().aiEndpointModel(), saved ? model.trimmed() : QString("before"));
        QCOMPARE(secrets->contains(QString::fromLatin1(KeychainHelper::kService), kKey), saved && !key.isEmpty());
        QVERIFY(!AIEndpointSettings::describe(outcome, url).isEmpty());
    }

    void keyOverPlainHttpIsNamedOnTheCard()
    {
        auto settings = endpoint();
        AIEndpointCard card(*settings);
        card.urlField()->setText("http://192.168.1.9:8000/v1");
        card.modelField()->setText("m");
        card.keyField()->setText("sk-1");
        QTest::mouseClick(card.saveButton(), Qt::LeftButton);
        QCOMPARE(card.statusText(), QString("The key is not sent to 192.168.1.9:8000 over plain http: use https, or a "
                                            "server on this computer"));
        QCOMPARE(card.keyField()->text(), QString("sk-1"));
        QVERIFY(secrets->size() == 0);
    }

    void keyringRefusalSavesNothing()
    {
        secrets->setUnavailable(true);
        auto settings = endpoint();
        AIEndpointCard card(*settings);
        card.urlField()->setText("http://127.0.0.1:8080/v1");
        card.modelField()->setText("m");
        card.keyField()->setText("sk-1");
        QTest::mouseClick(card.saveButton(), Qt::LeftButton);
        QCOMPARE(card.statusText(), L::Endpoint::keySaveFailed());
        QVERIFY(env->settings().aiEndpointUrl().isEmpty());
        QVERIFY(env->settings().aiEndpointModel().isEmpty());
    }

    void presetEndpointIsShown()
    {
        env->settings().setAiEndpointUrl("http://127.0.0.1:8080/v1");
        env->settings().setAiEndpointModel("preset-model");
        QVERIFY(secrets->write(QString::fromLatin1(KeychainHelper::kService), kKey, "k").ok());
        signedIn = true;
        auto settings = endpoint();
        AIEndpointCard card(*settings);
        QCOMPARE(card.urlField()->text(), QString("http://127.0.0.1:8080/v1"));
        QCOMPARE(card.modelField()->text(), QString("preset-model"));
        QVERIFY(card.keyField()->text().isEmpty());
        QCOMPARE(card.statusText(), L::Endpoint::keyStored());
        QVERIFY(card.findChild<QLabel*>("aiEndpointSignedIn"));
    }

    void polishPageSaysWhyPolishIsOff_data()
    {
        QTest::addColumn<bool>("canPolish");
        QTest::newRow("nobody to polish") << false;
        QTest::newRow("someone to polish") << true;
    }
    void polishPageSaysWhyPolishIsOff()
    {
        QFETCH(bool, canPolish);
        AIPolishPage page(env->settings(), [canPolish] { return canPolish; });
        QCOMPARE(page.unavailableNote() != nullptr, !canPolish);
        if (!canPolish)
            QCOMPARE(page.unavailableNote()->text(), L::Endpoint::polishOff());
        AIPolishPage always(env->settings());
        QVERIFY(!always.unavailableNote());
    }

    void screenshots()
    {
        if (qEnvironmentVariable("ORLUNE_SHOT_DIR").isEmpty())
            QSKIP("set ORLUNE_SHOT_DIR to write the pictures");
        for (const AppLanguage language : {AppLanguage::chinese, AppLanguage::english}) {
            for (const DS::Appearance look : {DS::Appearance::light, DS::Appearance::dark}) {
                env->localization().setCurrentLanguage(language);
                DS::setAppearanceOverride(look);
                env->settings().setAiEndpointUrl("http://127.0.0.1:11434/v1");
                env->settings().setAiEndpointModel("qwen2.5:7b");
                secrets = std::make_unique<InMemorySecretStore>();
                auto settings = endpoint();
                QWidget frame;
                DS::fillWithPageColor(&frame);
                auto* l = new QVBoxLayout(&frame);
                l->setContentsMargins(24, 24, 24, 24);
                auto* card = new AIEndpointCard(*settings, &frame);
                l->addWidget(card);
                frame.resize(760, frame.sizeHint().height());
                frame.show();
                QVERIFY(QTest::qWaitForWindowExposed(&frame));
                save(&frame, "ai-endpoint-card");
                card->keyField()->setText("sk-1");
                card->urlField()->setText("http://192.168.1.9:8000/v1");
                QTest::mouseClick(card->saveButton(), Qt::LeftButton);
                save(&frame, "ai-endpoint-card-refused");

                AIPolishPage page(env->settings(), [] { return false; });
                page.resize(900, 700);
                page.show();
                QVERIFY(QTest::qWaitForWindowExposed(&page));
                save(&page, "ai-polish-off");
            }
        }
    }
};

QTEST_MAIN(TestAIEndpointCard)
#include "tst_ai_endpoint_card.moc"
