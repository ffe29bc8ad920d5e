// On-device dictation through the real binary: a model downloaded from a hub on 127.0.0.1 and
// shown in Preferences, the engine switched on there, speech into the microphone and the engine's
// text typed into a window and kept in the history; a quit while a long transcription runs, and
// while two wait; each bad model file refused with the application still answering; a settings
// change while a transcription runs; an engine host that is stopped by a signal, slowed to a
// crawl, or killed while idle. The models are made here, with random weights in whisper's real
// layout, so what the engine hears is not judged: the text it returned is the text typed and
// kept. The stopped and slowed hosts take minutes: they wait out the engine's real bounds.

#include "AppProcess.h"
#include "E2eTestCase.h"
#include "FakeModelHub.h"
#include "GgmlTestModel.h"
#include "ProcessTree.h"

#include "api/OrluneAPIClient.h"
#include "core/UserDefaults.h"
#include "speech/GgmlModelFileText.h"
#include "speech/ModelRepositoryClient.h"
#include "speech/WhisperSpeechService.h"
#include "speech/engine/HostedOnDeviceEngine.h"
#include "strings/L.h"
#include "ui/dashboard/NavItem.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <csignal>

Q_DECLARE_METATYPE(GgmlTestModel)

namespace {

const QString kRepo = QStringLiteral("ggerganov/whisper.cpp");
const QString kTiny = QStringLiteral("openai_whisper-tiny");
const QString kTinyFile = QStringLiteral("ggml-tiny.bin");
constexpr int kDownloadSeconds = 60;
constexpr int kLoadSeconds = 60;
// A load and a transcription by the engine host on a loaded two-core machine.
constexpr int kTranscribeTimeoutMs = 90000;
// A stalled host is seen at the engine's bound; then it is ended and the card drawn.
constexpr int kStallSeenMs = HostedOnDeviceEngine::kStallMs + 30000;
// The host has computed for this long (clock ticks) when its transcription is surely under way.
constexpr long kBusyTicks = 20;
// The slowed host: stopped for most of each cycle, never as long as the engine's stall bound.
constexpr int kSlowStoppedMs = HostedOnDeviceEngine::kStallMs * 2 / 3;
// Then run for this much CPU time (clock ticks) at a time, looked at this often.
constexpr long kSlowWorkTicks = 3;
constexpr int kSlowPollMs = 5;

}  // namespace

class TestE2EOnDevice : public E2eTestCase {
    Q_OBJECT

    std::unique_ptr<FakeModelHub> m_hub;
    QTemporaryDir m_files;

    static bool drive(const QStringList& args) { return E2eSession::drive(args); }
    // Until a showing element is named `name`, for up to `seconds`.
    static bool waitFor(const QString& name, int seconds = 20)
    {
        qputenv("ORLUNE_ATSPI_TIMEOUT", QByteArray::number(seconds));
        const bool found = E2eSession::waitShown(name);
        qunsetenv("ORLUNE_ATSPI_TIMEOUT");
        return found;
    }

    QString modelFile() const
    {
        const QString models = session->env().dataHome() + QStringLiteral("/ORLUNE/whisper-models");
        return ModelRepositoryClient::variantFolder(models, kRepo, kTiny) + u'/' + kTinyFile;
    }
    QByteArray appLog() const { return session->appLog(); }

    // The hub serves `model` as tiny's file; the application takes its size and SHA-1 from a
    // catalogue of the test's own, as the published ones are for the real weights.
    void serveModel(const GgmlTestModel& model)
    {
        const QString path = m_files.filePath(QStringLiteral("served.bin"));
        QString error;
        QVERIFY2(model.write(path, &error), qPrintable(error));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        m_hub->files[kTinyFile].content = f.readAll();
        const QString catalogue = m_files.filePath(QStringLiteral("catalogue.json"));
        QFile c(catalogue);
        QVERIFY(c.open(QIODevice::WriteOnly));
        c.write(QJsonDocument(QJsonArray{m_hub->catalogueEntry(kTiny, kTinyFile)}).toJson());
        session->appEnv.insert(QStringLiteral("ORLUNE_MODEL_CATALOGUE"), catalogue);
    }

