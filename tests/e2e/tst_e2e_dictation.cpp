// The application's main job, end to end: the real `orlune` binary under the private desktop
// session, signed in and past onboarding, with a fake product server and a fake streaming
// recogniser on 127.0.0.1. The test holds the default hotkey (left Alt) through XTest while
// espeak-ng speech flows through the PulseAudio pipe source, releases it, and checks what
// reached the servers, the focused text window, the record store, the clipboard and, for a
// memo, the note service.
#include "AppProcess.h"
#include "FakeDoubaoServer.h"
#include "FakeHttpServer.h"
#include "TestEnv.h"

#include "account/KeychainHelper.h"
#include "memosync/SyncConfigStore.h"
#include "platform/FolderBookmarks.h"
#include "settings/LocalizationManager.h"
#include "speech/Gzip.h"
#include "strings/L.h"

#include <QApplication>
#include <QClipboard>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>

namespace {

constexpr int kStartTimeoutMs = 20000;
constexpr int kResultTimeoutMs = 20000;
constexpr int kStopTimeoutMs = 5000;
const QString kWindowTitle = QStringLiteral("Orlune E2E Target");
const QString kMemoText = QStringLiteral("Buy milk and bread on the way home tonight.");

// A final-result frame of the streaming protocol (full server response, last flag, gzip JSON).
QByteArray finalFrame(const QString& text)
{
    const QByteArray json =
        QJsonDocument(QJsonObject{{"result", QJsonObject{{"text", text}}}}).toJson(QJsonDocument::Compact);
    const QByteArray payload = Gzip::compress(json).value();
    QByteArray f;
    f.append(char(0x11)).append(char(0x93)).append(char(0x11)).append('\0');
    f.append(char(0)).append(char(0)).append(char(0)).append(char(1));  // sequence (negative not needed)
    const quint32 n = quint32(payload.size());
    f.append(char(n >> 24)).append(char(n >> 16)).append(char(n >> 8)).append(char(n));
    return f + payload;
}

// A reply of the chat and skill endpoints.
FakeResponse reply(const QString& text)
{
    return FakeResponse::json(
        QJsonObject{{"text", text}, {"usage", QJsonObject{{"input_tokens", 12}, {"output_tokens", 9}}}});
}

bool isLastAudioPacket(const QByteArray& frame)
{
    // Audio-only request (type 0x2) whose flags carry "last packet" (0x2).
    return frame.size() >= 4 && (quint8(frame[1]) >> 4) == 0x2 && (quint8(frame[1]) & 0x2);
}

// Seconds of 16 kHz mono 16-bit audio the recogniser received on one connection.
double audioSeconds(const FakeDoubaoServer::Connection& c)
{
    qint64 bytes = 0;
    for (const QByteArray& f : c.frames)
        if (f.size() > 8 && (quint8(f[1]) >> 4) == 0x2)
            bytes += Gzip::decompress(f.mid(8)).value_or(QByteArray()).size();
    return double(bytes) / 32000.0;
}

bool run(const QString& program, const QStringList& args, int timeoutMs = 10000)
{
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(timeoutMs) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QString outputOf(const QString& program, const QStringList& args, int timeoutMs = 10000)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(timeoutMs);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The application's elements through the accessibility bus, as a screen reader sees them.
bool drive(const QStringList& args)
{
    return run(QStringLiteral("/usr/bin/python3"),
               QStringList{QStringLiteral(ORLUNE_ATSPI_DRIVE), QStringLiteral("orlune")} + args, 30000);
}

// Every element shown, for a failure's message.
QString namesShown()
{
    return outputOf(QStringLiteral("/usr/bin/python3"),
                    {QStringLiteral(ORLUNE_ATSPI_DRIVE), QStringLiteral("orlune"), QStringLiteral("names")}, 60000);
}

}  // namespace

class TestE2EDictation : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnv> env;
    std::unique_ptr<FakeHttpServer> product;
    std::unique_ptr<FakeDoubaoServer> recogniser;
    std::unique_ptr<QTextEdit> window;
    std::unique_ptr<AppProcess> app;
    QString speechWav;
    QString recognisedText;  // what the fake recogniser answers with
    QTimer answerTimer;
    QSet<int> answered;

