// A first start with no account and no product server, through the real binary: the first
// window's choice to use the application on this computer, Tiny fetched from a hub on 127.0.0.1
// with its progress shown, the hotkey and permission steps, then a dictation typed into a window
// and kept in the history, with every outgoing connection of the process (and its children)
// recorded by strace and none but the hub's allowed. The same profile then signed in to a product
// server keeps its history, and signed out again dictates on the device.

#include "AppProcess.h"
#include "E2eTestCase.h"
#include "FakeModelHub.h"
#include "GgmlTestModel.h"

#include "account/KeychainHelper.h"
#include "speech/ModelRepositoryClient.h"
#include "speech/engine/OnDeviceEngines.h"
#include "strings/L.h"
#include "ui/dashboard/NavItem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString kRepo = QStringLiteral("ggerganov/whisper.cpp");
const QString kTiny = QStringLiteral("openai_whisper-tiny");
const QString kTinyFile = QStringLiteral("ggml-tiny.bin");
constexpr int kDownloadSeconds = 90;
// A load and a transcription by the engine host on a loaded two-core machine.
constexpr int kTranscribeTimeoutMs = 90000;
// The hub sends the model in pieces of this size, one a millisecond, so the download lasts long
// enough (seconds) for its progress to be seen on screen.
constexpr int kHubChunkBytes = 4096;

}  // namespace

class TestE2ENoAccount : public E2eTestCase {
    Q_OBJECT

    std::unique_ptr<FakeModelHub> m_hub;
    QTemporaryDir m_files;

    QByteArray appLog() const { return session->appLog(); }
    static bool drive(const QStringList& args) { return E2eSession::drive(args); }
    static bool waitFor(const QString& name, const QString& role, int seconds = 20)
    {
        qputenv("ORLUNE_ATSPI_TIMEOUT", QByteArray::number(seconds));
        const bool found = E2eSession::drive({QStringLiteral("wait"), name, role});
        qunsetenv("ORLUNE_ATSPI_TIMEOUT");
        return found;
    }
    QString traceFile() const { return m_files.filePath(QStringLiteral("connections.txt")); }
    QString modelFile() const
    {
        const QString models = session->env().dataHome() + QStringLiteral("/ORLUNE/whisper-models");
        return ModelRepositoryClient::variantFolder(models, kRepo, kTiny) + u'/' + kTinyFile;
    }

    QStringList connectionsBeyondTheHub() const
    {
        return E2eSession::connectionsBeyond(traceFile(), {quint16(QUrl(m_hub->server.origin()).port())});
    }

    void prepare(E2eSession& s) override
    {
        m_hub = std::make_unique<FakeModelHub>(kRepo);
        s.env().localization().setCurrentLanguage(AppLanguage::english);
        // The engine's text at the debug level, to hold it against what was typed.
        s.appEnv.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("orlune.text.debug=true"));
        s.appEnv.insert(QStringLiteral("ORLUNE_MODEL_HUB_URL"), m_hub->server.origin());
    }

    // The hub serves a model made here as Tiny's file; the application takes its size and SHA-1
    // from a catalogue of the test's own, as the published ones are for the real weights.
    void serveTiny()
    {
        const QString path = m_files.filePath(QStringLiteral("served.bin"));
        QString error;
        QVERIFY2(GgmlTestModel::minimal().write(path, &error), qPrintable(error));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        m_hub->files[kTinyFile].content = f.readAll();
        m_hub->files[kTinyFile].chunkBytes = kHubChunkBytes;
        const QString catalogue = m_files.filePath(QStringLiteral("catalogue.json"));
        QFile c(catalogue);
        QVERIFY(c.open(QIODevice::WriteOnly));
        c.write(QJsonDocument(QJsonArray{m_hub->catalogueEntry(kTiny, kTinyFile)}).toJson());
        session->appEnv.insert(QStringLiteral("ORLUNE_MODEL_CATALOGUE"), catalogue);
    }

    // A fresh profile: never onboarded, no sign-in stored.
    void freshProfile()
    {
        session->env().defaults().set("hasCompletedOnboarding", false);
        QVERIFY(KeychainHelper::remove(QStringLiteral("clerk_jwt")));
    }

    bool dictateOnDevice()
    {
        const int stops = int(appLog().count("[Hotkey] Stopping recording"));
        session->dictateOnDevice(3);
        return QTest::qWaitFor([&] { return appLog().count("[Hotkey] Stopping recording") > stops; }, 10000);
    }