    // A file put into tiny's folder by hand, the on-device engine and tiny chosen.
    void placeModel(const GgmlTestModel& model)
    {
        QString error;
        QVERIFY(QDir().mkpath(QFileInfo(modelFile()).absolutePath()));
        QVERIFY2(model.write(modelFile(), &error), qPrintable(error));
        chooseTiny();
    }
    void chooseTiny()
    {
        session->env().defaults().set("asrEngine", QStringLiteral("whisper"));
        session->env().defaults().set("whisperModelId", kTiny);
    }

    void openPreferences()
    {
        session->openDashboard();
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(drive({"press", NavItems::title(NavItem::preferences), "push button"}),
                 qPrintable(E2eSession::namesShown()));
        QVERIFY2(drive({"wait", L::Prefs::title(), "label"}), qPrintable(E2eSession::namesShown()));
    }

    // The text the engine returned for the last utterance, from the application's log.
    QString engineText() const
    {
        static const QRegularExpression line(QStringLiteral("\\[Whisper\\] ✅ Result: ([^\\n]*)\\n"));
        QString last;
        for (const QRegularExpressionMatch& m : line.globalMatch(QString::fromUtf8(appLog())))
            if (!m.captured(1).endsWith(QStringLiteral(" characters")))
                last = m.captured(1);
        return last;
    }
    // The engine hosts of the application this test started (its descendants), by process id:
    // another program of the same build is none of them.
    QList<qint64> engineHosts() const
    {
        const AppProcess* app = session->app();
        return app ? ProcessTree::descendantsRunning(app->processId(), QStringLiteral(ORLUNE_ENGINE_HOST))
                   : QList<qint64>{};
    }
    static bool isHost(qint64 pid) { return ProcessTree::isRunning(pid, QStringLiteral(ORLUNE_ENGINE_HOST)); }
    // The one host there is once a transcription has begun, seen computing; 0 if none.
    qint64 computingHost() const
    {
        qint64 host = 0;
        const bool computing = QTest::qWaitFor(
            [&] {
                const QList<qint64> hosts = engineHosts();
                host = hosts.size() == 1 ? hosts.first() : 0;
                return host != 0 && ProcessTree::cpuTicks(host) > kBusyTicks;
            },
            kTranscribeTimeoutMs);
        return computing ? host : 0;
    }
    // The quit with status 0, and not one of `hosts` left.
    void quitLeavingNoHost(const QList<qint64>& hosts)
    {
        session->quitApp();
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY_WITH_TIMEOUT(std::none_of(hosts.cbegin(), hosts.cend(), isHost), AppProcess::kKillTimeoutMs);
    }
    // The engine host the application started; 0 while there is none.
    qint64 engineHostOf(qint64 app) const
    {
        for (const qint64 pid : engineHosts()) {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            // "pid (name) state ppid ...": the name may hold spaces, the part after it does not.
            const QByteArray line = stat.readAll();
            const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
            if (fields.size() > 1 && fields.at(1).toLongLong() == app)
                return pid;
        }
        return 0;
    }
    // A dictation with the on-device engine; false when the recording did not stop or the
    // microphone gave the recogniser no audio at all.
    bool dictate(int repeats)
    {
        const int stops = int(appLog().count("[Hotkey] Stopping recording"));
        const int silent = int(appLog().count("Buffer too short (0 frames)"));
        session->dictateOnDevice(repeats);
        const bool stopped =
            QTest::qWaitFor([&] { return appLog().count("[Hotkey] Stopping recording") > stops; }, 10000);
        return stopped && appLog().count("Buffer too short (0 frames)") == silent;
    }
    static constexpr const char* kNoAudio = "the microphone gave the recogniser no audio";
    int transcriptionsStarted() const { return int(appLog().count("[Whisper] 🔄 Transcribing")); }