    QByteArray appLog() const { return app ? app->log() : QByteArray(); }

    void startApp()
    {
        app = std::make_unique<AppProcess>(QStringLiteral(ORLUNE_BINARY));
        app->setEnv("ORLUNE_SITE_ORIGIN", product->origin());
        app->setEnv("ORLUNE_ASR_URL", recogniser->url().toString());
        app->start();
        QVERIFY2(app->waitForStarted(5000), "orlune did not start");
        QTRY_VERIFY2_WITH_TIMEOUT(appLog().contains("[Hotkey] Event tap started"), appLog().right(3000).constData(),
                                  kStartTimeoutMs);
        QTRY_VERIFY2_WITH_TIMEOUT(
            appLog().contains("Voice input enabled: true") || appLog().contains("Voice input enabled:true"),
            appLog().right(3000).constData(), kStartTimeoutMs);
    }

    void focusWindow()
    {
        window->activateWindow();
        window->raise();
        QVERIFY(run("xdotool", {"search", "--name", kWindowTitle, "windowactivate", "--sync"}));
        QTRY_VERIFY_WITH_TIMEOUT(window->hasFocus() || window->isActiveWindow(), 5000);
    }

    // Holds left Alt, feeds the speech into the microphone once recording has begun, releases.
    void dictate(const std::function<void()>& whileHolding = {})
    {
        const int before = recogniser->count();
        QVERIFY(run("xdotool", {"keydown", "Alt_L"}));
        QTRY_VERIFY2_WITH_TIMEOUT(recogniser->count() > before, appLog().right(3000).constData(), 10000);
        if (whileHolding)
            whileHolding();
        const QString fifo = qEnvironmentVariable("ORLUNE_MIC_FIFO");
        QVERIFY(
            run("bash",
                {"-c", QStringLiteral("sox '%1' -r 48000 -c 1 -b 16 -e signed -t raw - > '%2'").arg(speechWav, fifo)},
                30000));
        // The spoken sentence is about three seconds long; most of it must have arrived.
        QTRY_VERIFY_WITH_TIMEOUT(audioSeconds(recogniser->at(recogniser->count() - 1)) >= 2.0, 10000);
        QVERIFY(run("xdotool", {"keyup", "Alt_L"}));
    }

    // The tray icon is the application's small window inside the tray host; a click opens its
    // menu, whose first item that can be chosen opens the dashboard.
    void openDashboard()
    {
        QTRY_VERIFY2_WITH_TIMEOUT(appLog().contains("[MenuBar] ✅ Status item shown in the tray"),
                                  appLog().right(3000).constData(), kStartTimeoutMs);
        QPoint icon(-1, -1);
        const QStringList windows =
            outputOf("xdotool", {"search", "--class", "orlune"}).split('\n', Qt::SkipEmptyParts);
        static const QRegularExpression geometry(QStringLiteral("Position: (\\d+),(\\d+).*Geometry: (\\d+)x(\\d+)"),
                                                 QRegularExpression::DotMatchesEverythingOption);
        for (const QString& w : windows) {
            const QRegularExpressionMatch m = geometry.match(outputOf("xdotool", {"getwindowgeometry", w}));
            const int width = m.captured(3).toInt(), height = m.captured(4).toInt();
            if (m.hasMatch() && width > 3 && width <= 32 && height <= 32)
                icon = QPoint(m.captured(1).toInt() + width / 2, m.captured(2).toInt() + height / 2);
        }
        QVERIFY2(icon.x() >= 0, "no tray icon window");
        const auto shown = [] {
            return outputOf("xdotool", {"search", "--onlyvisible", "--class", "orlune"})
                .split('\n', Qt::SkipEmptyParts)
                .size();
        };
        const qsizetype before = shown();
        QVERIFY(run("xdotool", {"mousemove", QString::number(icon.x()), QString::number(icon.y())}));
        QVERIFY(run("xdotool", {"click", "1"}));
        QTRY_VERIFY_WITH_TIMEOUT(shown() > before, 5000);  // the menu
        QVERIFY(run("xdotool", {"key", "Down", "Return"}));
        QTRY_VERIFY2_WITH_TIMEOUT(appLog().contains("[Dashboard] Window created"), appLog().right(3000).constData(),
                                  10000);
    }