private Q_SLOTS:
    void firstStartWithNoAccountDictatesContactingOnlyTheHub()
    {
        if (!E2eSession::engineBuiltIn())
            QSKIP("built without the on-device engine (ORLUNE_WITH_WHISPER_CPP off): nothing to dictate with");
        serveTiny();
        freshProfile();
        // No product server, and no recogniser address either: nothing to reach but the hub.
        session->appEnv.insert(QStringLiteral("ORLUNE_SITE_ORIGIN"), QString());
        session->appEnv.insert(QStringLiteral("ORLUNE_ASR_URL"), QString());
        session->launcher = E2eSession::connectionTracer(traceFile());
        session->startApp(false);
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY2_WITH_TIMEOUT(appLog().contains("[Onboarding] Window should be visible now"),
                                  appLog().right(3000).constData(), E2eSession::kStartTimeoutMs);

        // The first window: Sign In greyed with the reason, and the way on with what it means.
        QVERIFY2(waitFor(L::Account::siteNotConfigured(), "label"), qPrintable(E2eSession::namesShown()));
        QVERIFY2(waitFor(L::Onboarding::useOnDeviceDesc(), "label"), qPrintable(E2eSession::namesShown()));
        QVERIFY2(drive({"press", L::Onboarding::useOnDevice(), "push button"}), qPrintable(E2eSession::namesShown()));

        // The model step: Tiny chosen; its download shown with a progress bar and Cancel.
        QVERIFY2(waitFor(L::Onboarding::modelTitle(), "label"), qPrintable(E2eSession::namesShown()));
        QVERIFY2(drive({"press", L::Whisper::whisperDownload(), "push button"}), qPrintable(E2eSession::namesShown()));
        QVERIFY2(waitFor(L::Onboarding::modelTitle(), "progress bar"), qPrintable(E2eSession::namesShown()));
        QVERIFY2(waitFor(L::Whisper::whisperCancelDownload(), "push button"), qPrintable(E2eSession::namesShown()));
        QVERIFY2(waitFor(L::format(L::Onboarding::modelReady(), QStringLiteral("Tiny")), "label", kDownloadSeconds),
                 qPrintable(appLog().right(3000)));
        QCOMPARE(m_hub->fileRequests(), 1);
        QFile model(modelFile());
        QVERIFY(model.open(QIODevice::ReadOnly));
        QVERIFY(model.readAll() == m_hub->files[kTinyFile].content);

        // The hotkey and permission steps as they are, then the start.
        for (const QString& next : {L::Onboarding::next(), L::Onboarding::next(), L::Onboarding::start()})
            QVERIFY2(drive({"press", next, "push button"}), qPrintable(E2eSession::namesShown()));
        QTRY_VERIFY2_WITH_TIMEOUT(appLog().contains("[Hotkey] Event tap started"), appLog().right(3000).constData(),
                                  E2eSession::kStartTimeoutMs);
        QTRY_VERIFY2_WITH_TIMEOUT(appLog().contains("Voice input enabled: true"), appLog().right(3000).constData(),
                                  E2eSession::kStartTimeoutMs);
        QTRY_VERIFY2_WITH_TIMEOUT(appLog().contains("[Dashboard] Window created"), appLog().right(3000).constData(),
                                  E2eSession::kPageTimeoutMs);

        session->focusWindow();
        QVERIFY2(dictateOnDevice(), appLog().right(3000).constData());
        QTRY_VERIFY2_WITH_TIMEOUT(!session->window().toPlainText().isEmpty(), appLog().right(3000).constData(),
                                  kTranscribeTimeoutMs);
        const QString typed = session->window().toPlainText();
        QTRY_VERIFY_WITH_TIMEOUT(session->recordCount() == 1, 10000);
        QCOMPARE(session->lastRecord().value("content").toString(), typed);
        QVERIFY(!appLog().contains("Please Sign In"));

        session->quitApp();
        const QStringList beyond = connectionsBeyondTheHub();
        QVERIFY2(beyond.isEmpty(), qPrintable(beyond.join(u'\n')));
        QCOMPARE(session->product().requests().size(), 0);
    }

    // History made with no account stays through a sign-in and a sign-out, and signed out the
    // key press dictates on the device again.
    void signingInAndOutKeepsTheHistoryAndDictatesOnTheDevice()
    {
        if (!E2eSession::engineBuiltIn())
            QSKIP("built without the on-device engine (ORLUNE_WITH_WHISPER_CPP off): nothing to dictate with");
        serveTiny();
        // Past onboarding with Tiny fetched, not signed in, one dictation kept.
        QVERIFY(KeychainHelper::remove(QStringLiteral("clerk_jwt")));
        session->appEnv.insert(QStringLiteral("ORLUNE_SITE_ORIGIN"), QString());
        session->startApp();
        if (QTest::currentTestFailed())
            return;
        session->openDashboard();
        QVERIFY2(drive({"press", NavItems::title(NavItem::preferences), "push button"}),
                 qPrintable(E2eSession::namesShown()));
        QVERIFY2(waitFor(L::Whisper::whisperCloudNeedsAccount(), "label"), qPrintable(E2eSession::namesShown()));
        QVERIFY2(drive({"press", L::Whisper::whisperDownload() + " Tiny", "push button"}),
                 qPrintable(E2eSession::namesShown()));
        QVERIFY2(waitFor(L::Whisper::whisperDownloaded(), "label", kDownloadSeconds), qPrintable(appLog().right(3000)));
        QVERIFY2(drive({"press", "Tiny", "push button"}), qPrintable(E2eSession::namesShown()));
        QVERIFY2(waitFor(L::Whisper::whisperModelReady(), "label", kDownloadSeconds), qPrintable(appLog().right(3000)));
        session->focusWindow();
        QVERIFY2(dictateOnDevice(), appLog().right(3000).constData());
        QTRY_VERIFY_WITH_TIMEOUT(session->recordCount() == 1, kTranscribeTimeoutMs);
        const QString first = session->lastRecord().value("content").toString();

        // Signed in to the product server: the same history.
        session->quitApp();
        QVERIFY(KeychainHelper::save(QStringLiteral("clerk_jwt"), QStringLiteral("e2e-session-token")));
        session->appEnv.remove(QStringLiteral("ORLUNE_SITE_ORIGIN"));
        session->startApp();
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY2_WITH_TIMEOUT(appLog().contains("[Auth] ✅ Restored login state from Keychain"),
                                  appLog().right(3000).constData(), E2eSession::kStartTimeoutMs);
        QCOMPARE(session->recordContents(), QStringList{first});

        // Signed out on the Account page: the history stays, and the key dictates on the device.
        session->openDashboard();
        QVERIFY2(drive({"press", NavItems::title(NavItem::account), "push button"}),
                 qPrintable(E2eSession::namesShown()));
        const qsizetype mark = appLog().size();
        QVERIFY2(drive({"press", L::Account::logout(), "push button"}), qPrintable(E2eSession::namesShown()));
        QTRY_VERIFY2_WITH_TIMEOUT(appLog().mid(mark).contains("[Auth] ✅ Logged out"), appLog().right(3000).constData(),
                                  E2eSession::kPageTimeoutMs);
        QVERIFY2(waitFor(L::Account::modeLocalTitle(), "label"), qPrintable(E2eSession::namesShown()));
        QCOMPARE(session->recordContents(), QStringList{first});
        const int connectionsBefore = session->recogniser().count();
        session->window().clear();
        session->focusWindow();
        QVERIFY2(dictateOnDevice(), appLog().right(3000).constData());
        QTRY_VERIFY2_WITH_TIMEOUT(!session->window().toPlainText().isEmpty(), appLog().right(3000).constData(),
                                  kTranscribeTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(session->recordCount() == 2, 10000);
        QCOMPARE(session->recordContents().first(), first);
        QCOMPARE(session->recogniser().count(), connectionsBefore);  // not the cloud
        QVERIFY(!appLog().mid(mark).contains("Please Sign In"));
    }
};

QTEST_MAIN(TestE2ENoAccount)
#include "tst_e2e_noaccount.moc"