    // The dictation needs the engine, which a packager's build may leave out.
    static bool engineBuiltIn() { return E2eSession::engineBuiltIn(); }

    void prepare(E2eSession& s) override
    {
        m_hub = std::make_unique<FakeModelHub>(kRepo);
        s.appEnv.insert(QStringLiteral("ORLUNE_MODEL_HUB_URL"), m_hub->server.origin());
        // The engine's text at the debug level, to hold it against what was typed.
        s.appEnv.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("orlune.text.debug=true"));
        s.env().localization().setCurrentLanguage(AppLanguage::english);
    }

private Q_SLOTS:
    void modelFromTheHubDictatesIntoTheWindow()
    {
        serveModel(GgmlTestModel::minimal());
        session->startApp();
        openPreferences();
        if (QTest::currentTestFailed())
            return;
        // The engine switched to on-device on the page, the model downloaded there.
        QVERIFY2(drive({"press", L::Whisper::whisperLocalToggleLabel(), "check box"}),
                 qPrintable(E2eSession::namesShown()));
        QVERIFY2(drive({"press", L::Whisper::whisperDownload() + " Tiny", "push button"}),
                 qPrintable(E2eSession::namesShown()));
        QVERIFY2(waitFor(L::Whisper::whisperDownloaded(), kDownloadSeconds), qPrintable(appLog().right(3000)));
        QCOMPARE(m_hub->server.requests().size(), 1);
        QCOMPARE(m_hub->server.requests().first().path, m_hub->resolvePath(kTinyFile));
        QFile f(modelFile());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll() == m_hub->files[kTinyFile].content);
        QVERIFY(!QFileInfo::exists(modelFile() + ".part"));

        if (!engineBuiltIn())
            QSKIP("built without the on-device engine (ORLUNE_WITH_WHISPER_CPP off): nothing to dictate with");
        QVERIFY2(drive({"press", "Tiny", "push button"}), qPrintable(E2eSession::namesShown()));
        QVERIFY2(waitFor(L::Whisper::whisperModelReady(), kLoadSeconds), qPrintable(appLog().right(3000)));

        session->focusWindow();
        QVERIFY2(dictate(3), kNoAudio);
        QTRY_VERIFY2_WITH_TIMEOUT(!session->window().toPlainText().isEmpty(), qPrintable(appLog().right(3000)),
                                  kTranscribeTimeoutMs);
        const QString typed = session->window().toPlainText();
        QCOMPARE(typed, engineText().trimmed());
        QTRY_VERIFY_WITH_TIMEOUT(session->recordCount() == 1, 10000);
        QCOMPARE(session->lastRecord().value("content").toString(), typed);
        // The engine's threads: the CPUs that stayed free over the recording, one at the least.
        static const QRegularExpression freeCpus(QStringLiteral("\\((\\d+) CPUs free over the recording\\)"));
        const QRegularExpressionMatch m = freeCpus.match(appLog());
        QVERIFY2(m.hasMatch() && m.captured(1).toInt() >= 1, qPrintable(appLog().right(3000)));
        qInfo("the transcription had %s free CPUs to its threads", qPrintable(m.captured(1)));
    }

    // Each bad file the user may meet, put where the model goes: refused before the engine reads
    // it, said on screen at the dictation and on the page, and the application keeps answering.
    void badModelFileRefusedAndTheAppAnswers_data()
    {
        QTest::addColumn<GgmlTestModel>("model");
        const GgmlTestModel good = GgmlTestModel::minimal();
        QTest::newRow("a download cut short") << good.truncated(good.fileSize() / 2);
        QTest::newRow("a file of another kind") << good.with(GgmlTestModel::Fault::Garbage);
        QTest::newRow("no tensors") << good.with(GgmlTestModel::Fault::NoTensors);
        QTest::newRow("f32 weights") << good.with(GgmlTestModel::Fault::F32Weights);
        QTest::newRow("no blank token") << good.with(GgmlTestModel::Fault::NoBlankToken);
    }
    void badModelFileRefusedAndTheAppAnswers()
    {
        QFETCH(GgmlTestModel, model);
        if (!engineBuiltIn())
            QSKIP("built without the on-device engine (ORLUNE_WITH_WHISPER_CPP off)");
        placeModel(model);
        const GgmlModelFile::Check check = GgmlModelFile::check(modelFile());
        QVERIFY(!check.ok);
        // Said in the interface language on screen, and in English in the log.
        const QString why = GgmlModelFile::shownMessage(check);
        session->startApp();
        session->focusWindow();
        QVERIFY2(dictate(2), kNoAudio);
        const bool told = E2eSession::waitShown(L::format(L::FloatingCard::speechModelFailed(), why));
        QVERIFY2(told, qPrintable(E2eSession::namesShown() + "\n" + appLog().right(3000)));
        QCOMPARE(session->window().toPlainText(), QString());
        QCOMPARE(session->recordCount(), 0);

        // Still answering: the page says what is wrong with the file.
        openPreferences();
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(waitFor(L::Whisper::whisperModelLoadFailed()), qPrintable(E2eSession::namesShown()));
        QVERIFY2(waitFor(why), qPrintable(E2eSession::namesShown()));
        QVERIFY(appLog().contains(check.message.toUtf8()));
    }

    // The engine switched off on the page while an utterance is transcribed: that dictation is
    // still typed, and the next one goes to the cloud recogniser the settings now name.
    void switchToTheCloudDuringATranscriptionIsUsedNext()
    {
        if (!engineBuiltIn())
            QSKIP("built without the on-device engine (ORLUNE_WITH_WHISPER_CPP off)");
        placeModel(GgmlTestModel::tiny());
        session->recognisedText = QStringLiteral("cloud words");
        session->startApp();
        openPreferences();
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(waitFor(L::Whisper::whisperModelReady(), kLoadSeconds), qPrintable(appLog().right(3000)));
        session->focusWindow();
        const int before = transcriptionsStarted();
        QVERIFY2(dictate(1), kNoAudio);
        QTRY_VERIFY2_WITH_TIMEOUT(transcriptionsStarted() > before, qPrintable(appLog().right(3000)),
                                  kTranscribeTimeoutMs);
        // The host held while the engine is switched off, so that the change comes during the
        // transcription however fast the machine is.
        const qint64 host = engineHostOf(session->app()->processId());
        QVERIFY2(host > 0, "no engine host of the application runs");
        QCOMPARE(::kill(pid_t(host), SIGSTOP), 0);
        auto resume = qScopeGuard([host] { ::kill(pid_t(host), SIGCONT); });
        QVERIFY2(drive({"press", L::Whisper::whisperLocalToggleLabel(), "check box"}),
                 qPrintable(E2eSession::namesShown()));
        QVERIFY2(!appLog().contains("[Whisper] ✅ Result:"), "the transcription ended before the change");
        // The change has reached the dictation under way.
        QTRY_VERIFY2_WITH_TIMEOUT(appLog().contains("[VIC] Recogniser change during a dictation") ||
                                      appLog().contains("[VIC] ⚠️ Recogniser change during a dictation"),
                                  qPrintable(appLog().right(3000)), E2eSession::kResultTimeoutMs);
        ::kill(pid_t(host), SIGCONT);
        resume.dismiss();
        QTRY_VERIFY2_WITH_TIMEOUT(!session->window().toPlainText().isEmpty(), qPrintable(appLog().right(3000)),
                                  kTranscribeTimeoutMs);
        QCOMPARE(session->recogniser().count(), 0);

        session->focusWindow();
        session->dictate();
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY2_WITH_TIMEOUT(session->window().toPlainText().endsWith(session->recognisedText),
                                  qPrintable(appLog().right(3000)), E2eSession::kResultTimeoutMs);
        QCOMPARE(session->recogniser().count(), 1);
        QCOMPARE(transcriptionsStarted(), before + 1);
    }

    // The engine switched on while a cloud dictation is polished: that one is still typed, and the
    // next dictation's audio stays on this computer, with no connection to the cloud recogniser.
    void switchToOnDeviceDuringAPolishIsUsedNext()
    {
        if (!engineBuiltIn())
            QSKIP("built without the on-device engine (ORLUNE_WITH_WHISPER_CPP off)");
        // The model is there, the cloud recogniser chosen.
        QString error;
        QVERIFY(QDir().mkpath(QFileInfo(modelFile()).absolutePath()));
        QVERIFY2(GgmlTestModel::minimal().write(modelFile(), &error), qPrintable(error));
        session->env().defaults().set("whisperModelId", kTiny);
        session->env().defaults().set("enableAIPolish", true);
        session->recognisedText = QStringLiteral("this is a test of the dictation pipeline from start to end");
        const QString polished = QStringLiteral("Polished while the engine was switched on.");
        // Long enough to switch on the page while the dictation waits, well inside the client's
        // idle bound for a polish.
        FakeResponse held = E2eSession::reply(polished);
        held.delayMs = OrluneAPIClient::kLlmTimeoutMs / 2;
        session->product().on("POST", "/api/v1/llm/chat", held);
        session->startApp();
        openPreferences();
        if (QTest::currentTestFailed())
            return;
        session->focusWindow();
        session->dictate();
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY2_WITH_TIMEOUT(session->product().countTo("/api/v1/llm/chat") == 1, qPrintable(appLog().right(3000)),
                                  E2eSession::kResultTimeoutMs);
        QVERIFY2(drive({"press", L::Whisper::whisperLocalToggleLabel(), "check box"}),
                 qPrintable(E2eSession::namesShown()));
        QVERIFY2(session->window().toPlainText().isEmpty(), "the polish ended before the change");
        QTRY_VERIFY2_WITH_TIMEOUT(session->window().toPlainText() == polished, qPrintable(appLog().right(3000)),
                                  E2eSession::kResultTimeoutMs + held.delayMs);
        QCOMPARE(session->recogniser().count(), 1);
        QVERIFY2(waitFor(L::Whisper::whisperModelReady(), kLoadSeconds), qPrintable(appLog().right(3000)));

        session->focusWindow();
        const int before = transcriptionsStarted();
        QVERIFY2(dictate(1), kNoAudio);
        QTRY_VERIFY2_WITH_TIMEOUT(transcriptionsStarted() > before, qPrintable(appLog().right(3000)),
                                  kTranscribeTimeoutMs);
        QCOMPARE(session->recogniser().count(), 1);
    }

    // A quit while a long utterance is transcribed stops the engine at once: the application
    // ends with status 0 before the transcription could have, and no engine host is left.
    // A host stopped by a signal never sees its input close: the quit ends it all the same.
    void quitDuringALongTranscription_data()
    {
        QTest::addColumn<bool>("hostStopped");
        QTest::newRow("host computing") << false;
        QTest::newRow("host stopped") << true;
    }
    void quitDuringALongTranscription()
    {
        QFETCH(bool, hostStopped);
        if (!engineBuiltIn())
            QSKIP("built without the on-device engine (ORLUNE_WITH_WHISPER_CPP off)");
        placeModel(GgmlTestModel::small());
        session->startApp();
        session->focusWindow();
        QVERIFY2(dictate(3), kNoAudio);
        QTRY_VERIFY2_WITH_TIMEOUT(transcriptionsStarted() == 1, qPrintable(appLog().right(3000)), kTranscribeTimeoutMs);
        const QList<qint64> hosts = engineHosts();
        QVERIFY2(!hosts.isEmpty(), "no engine host runs");
        if (hostStopped) {
            const qint64 host = computingHost();
            QVERIFY2(host != 0, qPrintable(appLog().right(3000)));
            QCOMPARE(::kill(pid_t(host), SIGSTOP), 0);
        }
        quitLeavingNoHost(hosts);
        QVERIFY2(!appLog().contains("[Whisper] ✅ Result:"), "the transcription ended before the quit");
        QCOMPARE(session->window().toPlainText(), QString());
    }

    // Two dictations waiting for the engine, one transcribed and one waiting its turn: the quit
    // still ends both at once, with status 0, and no host is left.
    void quitWithTwoTranscriptionsWaiting()
    {
        if (!engineBuiltIn())
            QSKIP("built without the on-device engine (ORLUNE_WITH_WHISPER_CPP off)");
        placeModel(GgmlTestModel::small());
        session->startApp();
        session->focusWindow();
        QVERIFY2(dictate(3), kNoAudio);
        QTRY_VERIFY2_WITH_TIMEOUT(transcriptionsStarted() == 1, qPrintable(appLog().right(3000)), kTranscribeTimeoutMs);
        QVERIFY2(dictate(3), kNoAudio);
        QTRY_VERIFY2_WITH_TIMEOUT(transcriptionsStarted() == 2, qPrintable(appLog().right(3000)), kTranscribeTimeoutMs);
        const QList<qint64> hosts = engineHosts();
        QVERIFY2(!hosts.isEmpty(), "no engine host runs");
        quitLeavingNoHost(hosts);
        QVERIFY2(!appLog().contains("[Whisper] ✅ Result:"), "a transcription ended before the quit");
    }

    // A quit while the model loads, the host stopped or not, ends with status 0 and no host left.
    void quitWhileTheModelLoads_data()
    {
        QTest::addColumn<bool>("hostStopped");
        QTest::newRow("host loading") << false;
        QTest::newRow("host stopped") << true;
    }
    void quitWhileTheModelLoads()
    {
        QFETCH(bool, hostStopped);
        if (!engineBuiltIn())
            QSKIP("built without the on-device engine (ORLUNE_WITH_WHISPER_CPP off)");
        placeModel(GgmlTestModel::small());
        session->startApp();
        QTRY_VERIFY2_WITH_TIMEOUT(appLog().contains("[Whisper] Loading model"), qPrintable(appLog().right(3000)),
                                  kTranscribeTimeoutMs);
        QList<qint64> hosts;
        QTRY_VERIFY_WITH_TIMEOUT(!(hosts = engineHosts()).isEmpty(), kTranscribeTimeoutMs);
        if (hostStopped)
            QCOMPARE(::kill(pid_t(hosts.first()), SIGSTOP), 0);
        quitLeavingNoHost(hosts);
        QVERIFY2(!appLog().contains("[Whisper] ✅ Model loaded"), "the model loaded before the quit");
    }

    // A host stopped by a signal during a transcription (a debugger, a frozen cgroup) does no
    // more work: at the engine's bound the dictation ends on a card that says the transcription
    // failed, the next dictation is typed by a new host, and the quit leaves no host behind.
    void hostStoppedDuringATranscription()
    {
        if (!engineBuiltIn())
            QSKIP("built without the on-device engine (ORLUNE_WITH_WHISPER_CPP off)");
        placeModel(GgmlTestModel::tiny());
        session->startApp();
        session->focusWindow();
        QVERIFY2(dictate(3), kNoAudio);
        QTRY_VERIFY2_WITH_TIMEOUT(transcriptionsStarted() == 1, qPrintable(appLog().right(3000)), kTranscribeTimeoutMs);
        const qint64 stopped = computingHost();
        QVERIFY2(stopped != 0, qPrintable(appLog().right(3000)));
        QVERIFY2(!appLog().contains("[Whisper] ✅ Result:"), "the transcription ended before the host was stopped");
        QCOMPARE(::kill(pid_t(stopped), SIGSTOP), 0);

        const QString why = L::format(L::FloatingCard::speechTranscriptionFailed(),
                                      QStringLiteral("the on-device engine made no progress for %1 s")
                                          .arg(HostedOnDeviceEngine::kStallMs / 1000));
        QTRY_VERIFY2_WITH_TIMEOUT(appLog().contains("[Whisper] ❌ Transcription error"),
                                  qPrintable(appLog().right(3000)), kStallSeenMs);
        QVERIFY2(waitFor(why), qPrintable(E2eSession::namesShown() + "\n" + appLog().right(3000)));
        QVERIFY(!isHost(stopped));
        QCOMPARE(session->window().toPlainText(), QString());

        QVERIFY2(dictate(1), kNoAudio);
        QTRY_VERIFY2_WITH_TIMEOUT(!session->window().toPlainText().isEmpty(), qPrintable(appLog().right(3000)),
                                  2 * kTranscribeTimeoutMs);
        QCOMPARE(session->window().toPlainText(), engineText().trimmed());
        const QList<qint64> hosts = engineHosts();
        QCOMPARE(hosts.size(), 1);
        QVERIFY(hosts.first() != stopped);
        quitLeavingNoHost(hosts);
    }

    // A host slowed to a crawl (stopped for most of each moment, as on a machine far too busy for
    // the model) keeps working: its text is typed once it comes, past the engine's stall bound and
    // the dictation's own bound on silence alike.
    void slowedHostStillTypes()
    {
        if (!engineBuiltIn())
            QSKIP("built without the on-device engine (ORLUNE_WITH_WHISPER_CPP off)");
        placeModel(GgmlTestModel::minimal());
        session->startApp();
        session->focusWindow();
        // A first dictation starts the host and loads the model.
        QVERIFY2(dictate(1), kNoAudio);
        QTRY_VERIFY2_WITH_TIMEOUT(!session->window().toPlainText().isEmpty(), qPrintable(appLog().right(3000)),
                                  kTranscribeTimeoutMs);
        const QString first = session->window().toPlainText();
        const QList<qint64> hosts = engineHosts();
        QCOMPARE(hosts.size(), 1);
        const pid_t host = pid_t(hosts.first());

        // Stopped for two thirds of the stall bound, then run until it has done a little work,
        // over and over: the same slowing on a quiet machine and a loaded one.
        bool running = false;
        long from = 0;
        QElapsedTimer phase;
        QTimer slower;
        connect(&slower, &QTimer::timeout, this, [&] {
            if (!running && phase.elapsed() >= kSlowStoppedMs) {
                running = true;
                from = ProcessTree::cpuTicks(host);
                ::kill(host, SIGCONT);
            } else if (running && ProcessTree::cpuTicks(host) >= from + kSlowWorkTicks) {
                running = false;
                ::kill(host, SIGSTOP);
                phase.start();
            }
        });
        ::kill(host, SIGSTOP);
        phase.start();
        slower.start(kSlowPollMs);
        QElapsedTimer clock;
        clock.start();
        QVERIFY2(dictate(3), kNoAudio);
        const int typedBy = 20 * kTranscribeTimeoutMs;
        const bool typed = QTest::qWaitFor([&] { return session->window().toPlainText() != first; }, typedBy);
        slower.stop();
        ::kill(host, SIGCONT);
        QVERIFY2(typed, qPrintable(appLog().right(3000)));
        const qint64 took = clock.elapsed();
        qInfo("typed %lld ms after the release", took);
        QVERIFY2(took > WhisperSpeechService::kFinalTimeoutMs,
                 qPrintable(QStringLiteral("typed after %1 ms: not slowed past the bounds").arg(took)));
        QCOMPARE(session->window().toPlainText(), first + engineText().trimmed());
        QVERIFY(!appLog().contains("[VIC] ⚠️ No final text"));
        QCOMPARE(engineHosts(), hosts);
        quitLeavingNoHost(hosts);
    }

    // The engine switched to the cloud on the page ends the on-device host, one stopped by a
    // signal too.
    void switchToTheCloudEndsAStoppedHost()
    {
        if (!engineBuiltIn())
            QSKIP("built without the on-device engine (ORLUNE_WITH_WHISPER_CPP off)");
        placeModel(GgmlTestModel::minimal());
        session->startApp();
        openPreferences();
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(waitFor(L::Whisper::whisperModelReady(), kLoadSeconds), qPrintable(appLog().right(3000)));
        const QList<qint64> hosts = engineHosts();
        QCOMPARE(hosts.size(), 1);
        QCOMPARE(::kill(pid_t(hosts.first()), SIGSTOP), 0);
        QVERIFY2(drive({"press", L::Whisper::whisperLocalToggleLabel(), "check box"}),
                 qPrintable(E2eSession::namesShown()));
        QTRY_VERIFY2_WITH_TIMEOUT(!isHost(hosts.first()), qPrintable(appLog().right(3000)), kTranscribeTimeoutMs);
        QVERIFY(engineHosts().isEmpty());
        quitLeavingNoHost(hosts);
    }

    // A host killed while idle (the out-of-memory killer picks the largest process, the host
    // with its model) costs no dictation: the next one is typed by a new host.
    void idleHostKilledCostsNoDictation()
    {
        if (!engineBuiltIn())
            QSKIP("built without the on-device engine (ORLUNE_WITH_WHISPER_CPP off)");
        placeModel(GgmlTestModel::minimal());
        session->startApp();
        session->focusWindow();
        QVERIFY2(dictate(1), kNoAudio);
        QTRY_VERIFY2_WITH_TIMEOUT(!session->window().toPlainText().isEmpty(), qPrintable(appLog().right(3000)),
                                  kTranscribeTimeoutMs);
        const QString first = session->window().toPlainText();
        const QList<qint64> hosts = engineHosts();
        QCOMPARE(hosts.size(), 1);
        QCOMPARE(::kill(pid_t(hosts.first()), SIGKILL), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!isHost(hosts.first()), kTranscribeTimeoutMs);

        QVERIFY2(dictate(1), kNoAudio);
        QTRY_VERIFY2_WITH_TIMEOUT(session->window().toPlainText() != first, qPrintable(appLog().right(3000)),
                                  kTranscribeTimeoutMs);
        QCOMPARE(session->window().toPlainText(), first + engineText().trimmed());
        QVERIFY2(!appLog().contains("[VIC] ❌ Recognition failed"), qPrintable(appLog().right(3000)));
        QTRY_COMPARE_WITH_TIMEOUT(session->recordCount(), 2, 10000);
        const QList<qint64> now = engineHosts();
        QCOMPARE(now.size(), 1);
        QVERIFY(now.first() != hosts.first());
        quitLeavingNoHost(now);
    }

    // The engine switched off on the page while an utterance is transcribed: the words are still
    // typed and kept (the recogniser is swapped only between dictations).
    void settingsChangeWhileTranscribing()
    {
        if (!engineBuiltIn())
            QSKIP("built without the on-device engine (ORLUNE_WITH_WHISPER_CPP off)");
        placeModel(GgmlTestModel::small());
        session->startApp();
        openPreferences();
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(waitFor(L::Whisper::whisperModelReady(), kLoadSeconds), qPrintable(appLog().right(3000)));
        session->focusWindow();
        const int before = transcriptionsStarted();
        QVERIFY2(dictate(3), kNoAudio);
        QTRY_VERIFY2_WITH_TIMEOUT(transcriptionsStarted() > before, qPrintable(appLog().right(3000)),
                                  kTranscribeTimeoutMs);
        QVERIFY2(drive({"press", L::Whisper::whisperLocalToggleLabel(), "check box"}),
                 qPrintable(E2eSession::namesShown()));
        QVERIFY2(!appLog().contains("[Whisper] ✅ Result:"), "the transcription ended before the change");
        QTRY_VERIFY2_WITH_TIMEOUT(!session->window().toPlainText().isEmpty(), qPrintable(appLog().right(3000)),
                                  kTranscribeTimeoutMs);
        const QString typed = session->window().toPlainText();
        QCOMPARE(typed, engineText().trimmed());
        QTRY_COMPARE_WITH_TIMEOUT(session->recordCount(), 1, 10000);
    }
};

QTEST_MAIN(TestE2EOnDevice)
#include "tst_e2e_ondevice.moc"