    // The memo skill through its modifier: the reply is a save_memo tool call with kMemoText.
    void dictateMemo()
    {
        recognisedText = QStringLiteral("buy milk and bread on the way home tonight");
        // A tool call comes back as the reply text: {"tool": ..., "content": ...}.
        const QJsonObject call{{"tool", "save_memo"}, {"content", kMemoText}};
        product->on("POST", "/api/v1/skill/execute",
                    reply(QString::fromUtf8(QJsonDocument(call).toJson(QJsonDocument::Compact))));
        // An install that kept the memo modifier (Command) gets it as the memo skill's key at its
        // first launch with skills; tapping that key (Super) during the hold selects the skill.
        env->defaults().set("memoModifier", QVariant::fromValue<qlonglong>(0x100000));
        startApp();
        focusWindow();
        dictate([] { QVERIFY(run("xdotool", {"key", "Super_L"})); });
    }

private Q_SLOTS:
    void initTestCase()
    {
        ORLUNE_REQUIRE_DESKTOP();
        QVERIFY(QFile::exists(QStringLiteral(ORLUNE_BINARY)));
        speechWav =
            QDir::temp().filePath(QStringLiteral("orlune-e2e-speech-%1.wav").arg(QCoreApplication::applicationPid()));
        QVERIFY(run("espeak-ng", {"-w", speechWav, "this is a test of the dictation pipeline from start to end"}));
    }

    void cleanupTestCase() { QFile::remove(speechWav); }

    void init()
    {
        env = std::make_unique<TestEnv>();
        // Signed in, onboarding done for any version, default hotkey.
        env->defaults().set("hasCompletedOnboarding", true);
        env->defaults().set("lastOnboardingVersion", QStringLiteral("999.0"));
        QVERIFY(KeychainHelper::save(QStringLiteral("clerk_jwt"), QStringLiteral("e2e-session-token")));

        product = std::make_unique<FakeHttpServer>();
        QVERIFY(product->start());
        product->on("GET", "/api/v1/asr/credentials",
                    FakeResponse::json(QJsonObject{{"app_id", "e2e-app"}, {"access_token", "e2e-asr-token"}}));
        product->on("POST", "/api/v1/usage/report", FakeResponse::json(QJsonObject{{"used", 120}, {"limit", 10000}}));
        product->on(
            "GET", "/api/v1/user/profile",
            FakeResponse::json(QJsonObject{
                {"subscription", QJsonObject{{"plan", "free"}, {"is_lifetime_vip", false}}},
                {"usage", QJsonObject{{"used", 100}, {"limit", 10000}, {"reset_at", "2030-01-01T00:00:00Z"}}}}));

        recogniser = std::make_unique<FakeDoubaoServer>();
        answered.clear();
        recognisedText.clear();
        // Answer each utterance with its final text once its last audio packet is in.
        answerTimer.setInterval(20);
        connect(&answerTimer, &QTimer::timeout, this, [this] {
            for (int i = 0; i < recogniser->count(); ++i) {
                if (answered.contains(i))
                    continue;
                const auto& frames = recogniser->at(i).frames;
                if (!frames.isEmpty() && isLastAudioPacket(frames.last())) {
                    answered.insert(i);
                    recogniser->send(i, finalFrame(recognisedText));
                }
            }
        });
        answerTimer.start();

        window = std::make_unique<QTextEdit>();
        window->setWindowTitle(kWindowTitle);
        window->resize(500, 200);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QApplication::clipboard()->setText(QStringLiteral("what the user had copied"));
    }

    void cleanup()
    {
        answerTimer.stop();
        answerTimer.disconnect();
        if (app) {
            app->stop(kStopTimeoutMs);
            if (QTest::currentTestFailed())
                qWarning().noquote() << "orlune log:\n" << QString::fromUtf8(appLog().right(6000));
        }
        app.reset();
        window.reset();
        recogniser.reset();
        product.reset();
        KeychainHelper::remove(QStringLiteral("clerk_jwt"));
        env.reset();
    }

    void polishedTextIsTypedRecordedAndReported()
    {
        recognisedText = QStringLiteral("this is a test of the dictation pipeline from start to end");
        const QString polished = QStringLiteral("This is a test of the dictation pipeline, from start to end.");
        product->on("POST", "/api/v1/llm/chat", reply(polished));
        startApp();
        focusWindow();
        dictate();

        QTRY_COMPARE_WITH_TIMEOUT(window->toPlainText(), polished, kResultTimeoutMs);

        // The recogniser got the session's credentials and real audio.
        const FakeDoubaoServer::Connection& c = recogniser->at(recogniser->count() - 1);
        QVERIFY(audioSeconds(c) >= 2.0);
        QCOMPARE(recogniser->headerExact(recogniser->count() - 1, "X-Api-Access-Key"), QByteArray("e2e-asr-token"));

        // The chat request carried the recognised text with the session token.
        QCOMPARE(product->countTo("/api/v1/llm/chat"), 1);
        const RecordedRequest chat = product->requestsTo("/api/v1/llm/chat").first();
        QCOMPARE(chat.json().value("message").toString(), recognisedText);
        QCOMPARE(chat.json().value("mode").toString(), QStringLiteral("polish"));
        QCOMPARE(chat.header("Authorization"), QByteArray("Bearer e2e-session-token"));

        // The usage report follows, and the record is in the store.
        QTRY_COMPARE_WITH_TIMEOUT(product->countTo("/api/v1/usage/report"), 1, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(recordCount() == 1, 10000);
        const QVariantMap rec = lastRecord();
        QCOMPARE(rec.value("content").toString(), polished);
        QCOMPARE(rec.value("originalContent").toString(), recognisedText);
        QCOMPARE(rec.value("category").toString(), QStringLiteral("polish"));
        QCOMPARE(rec.value("duration").toInt(), 0);
        QVERIFY(!rec.value("deviceId").toString().isEmpty());

        // The user's clipboard comes back once the paste has landed.
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::clipboard()->text(), QStringLiteral("what the user had copied"), 5000);
    }

    // What a dictation wrote is on the dashboard: the overview counts its characters and the
    // library lists it.
    void dictationIsCountedAndListedOnTheDashboard()
    {
        env->localization().setCurrentLanguage(AppLanguage::english);
        recognisedText = QStringLiteral("this is a test of the dictation pipeline from start to end");
        const QString polished = QStringLiteral("This is a test of the dictation pipeline, from start to end.");
        product->on("POST", "/api/v1/llm/chat", reply(polished));
        startApp();
        focusWindow();
        dictate();
        QTRY_COMPARE_WITH_TIMEOUT(window->toPlainText(), polished, kResultTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(recordCount() == 1, 10000);

        openDashboard();
        QVERIFY(drive({"press", L::Nav::overview(), "push button"}));
        QTRY_VERIFY_WITH_TIMEOUT(appLog().contains("[Dashboard] Page: overview"), 10000);
        // The total row: every character of the one record (plain ASCII: one per letter).
        const QString total = QString::number(polished.size()) + u' ' + L::Overview::chars();
        bool shown = drive({"wait", total});
        QVERIFY2(shown, shown ? "" : qPrintable(namesShown()));

        QVERIFY(drive({"press", L::Nav::library(), "push button"}));
        QTRY_VERIFY_WITH_TIMEOUT(appLog().contains("[Dashboard] Page: library"), 10000);
        shown = drive({"wait", L::format(L::Library::recordCount(), 1)}) && drive({"wait", polished});
        QVERIFY2(shown, shown ? "" : qPrintable(namesShown()));
    }

    void shortTextIsTypedAsSpoken()
    {
        recognisedText = QStringLiteral("short words");
        product->on("POST", "/api/v1/llm/chat", reply(QStringLiteral("should not be used")));
        startApp();
        focusWindow();
        dictate();
        QTRY_COMPARE_WITH_TIMEOUT(window->toPlainText(), recognisedText, kResultTimeoutMs);
        QCOMPARE(product->countTo("/api/v1/llm/chat"), 0);
        QTRY_VERIFY_WITH_TIMEOUT(recordCount() == 1, 10000);
    }

    void failingChatTypesTheSpokenText()
    {
        recognisedText = QStringLiteral("this is a test of the dictation pipeline from start to end");
        product->on("POST", "/api/v1/llm/chat",
                    FakeResponse::json(QJsonObject{{"error", QJsonObject{{"code", "x"}, {"message", "down"}}}}, 500));
        startApp();
        focusWindow();
        dictate();
        QTRY_COMPARE_WITH_TIMEOUT(window->toPlainText(), recognisedText, kResultTimeoutMs);
        // One immediate re-send on 500, then the spoken text, without record or report.
        QCOMPARE(product->countTo("/api/v1/llm/chat"), 2);
        QTest::qWait(1500);
        QCOMPARE(product->countTo("/api/v1/usage/report"), 0);
        QCOMPARE(recordCount(), 0);
    }

    void memoSkillSavesAMemoAndTypesNothing()
    {
        dictateMemo();
        QTRY_VERIFY2_WITH_TIMEOUT(recordCount() == 1, appLog().right(3000).constData(), kResultTimeoutMs);
        const QVariantMap rec = lastRecord();
        QCOMPARE(rec.value("category").toString(), QStringLiteral("memo"));
        QCOMPARE(rec.value("content").toString(), kMemoText);
        QCOMPARE(product->countTo("/api/v1/skill/execute"), 1);
        QCOMPARE(product->countTo("/api/v1/llm/chat"), 0);
        QTest::qWait(2000);  // the paste would land 1.0 s after the result
        QCOMPARE(window->toPlainText(), QString());
    }

    void memoReachesTheObsidianVault()
    {
        // Obsidian switched on (before the memo) with a vault folder and a fixed note title.
        QTemporaryDir vault;
        SyncAdapterConfig config = SyncAdapterConfig::makeDefault();
        config.titleTemplate = QStringLiteral("Inbox");
        config.obsidianVaultBookmark = FolderBookmarks::shared().create(vault.path());
        QVERIFY(config.obsidianVaultBookmark);
        SyncConfigStore store(env->defaults());
        store.save(config, SyncServiceType::obsidian);
        store.setEnabled(true, SyncServiceType::obsidian);

        dictateMemo();
        const QString note = vault.filePath(QStringLiteral("Inbox.md"));
        QTRY_VERIFY2_WITH_TIMEOUT(QFile::exists(note), appLog().right(3000).constData(), kResultTimeoutMs);
        QFile f(note);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        static const QRegularExpression entry(QStringLiteral("^\\*\\*\\d\\d:\\d\\d\\*\\*\n\n") +
                                              QRegularExpression::escape(kMemoText) + QStringLiteral("\n\n$"));
        QVERIFY2(entry.match(text).hasMatch(), qPrintable(text));
        QCOMPARE(recordCount(), 1);
    }

private:
    QSqlDatabase store()
    {
        const QString name = QStringLiteral("e2e-reader");
        QSqlDatabase db = QSqlDatabase::contains(name) ? QSqlDatabase::database(name, false)
                                                       : QSqlDatabase::addDatabase("QSQLITE", name);
        db.setDatabaseName(env->dataHome() + "/Quorvin/DashboardModel.sqlite");
        db.setConnectOptions("QSQLITE_OPEN_READONLY");
        db.open();
        return db;
    }

    int recordCount()
    {
        if (!QFile::exists(env->dataHome() + "/Quorvin/DashboardModel.sqlite"))
            return 0;
        QSqlDatabase db = store();
        QSqlQuery q(db);
        const int n = q.exec("SELECT COUNT(*) FROM UsageRecord") && q.next() ? q.value(0).toInt() : 0;
        q.finish();
        db.close();
        return n;
    }

    QVariantMap lastRecord()
    {
        QSqlDatabase db = store();
        QSqlQuery q(db);
        QVariantMap m;
        if (q.exec("SELECT * FROM UsageRecord ORDER BY timestamp DESC LIMIT 1") && q.next())
            for (int i = 0; i < q.record().count(); ++i)
                m.insert(q.record().fieldName(i), q.value(i));
        q.finish();
        db.close();
        return m;
    }
};

QTEST_MAIN(TestE2EDictation)
#include "tst_e2e_dictation.moc"
