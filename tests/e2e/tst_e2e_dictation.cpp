// The application's main job, end to end: the real `orlune` binary under the private desktop
// session, signed in and past onboarding, with a fake product server and a fake streaming
// recogniser on 127.0.0.1. The test holds the default hotkey (left Alt) through XTest while
// espeak-ng speech flows through the PulseAudio pipe source, releases it, and checks what
// reached the servers, the focused text window, the record store, the clipboard and, for a
// memo, the note service.
//
// Three to four minutes on a quiet machine, longer on a loaded one: nearly forty rows, each of
// which starts the application and most of which hold a dictation over three seconds of speech;
// one waits out the application's own 30 s deadline for a polished text twice.
#include "AppProcess.h"
#include "E2eTestCase.h"
#include "GtkTextWindow.h"

#include "core/ApplicationQuit.h"

#include "memosync/SyncConfigStore.h"
#include "platform/FolderBookmarks.h"
#include "platform/KeyCodes.h"
#include "settings/AppSettings.h"
#include "settings/LocalizationManager.h"
#include "strings/L.h"

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <optional>

#include <signal.h>

namespace {
constexpr int kResultTimeoutMs = E2eSession::kResultTimeoutMs;
const QString& kMemoText = E2eSession::kMemoText;

// The server's auto-repeat made quick for every keyboard, so that a held key repeats many times
// within a short hold; put back when it goes.
struct QuickRepeat {
    static constexpr unsigned kDelayMs = 50, kIntervalMs = 20;
    Display* d = XOpenDisplay(nullptr);
    unsigned delay = 0, interval = 0;
    QuickRepeat()
    {
        if (!d)
            return;
        XkbGetAutoRepeatRate(d, XkbUseCoreKbd, &delay, &interval);
        XkbSetAutoRepeatRate(d, XkbUseCoreKbd, kDelayMs, kIntervalMs);
        XSync(d, False);
    }
    ~QuickRepeat()
    {
        if (!d)
            return;
        XkbSetAutoRepeatRate(d, XkbUseCoreKbd, delay, interval);
        XCloseDisplay(d);
    }
};
// The X server's clock, which drives its auto-repeat: the time of a property change on a window
// of the test's own.
// Whether another client holds the keyboard now; its own grab, when it gets one, is let go at once.
struct KeyboardProbe {
    Display* d = XOpenDisplay(nullptr);
    ~KeyboardProbe()
    {
        if (d)
            XCloseDisplay(d);
    }
    bool heldByAnother()
    {
        const int status = XGrabKeyboard(d, DefaultRootWindow(d), False, GrabModeAsync, GrabModeAsync, CurrentTime);
        if (status == GrabSuccess)
            XUngrabKeyboard(d, CurrentTime);
        XSync(d, False);
        return status == AlreadyGrabbed;
    }
};

struct ServerClock {
    Display* d = XOpenDisplay(nullptr);
    Window w = d ? XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0) : 0;
    ServerClock()
    {
        if (d)
            XSelectInput(d, w, PropertyChangeMask);
    }
    ~ServerClock()
    {
        if (!d)
            return;
        XDestroyWindow(d, w);
        XCloseDisplay(d);
    }
    quint64 nowMs()
    {
        XChangeProperty(d, w, XInternAtom(d, "ORLUNE_E2E_CLOCK", False), XA_STRING, 8, PropModeReplace, nullptr, 0);
        XEvent e;
        XWindowEvent(d, w, PropertyChangeMask, &e);
        return e.xproperty.time;
    }
};
// A PulseAudio server of the test's own, at one socket across restarts, whose default input is a
// pipe source made at each start.
class SoundServer {
public:
    ~SoundServer() { stop(); }
    QString address() const { return "unix:" + m_dir.path() + "/native"; }
    QString fifo() const { return m_fifo; }
    QString log() const { return m_log; }
    pid_t pid() const { return pid_t(m_daemon.processId()); }

    bool start(const QString& source)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Its pid file and runtime files apart from the session's own server.
        env.insert("XDG_RUNTIME_DIR", m_dir.path());
        env.insert("PULSE_RUNTIME_PATH", m_dir.path() + "/runtime");
        // The session's own server holds the bus name.
        env.remove("DBUS_SESSION_BUS_ADDRESS");
        m_daemon.setProcessEnvironment(env);
        m_daemon.setProcessChannelMode(QProcess::MergedChannels);
        m_daemon.start("pulseaudio",
                       {"-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit", "--use-pid-file=no",
                        "--load=module-native-protocol-unix socket=" + m_dir.path() + "/native auth-anonymous=1",
                        "--load=module-null-sink"});
        if (!m_daemon.waitForStarted(10000))
            return false;
        QElapsedTimer clock;
        clock.start();
        while (!E2eSession::run("pactl", {"-s", address(), "info"}, 2000)) {
            if (clock.elapsed() > 20000 || m_daemon.state() != QProcess::Running) {
                m_log = QString::fromUtf8(m_daemon.readAll());
                return false;
            }
            QTest::qWait(50);
        }
        return addSource(source);
    }

    // Another input, made the default (as a headset plugged in is).
    bool addSource(const QString& source)
    {
        m_fifo = m_dir.path() + "/" + source + ".fifo";
        return E2eSession::run("pactl", {"-s", address(), "load-module", "module-pipe-source", "source_name=" + source,
                                         "file=" + m_fifo, "format=s16le", "rate=48000", "channels=1"}) &&
               E2eSession::run("pactl", {"-s", address(), "set-default-source", source});
    }

    // As a crash or an update ends it: at once, its clients cut off.
    void stop()
    {
        if (m_daemon.state() == QProcess::NotRunning)
            return;
        m_daemon.kill();
        m_daemon.waitForFinished(10000);
    }

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_fifo;
    QString m_log;
};
}  // namespace

class TestE2EDictation : public E2eTestCase {
    Q_OBJECT

    TestEnv* env = nullptr;
    FakeHttpServer* product = nullptr;
    FakeDoubaoServer* recogniser = nullptr;
    QTextEdit* window = nullptr;

    QByteArray appLog() const { return session->appLog(); }
    // The application's process id, as xdotool takes it.
    QString appPid() const { return QString::number(session->app()->processId()); }
    void startApp() { session->startApp(); }

    // As a user would, press once the application has taken in the window's focus: on a loaded
    // machine that can come after the window is active.
    void activateSeenByTheApp(GtkTextWindow& peer)
    {
        peer.activate();
        if (QTest::currentTestFailed())
            return;
        const QString focused = QStringLiteral("(pid %1) has the focus").arg(peer.processId());
        QTRY_VERIFY2_WITH_TIMEOUT(session->appLog().contains(focused.toUtf8()),
                                  session->appLog().right(3000).constData(), 10000);
    }
    void focusWindow() { session->focusWindow(); }
    void dictate() { session->dictate(); }
    void openDashboard() { session->openDashboard(); }
    void dictateMemo() { session->dictateMemo(); }
    static bool drive(const QStringList& args) { return E2eSession::drive(args); }
    static QString namesShown() { return E2eSession::namesShown(); }
    static FakeResponse reply(const QString& text) { return E2eSession::reply(text); }
    int recordCount() { return session->recordCount(); }
    // "Enable AI Polish" switched on (it is off by default).
    void polishOn() { env->defaults().set("enableAIPolish", true); }
    static constexpr const char* kSpoken = "this is a test of the dictation pipeline from start to end";
    QVariantMap lastRecord() { return session->lastRecord(); }

    void prepare(E2eSession& s) override
    {
        env = &s.env();
        product = &s.product();
        recogniser = &s.recogniser();
        window = &s.window();
    }

private Q_SLOTS:
    void polishedTextIsTypedRecordedAndReported()
    {
        polishOn();
        session->recognisedText = QStringLiteral("this is a test of the dictation pipeline from start to end");
        const QString polished = QStringLiteral("This is a test of the dictation pipeline, from start to end.");
        product->on("POST", "/api/v1/llm/chat", reply(polished));
        startApp();
        focusWindow();
        dictate();

        QTRY_COMPARE_WITH_TIMEOUT(window->toPlainText(), polished, kResultTimeoutMs);

        // The recogniser got the session's credentials and real audio.
        const FakeDoubaoServer::Connection& c = recogniser->at(recogniser->count() - 1);
        QVERIFY(E2eSession::audioSeconds(c) >= 2.0);
        QCOMPARE(recogniser->headerExact(recogniser->count() - 1, "X-Api-Access-Key"), QByteArray("e2e-asr-token"));

        // The chat request carried the recognised text with the session token.
        QCOMPARE(product->countTo("/api/v1/llm/chat"), 1);
        const RecordedRequest chat = product->requestsTo("/api/v1/llm/chat").first();
        QCOMPARE(chat.json().value("message").toString(), session->recognisedText);
        QCOMPARE(chat.json().value("mode").toString(), QStringLiteral("polish"));
        QCOMPARE(chat.header("Authorization"), QByteArray("Bearer e2e-session-token"));

        // The usage report follows, and the record is in the store.
        QTRY_COMPARE_WITH_TIMEOUT(product->countTo("/api/v1/usage/report"), 1, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(recordCount() == 1, 10000);
        const QVariantMap rec = lastRecord();
        QCOMPARE(rec.value("content").toString(), polished);
        QCOMPARE(rec.value("originalContent").toString(), session->recognisedText);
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
        polishOn();
        env->localization().setCurrentLanguage(AppLanguage::english);
        session->recognisedText = QStringLiteral("this is a test of the dictation pipeline from start to end");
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
        shown = drive({"wait", L::format(L::Library::recordCountOne(), 1)}) && drive({"wait", polished});
        QVERIFY2(shown, shown ? "" : qPrintable(namesShown()));
    }

    void shortTextIsTypedAsSpoken()
    {
        polishOn();
        session->recognisedText = QStringLiteral("short words");
        product->on("POST", "/api/v1/llm/chat", reply(QStringLiteral("should not be used")));
        startApp();
        focusWindow();
        dictate();
        QTRY_COMPARE_WITH_TIMEOUT(window->toPlainText(), session->recognisedText, kResultTimeoutMs);
        QCOMPARE(product->countTo("/api/v1/llm/chat"), 0);
        QTRY_VERIFY_WITH_TIMEOUT(recordCount() == 1, 10000);
    }

    // A new input becomes the default while the sound server runs; then the server goes away and
    // comes back with another default input, three times in a row: at once (a dictation while Qt
    // Multimedia has not reconnected yet), after Qt's own try to reconnect found no server (it
    // does not try again), and at once again. Every dictation records from the default input of
    // the moment and types its text.
    void microphoneRecordsAfterTheSoundServerRestarts()
    {
        SoundServer pulse;
        QVERIFY2(pulse.start("mic-0"), qPrintable(pulse.log()));
        const QByteArray sessionFifo = qgetenv("ORLUNE_MIC_FIFO");
        auto restoreFifo = qScopeGuard([&] { qputenv("ORLUNE_MIC_FIFO", sessionFifo); });
        qputenv("ORLUNE_MIC_FIFO", QFile::encodeName(pulse.fifo()));
        session->appEnv.insert("PULSE_SERVER", pulse.address());
        polishOn();
        session->recognisedText = QStringLiteral("short words");
        startApp();
        focusWindow();
        dictate();
        QTRY_COMPARE_WITH_TIMEOUT(window->toPlainText(), session->recognisedText, kResultTimeoutMs);

        // A new default input while the server runs on: Qt lists it, but as its default keeps
        // the first input of its list.
        QVERIFY(pulse.addSource("headset"));
        qputenv("ORLUNE_MIC_FIFO", QFile::encodeName(pulse.fifo()));
        window->clear();
        focusWindow();
        dictate();
        QVERIFY2(!QTest::currentTestFailed(), "new default input");
        QTRY_COMPARE_WITH_TIMEOUT(window->toPlainText(), session->recognisedText, kResultTimeoutMs);
        QVERIFY2(appLog().contains("[Audio] ✅ capturing from Unix FIFO source " + pulse.fifo().toUtf8()),
                 appLog().right(3000).constData());

        const QStringList gaps{"none", "past Qt's reconnect", "none"};
        for (int i = 1; i <= gaps.size(); ++i) {
            const QString gap = gaps.at(i - 1);
            const qsizetype qtGaveUp = appLog().count("pa_context_connect() failed");
            pulse.stop();
            if (gap != "none") {
                // Qt tries once, three seconds after the server went away, and then no more.
                QTRY_VERIFY2_WITH_TIMEOUT(appLog().count("pa_context_connect() failed") > qtGaveUp,
                                          appLog().right(3000).constData(), 15000);
            }
            QVERIFY2(pulse.start(QStringLiteral("mic-%1").arg(i)), qPrintable(pulse.log()));
            qputenv("ORLUNE_MIC_FIFO", QFile::encodeName(pulse.fifo()));
            window->clear();
            focusWindow();
            dictate();
            QVERIFY2(!QTest::currentTestFailed(), qPrintable("restart " + QString::number(i) + ", gap " + gap));
            QTRY_COMPARE_WITH_TIMEOUT(window->toPlainText(), session->recognisedText, kResultTimeoutMs);
        }
        const QString lastRestarted = pulse.fifo();
        QTRY_VERIFY_WITH_TIMEOUT(recordCount() == 5, 10000);
        QVERIFY(!appLog().contains("[Audio] ❌"));
        // Qt's own input was lost at least once (past its reconnect it stays so); the sound
        // server's default input took its place.
        QVERIFY2(appLog().contains("; asking the sound server for its input again"), appLog().right(3000).constData());
        QVERIFY(appLog().contains("[Audio] ✅ capturing from Unix FIFO source " + QFile::encodeName(lastRestarted)));
    }

    // The sound server stops answering (stopped, as a hung or suspended one looks): a hold says
    // the microphone did not start, the application still answers the tray and opens the
    // dashboard, and SIGTERM ends it with status 0 while the server is still stopped.
    void stalledSoundServerLeavesTheAppAnswering()
    {
        SoundServer pulse;
        QVERIFY2(pulse.start("mic-0"), qPrintable(pulse.log()));
        const QByteArray sessionFifo = qgetenv("ORLUNE_MIC_FIFO");
        auto restoreFifo = qScopeGuard([&] { qputenv("ORLUNE_MIC_FIFO", sessionFifo); });
        qputenv("ORLUNE_MIC_FIFO", QFile::encodeName(pulse.fifo()));
        session->appEnv.insert("PULSE_SERVER", pulse.address());
        env->localization().setCurrentLanguage(AppLanguage::english);
        startApp();
        QCOMPARE(::kill(pulse.pid(), SIGSTOP), 0);
        auto resume = qScopeGuard([&] { ::kill(pulse.pid(), SIGCONT); });
        focusWindow();
        QVERIFY(E2eSession::run("xdotool", {"keydown", "Alt_L"}));
        const bool shown = E2eSession::waitShown(L::FloatingCard::speechMicrophone());
        QVERIFY(E2eSession::run("xdotool", {"keyup", "Alt_L"}));
        QVERIFY2(shown, qPrintable(namesShown()));
        QVERIFY2(appLog().contains("the sound server did not open the input within"), appLog().right(3000).constData());
        openDashboard();
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(drive({"wait", L::Nav::overview(), "push button"}), qPrintable(namesShown()));
        session->app()->verifyQuit(ApplicationQuit::kBoundMs + AppProcess::kKillTimeoutMs);
        QCOMPARE(window->toPlainText(), QString());
    }

    void failingChatTypesTheSpokenText()
    {
        polishOn();
        session->recognisedText = QStringLiteral("this is a test of the dictation pipeline from start to end");
        product->on("POST", "/api/v1/llm/chat",
                    FakeResponse::json(QJsonObject{{"error", QJsonObject{{"code", "x"}, {"message", "down"}}}}, 500));
        startApp();
        focusWindow();
        dictate();
        QTRY_COMPARE_WITH_TIMEOUT(window->toPlainText(), session->recognisedText, kResultTimeoutMs);
        // One immediate re-send on 500, then the spoken text, without record or report.
        QCOMPARE(product->countTo("/api/v1/llm/chat"), 2);
        QTest::qWait(1500);
        QCOMPARE(product->countTo("/api/v1/usage/report"), 0);
        QCOMPARE(recordCount(), 0);
    }

    // Off (the default): no polish request; the recognised text is typed, after the punctuation
    // mode, and recorded.
    void polishOffTypesTheRecognisedText()
    {
        env->defaults().set("punctuationMode", QStringLiteral("spaces"));
        session->recognisedText = QStringLiteral("this is a test, of the dictation pipeline from start to end.");
        product->on("POST", "/api/v1/llm/chat", reply(QStringLiteral("should not be used")));
        startApp();
        // Logged at the end of the start, a moment after the hotkey's line startApp() waits for.
        QTRY_VERIFY2_WITH_TIMEOUT(appLog().contains("[App] AI Polish: OFF"), appLog().right(3000).constData(), 10000);
        focusWindow();
        dictate();
        QTRY_COMPARE_WITH_TIMEOUT(window->toPlainText(), QString::fromLatin1(kSpoken), kResultTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(recordCount() == 1, 10000);
        QCOMPARE(lastRecord().value("content").toString(), session->recognisedText);
        QCOMPARE(product->countTo("/api/v1/llm/chat"), 0);
    }

    // The session-expired alert takes the focus: it opens only once the spoken text has been
    // pasted into the window the user dictated into.
    void expiredSessionPastesFirstThenAlerts()
    {
        polishOn();
        env->localization().setCurrentLanguage(AppLanguage::english);
        session->recognisedText = QString::fromLatin1(kSpoken);
        product->on(
            "POST", "/api/v1/llm/chat",
            FakeResponse::json(QJsonObject{{"error", QJsonObject{{"code", "x"}, {"message", "expired"}}}}, 401));
        startApp();
        focusWindow();
        dictate();
        QTRY_COMPARE_WITH_TIMEOUT(window->toPlainText(), session->recognisedText, kResultTimeoutMs);
        const bool alert = E2eSession::waitShown(L::Auth::sessionExpiredTitle());
        QVERIFY2(alert, alert ? "" : qPrintable(namesShown()));
        QCOMPARE(window->toPlainText(), session->recognisedText);
        QCOMPARE(product->countTo("/api/v1/llm/chat"), 1);
        // The alert runs a loop of its own: a quit ends that one too, and then the process.
        session->app()->verifyQuit(ApplicationQuit::kBoundMs + AppProcess::kKillTimeoutMs);
        QVERIFY(appLog().contains("[App] Terminated"));
    }

    // A polish reply that trickles in (a byte every 7 s, never silent for the idle time-out)
    // ends at the request's deadline; the user has moved to another window meanwhile, so the
    // spoken text is not typed there but kept on a card with Copy.
    void tricklingReplyEndsAndIsNotTypedIntoAnotherWindow()
    {
        polishOn();
        env->localization().setCurrentLanguage(AppLanguage::english);
        session->recognisedText = QString::fromLatin1(kSpoken);
        FakeResponse slow = reply(QStringLiteral("This polished text comes far too late."));
        slow.trickleMs = 7000;
        slow.trickleBytes = 1;
        product->on("POST", "/api/v1/llm/chat", slow);
        QTextEdit other;
        other.setWindowTitle(QStringLiteral("Orlune E2E Other"));
        other.resize(400, 150);
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));
        startApp();
        focusWindow();
        dictate();
        QTRY_COMPARE_WITH_TIMEOUT(product->countTo("/api/v1/llm/chat"), 1, kResultTimeoutMs);
        QVERIFY(
            E2eSession::run("xdotool", {"search", "--all", "--pid", QString::number(QCoreApplication::applicationPid()),
                                        "--name", other.windowTitle(), "windowactivate", "--sync"}));
        QTRY_VERIFY_WITH_TIMEOUT(other.isActiveWindow(), 5000);
        // Deadline: twice the 30 s time-out, then the card.
        QTRY_VERIFY2_WITH_TIMEOUT(appLog().contains("not in front any more"), appLog().right(3000).constData(), 90000);
        bool shown =
            E2eSession::waitShown(L::FloatingCard::notTyped()) && E2eSession::waitShown(session->recognisedText);
        QVERIFY2(shown, shown ? "" : qPrintable(namesShown()));
        QCOMPARE(other.toPlainText(), QString());
        QCOMPARE(window->toPlainText(), QString());
        QVERIFY(appLog().contains("[Polish] Error:"));
    }

    // The first dictation's reply is late (a polish request that runs into its 30 s time-out,
    // or a skill's tool call that comes after the next dictation's); meanwhile the user has
    // dictated into a second window, whose reply came at once. The second window holds only its
    // own text; the first one's goes on a card. Both dictations say the same words.
    void lateReplyIsNotTypedIntoTheNextWindow_data()
    {
        QTest::addColumn<bool>("skill");
        QTest::newRow("polish request times out") << false;
        QTest::newRow("skill's tool call comes late") << true;
    }
    void lateReplyIsNotTypedIntoTheNextWindow()
    {
        QFETCH(bool, skill);
        env->localization().setCurrentLanguage(AppLanguage::english);
        session->recognisedText = QString::fromLatin1(kSpoken);
        const QString second = QStringLiteral("The second window's own text.");
        QString late = session->recognisedText;  // what the first dictation ends with
        QString path = QStringLiteral("/api/v1/llm/chat");
        if (skill) {
            // Super, tapped during the hold, picks the translate skill.
            env->defaults().set("translateModifier", QVariant::fromValue<qlonglong>(0x100000));
            late = QStringLiteral("The first window's late translation.");
            const auto call = [](const QString& text) {
                return reply(QString::fromUtf8(QJsonDocument(QJsonObject{{"tool", "provide_text"}, {"content", text}})
                                                   .toJson(QJsonDocument::Compact)));
            };
            FakeResponse slow = call(late);
            slow.delayMs = 12000;
            path = QStringLiteral("/api/v1/skill/execute");
            product->onSequence("POST", path, {slow, call(second)});
        } else {
            polishOn();
            FakeResponse held;
            held.noAnswer = true;
            product->onSequence("POST", path, {held, reply(second)});
        }
        QTextEdit other;
        other.setWindowTitle(QStringLiteral("Orlune E2E Second"));
        other.resize(400, 150);
        other.move(0, 300);
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));
        startApp();
        focusWindow();
        const auto pickSkill = [skill] {
            if (skill)
                QVERIFY(E2eSession::run("xdotool", {"key", "Super_L"}));
        };
        session->dictate(pickSkill);
        QTRY_COMPARE_WITH_TIMEOUT(product->countTo(path), 1, kResultTimeoutMs);
        QVERIFY(
            E2eSession::run("xdotool", {"search", "--all", "--pid", QString::number(QCoreApplication::applicationPid()),
                                        "--name", other.windowTitle(), "windowactivate", "--sync"}));
        QTRY_VERIFY_WITH_TIMEOUT(other.isActiveWindow(), 5000);
        session->dictate(pickSkill);
        QTRY_COMPARE_WITH_TIMEOUT(other.toPlainText(), second, kResultTimeoutMs);
        // The first reply's end (the time-out: 30 s), then its text's way: typed, or kept.
        QTRY_VERIFY2_WITH_TIMEOUT(
            appLog().count("[Insert] Paste done") >= 2 || appLog().contains("not in front any more"),
            appLog().right(3000).constData(), 60000);
        const bool shown = E2eSession::waitShown(L::FloatingCard::notTyped()) && E2eSession::waitShown(late);
        QVERIFY2(shown, shown ? "" : qPrintable(namesShown()));
        if (const QString shots = qEnvironmentVariable("ORLUNE_SHOT_DIR"); !shots.isEmpty())
            QVERIFY(E2eSession::run(
                "import",
                {"-window", "root", shots + (skill ? "/late-skill-reply-card.png" : "/late-polish-reply-card.png")}));
        QCOMPARE(other.toPlainText(), second);
        QCOMPARE(window->toPlainText(), QString());
        QCOMPARE(appLog().count("[Insert] Paste done"), 1);
    }

    // Quit (SIGTERM, the menu's Quit path) with a card on screen that stays until closed: the
    // application ends by itself with status 0.
    void quitWithACardOpen_data()
    {
        QTest::addColumn<QString>("card");
        QTest::newRow("Dictation failed") << "failed";
        QTest::newRow("Not typed") << "notTyped";
    }
    void quitWithACardOpen()
    {
        QFETCH(QString, card);
        env->localization().setCurrentLanguage(AppLanguage::english);
        QTextEdit other;
        other.setWindowTitle(QStringLiteral("Orlune E2E Other"));
        other.resize(400, 150);
        other.move(0, 300);
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));
        if (card == "failed") {
            recogniser->refuseHandshakes(true);
        } else {
            polishOn();
            session->recognisedText = QString::fromLatin1(kSpoken);
            FakeResponse late = reply(QStringLiteral("This reply comes once the user has moved on."));
            late.delayMs = 4000;
            product->on("POST", "/api/v1/llm/chat", late);
        }
        startApp();
        focusWindow();
        if (card == "failed") {
            session->holdAndSpeak(0);
            QVERIFY(E2eSession::run("xdotool", {"keyup", "Alt_L"}));
        } else {
            dictate();
            QTRY_COMPARE_WITH_TIMEOUT(product->countTo("/api/v1/llm/chat"), 1, kResultTimeoutMs);
            QVERIFY(E2eSession::run(
                "xdotool", {"search", "--all", "--pid", QString::number(QCoreApplication::applicationPid()), "--name",
                            other.windowTitle(), "windowactivate", "--sync"}));
        }
        const QString title = card == "failed" ? L::FloatingCard::dictationFailed() : L::FloatingCard::notTyped();
        const bool shown = E2eSession::waitShown(title);
        QVERIFY2(shown, shown ? "" : qPrintable(namesShown()));
        session->quitApp();
        QCOMPARE(other.toPlainText(), QString());
        QCOMPARE(window->toPlainText(), QString());
    }

    // A reply far larger than any dictation is an error: the spoken text is typed instead.
    void oversizedReplyIsNotTyped()
    {
        polishOn();
        session->recognisedText = QString::fromLatin1(kSpoken);
        product->on("POST", "/api/v1/llm/chat", reply(QString(2 * 1024 * 1024, QLatin1Char('z'))));
        startApp();
        focusWindow();
        dictate();
        QTRY_COMPARE_WITH_TIMEOUT(window->toPlainText(), session->recognisedText, kResultTimeoutMs);
        QVERIFY(appLog().contains("larger than"));
        QCOMPARE(recordCount(), 0);
    }

    // The recogniser failing: the dictation says so on a card that keeps the words heard so far
    // (or, with none, says why); nothing is typed.
    void recogniserFailureIsShown_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("closes mid-stream while the key is held") << "close";
        QTest::newRow("refuses the handshake") << "refuse";
        QTest::newRow("never sends the final result") << "nofinal";
    }
    void recogniserFailureIsShown()
    {
        QFETCH(QString, how);
        env->localization().setCurrentLanguage(AppLanguage::english);
        const QString heard = QStringLiteral("this is a test of the");
        if (how == "refuse")
            recogniser->refuseHandshakes(true);
        if (how == "nofinal")
            session->answerFinals = false;
        startApp();
        focusWindow();
        const int c = session->holdAndSpeak(how == "refuse" ? 0 : 1.0);
        if (QTest::currentTestFailed()) {
            E2eSession::run("xdotool", {"keyup", "Alt_L"});
            return;
        }
        if (how != "refuse") {
            recogniser->send(c, E2eSession::partialFrame(heard));
            QVERIFY(recogniser->sync(c));
        }
        if (how == "close")
            recogniser->closeConnection(c);
        if (how != "close")
            QVERIFY(E2eSession::run("xdotool", {"keyup", "Alt_L"}));
        bool shown = E2eSession::waitShown(L::FloatingCard::dictationFailed());
        shown = shown && E2eSession::waitShown(how == "refuse" ? L::FloatingCard::speechConnectFailed() : heard);
        if (how == "close")
            QVERIFY(E2eSession::run("xdotool", {"keyup", "Alt_L"}));
        QVERIFY2(shown, shown ? "" : qPrintable(namesShown()));
        QCOMPARE(window->toPlainText(), QString());
        QCOMPARE(recordCount(), 0);
    }

    // The key goes down again while the first utterance's final text is still owed; it comes
    // during the second hold, on the first's own connection. The first text, whole, is typed and
    // recorded as the first dictation's, and the second dictation's after it.
    void pressBeforeTheFinalTextKeepsTheFirstText()
    {
        env->localization().setCurrentLanguage(AppLanguage::english);
        const QString firstText = QStringLiteral("The whole first dictation.");
        session->recognisedText = QStringLiteral("And then the second one.");
        startApp();
        focusWindow();
        const int first = session->holdAndSpeak(1.0);
        if (QTest::currentTestFailed()) {
            E2eSession::run("xdotool", {"keyup", "Alt_L"});
            return;
        }
        session->heldFinals.insert(first);
        recogniser->send(first, E2eSession::partialFrame(QStringLiteral("the whole")));
        QVERIFY(recogniser->sync(first));
        QVERIFY(E2eSession::run("xdotool", {"keyup", "Alt_L"}));
        QTRY_VERIFY_WITH_TIMEOUT(E2eSession::sentLastAudio(recogniser->at(first)), kResultTimeoutMs);
        session->dictate([&] { recogniser->send(first, E2eSession::finalFrame(firstText)); });
        QTRY_COMPARE_WITH_TIMEOUT(window->toPlainText(), firstText + session->recognisedText, kResultTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(session->recordContents(), (QStringList{firstText, session->recognisedText}), 10000);
        QVERIFY(!appLog().contains("no final result"));
        QVERIFY(!appLog().contains("Recognition failed"));
    }

    // A rewrite skill over text selected in the window dictated into (a GTK 3 program of its own,
    // or a Qt window): the focus is read at the key press, before the hotkey takes the keyboard
    // and the window loses its focus to that grab. The skill is told the selection and its reply
    // replaces it.
    void rewriteSkillReplacesTheSelection_data()
    {
        QTest::addColumn<bool>("gtk");
        QTest::addColumn<bool>("combination");
        QTest::newRow("GTK 3 window") << true << false;
        QTest::newRow("Qt window") << false << false;
        // Its first key takes the keyboard at once, and the GTK window loses its focus to it.
        QTest::newRow("GTK 3 window, combination hotkey") << true << true;
    }
    void rewriteSkillReplacesTheSelection()
    {
        QFETCH(bool, gtk);
        QFETCH(bool, combination);
        if (combination) {
            // F9+F11 is the translate skill's combination; F9, which reaches the window, changes
            // no text.
            env->settings().setHotkeyMode(HotkeyMode::comboKey);
            const QJsonObject metadata{
                {"builtin-translate", QJsonObject{{"icon", QStringLiteral("✨")},
                                                  {"colorHex", QStringLiteral("#5AC8FA")},
                                                  {"isBuiltin", true},
                                                  {"comboHotkey", QJsonObject{{"key1", 101}, {"key2", 103}}}}}};
            QVERIFY(QDir().mkpath(env->dataHome() + "/ORLUNE"));
            QFile file(env->dataHome() + "/ORLUNE/skill_metadata.json");
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.write(QJsonDocument(metadata).toJson()) > 0);
            file.close();
            session->hotkey = {QStringLiteral("F9"), QStringLiteral("F11")};
        } else {
            // Super, tapped during the hold, picks the translate skill.
            env->defaults().set("translateModifier", QVariant::fromValue<qlonglong>(0x100000));
        }
        session->recognisedText = QStringLiteral("say this in french");
        const QString selected = QStringLiteral("good morning everyone");
        const QString rewritten = QStringLiteral("Bonjour à tous");
        product->on("POST", "/api/v1/skill/execute", reply(rewritten));
        GtkTextWindow peer(QStringLiteral("Orlune E2E GTK Target"), selected);
        if (gtk) {
            peer.start();
            if (QTest::currentTestFailed())
                return;
        }
        auto windowText = [&]() -> QString { return gtk ? peer.text() : window->toPlainText(); };
        startApp();
        if (gtk) {
            activateSeenByTheApp(peer);
            if (QTest::currentTestFailed())
                return;
            QVERIFY(E2eSession::run("xdotool", {"key", "ctrl+a"}));
        } else {
            window->setPlainText(selected);
            focusWindow();
            window->selectAll();
        }
        QCOMPARE(windowText(), selected);
        session->dictate([combination] {
            if (!combination)
                QVERIFY(E2eSession::run("xdotool", {"key", "Super_L"}));
        });
        QTRY_COMPARE_WITH_TIMEOUT(product->countTo("/api/v1/skill/execute"), 1, kResultTimeoutMs);
        const QJsonObject body = product->requestsTo("/api/v1/skill/execute").first().json();
        QCOMPARE(body.value("context").toObject().value("type").toString(), QStringLiteral("rewrite"));
        QCOMPARE(body.value("context").toObject().value("selected_text").toString(), selected);
        QTRY_COMPARE_WITH_TIMEOUT(windowText(), rewritten, kResultTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(session->recordContents(), QStringList{rewritten}, 10000);
    }

    // Read-only text selected in a window (a GTK 3 program, or a Qt window) and Control+K held
    // again and again, with the memo skill's key tapped: every hold tells the skill the selection
    // to explain, though the K's grab takes the window's focus while the focus is being read.
    void controlKReadsTheSelectionInEveryHold_data()
    {
        QTest::addColumn<bool>("gtk");
        QTest::newRow("GTK 3 window") << true;
        QTest::newRow("Qt window") << false;
    }
    void controlKReadsTheSelectionInEveryHold()
    {
        QFETCH(bool, gtk);
        constexpr int kHolds = 12;
        session->prepareMemo();
        env->defaults().set("memoModifier", QVariant::fromValue<qlonglong>(0x20000));  // left Shift
        env->settings().setHotkeyKeyCode(KeyCodes::keyK);
        env->settings().setHotkeyModifiers(ModifierFlag::control);
        session->hotkey = {QStringLiteral("Control_L"), QStringLiteral("k")};
        const QString selected = QStringLiteral("the quarterly report");
        GtkTextWindow peer(QStringLiteral("Orlune E2E GTK Target"), selected, GtkTextWindow::Field::readOnly);
        if (gtk) {
            peer.start();
            if (QTest::currentTestFailed())
                return;
        }
        auto windowText = [&]() -> QString { return gtk ? peer.text() : window->toPlainText(); };
        startApp();
        if (gtk) {
            activateSeenByTheApp(peer);
            if (QTest::currentTestFailed())
                return;
        } else {
            window->setPlainText(selected);
            window->setReadOnly(true);
            focusWindow();
            window->selectAll();
        }
        QStringList contexts;
        for (int hold = 1; hold <= kHolds && !QTest::currentTestFailed(); ++hold) {
            session->dictate([] { QVERIFY(E2eSession::run("xdotool", {"key", "Shift_L"})); });
            QTRY_VERIFY2_WITH_TIMEOUT(product->countTo("/api/v1/skill/execute") == hold,
                                      appLog().right(3000).constData(), kResultTimeoutMs);
            const QJsonObject context =
                product->requestsTo("/api/v1/skill/execute").last().json().value("context").toObject();
            contexts << context.value("type").toString() + u' ' + context.value("selected_text").toString();
            QTRY_VERIFY2_WITH_TIMEOUT(recordCount() == hold, appLog().right(3000).constData(), kResultTimeoutMs);
        }
        QCOMPARE(contexts, QStringList(kHolds, QStringLiteral("explain ") + selected));
        QCOMPARE(windowText(), selected);
    }

    // A quit while the polish request is still under way (SIGTERM, SIGHUP, the tray's Quit):
    // the words as spoken are kept in the records, and the application ends with status 0.
    void quitDuringPolishKeepsTheSpokenWords_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("SIGTERM") << "SIGTERM";
        QTest::newRow("SIGHUP") << "SIGHUP";
        QTest::newRow("the tray's Quit") << "tray";
    }
    void quitDuringPolishKeepsTheSpokenWords()
    {
        QFETCH(QString, how);
        polishOn();
        env->localization().setCurrentLanguage(AppLanguage::english);
        session->recognisedText = QString::fromLatin1(kSpoken);
        FakeResponse held;
        held.noAnswer = true;
        product->on("POST", "/api/v1/llm/chat", held);
        startApp();
        focusWindow();
        dictate();
        QTRY_COMPARE_WITH_TIMEOUT(product->countTo("/api/v1/llm/chat"), 1, kResultTimeoutMs);
        QCOMPARE(recordCount(), 0);
        if (how == "tray") {
            session->openTrayMenu();
            // Up from the top reaches the last row, Quit.
            QVERIFY(E2eSession::run("xdotool", {"key", "Up", "Return"}));
            QTRY_VERIFY_WITH_TIMEOUT(session->app()->processId() == 0, AppProcess::kExitTimeoutMs);
        }
        session->app()->verifyQuit(AppProcess::kExitTimeoutMs, how == "SIGHUP" ? SIGHUP : SIGTERM);
        QCOMPARE(session->recordContents(), QStringList{session->recognisedText});
        QCOMPARE(lastRecord().value("originalContent").toString(), session->recognisedText);
        QVERIFY(appLog().contains("the spoken words are kept in the records"));
        QCOMPARE(window->toPlainText(), QString());
    }

    // The on-device engine chosen without a downloaded model: the press says so on screen at
    // once instead of listening for nothing.
    void onDeviceEngineWithoutModelSaysSo()
    {
        env->localization().setCurrentLanguage(AppLanguage::english);
        env->defaults().set("asrEngine", QStringLiteral("whisper"));
        startApp();
        focusWindow();
        QVERIFY(E2eSession::run("xdotool", {"keydown", "Alt_L"}));
        const bool shown = E2eSession::waitShown(E2eSession::engineBuiltIn() ? L::FloatingCard::speechNoModel()
                                                                             : L::FloatingCard::speechNoEngine());
        QVERIFY(E2eSession::run("xdotool", {"keyup", "Alt_L"}));
        QVERIFY2(shown, shown ? "" : qPrintable(namesShown()));
        QCOMPARE(window->toPlainText(), QString());
        QCOMPARE(recogniser->count(), 0);
    }

    // The memo skill's key tapped during each of several holds in a row: every hold saves a
    // memo and types nothing, with the key a modifier of either kind.
    void skillKeyWorksInEveryHold_data()
    {
        QTest::addColumn<qlonglong>("memoModifier");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("controlK");  // the hotkey: left Alt alone, or Control+K
        QTest::newRow("Super") << qlonglong(0x100000) << "Super_L" << false;
        QTest::newRow("left Shift") << qlonglong(0x20000) << "Shift_L" << false;
        // K repeats while it is held: the repeats neither end the hold nor hide the tap.
        QTest::newRow("left Shift, Control+K held") << qlonglong(0x20000) << "Shift_L" << true;
    }
    void skillKeyWorksInEveryHold()
    {
        QFETCH(qlonglong, memoModifier);
        QFETCH(QString, key);
        QFETCH(bool, controlK);
        constexpr int kHolds = 3;
        session->prepareMemo();
        env->defaults().set("memoModifier", QVariant::fromValue<qlonglong>(memoModifier));
        if (controlK) {
            env->settings().setHotkeyKeyCode(KeyCodes::keyK);
            env->settings().setHotkeyModifiers(ModifierFlag::control);
            session->hotkey = {QStringLiteral("Control_L"), QStringLiteral("k")};
        }
        std::optional<QuickRepeat> quickRepeat;
        if (controlK)
            quickRepeat.emplace();
        product->on("POST", "/api/v1/llm/chat", reply(QStringLiteral("plain polish was not asked for")));
        startApp();
        focusWindow();
        for (int hold = 1; hold <= kHolds && !QTest::currentTestFailed(); ++hold) {
            session->dictate([&] { QVERIFY(E2eSession::run("xdotool", {"key", key})); });
            QTRY_VERIFY2_WITH_TIMEOUT(recordCount() == hold, appLog().right(3000).constData(), kResultTimeoutMs);
        }
        QCOMPARE(product->countTo("/api/v1/skill/execute"), kHolds);
        QCOMPARE(product->countTo("/api/v1/llm/chat"), 0);
        QCOMPARE(window->toPlainText(), QString());
    }

    // A skill's own combination held (A+S) while other keys are typed: each typed key reaches
    // the window as it would without the hold, in the order pressed (also when the second is
    // pressed before the first is let go), in a GTK 3 program and in a Qt window, and the hold
    // still runs its skill. A, the combination's first key, reaches the window too: nothing says
    // at its press that a combination begins. S is pressed once the application holds the
    // keyboard: X11 tells a client of a key only after the server has sent it on, so a key
    // pressed before the application has read the one before it reaches the window.
    void keysTypedDuringACombinationReachTheWindow_data()
    {
        QTest::addColumn<bool>("gtk");
        // What xdotool types during the hold.
        QTest::addColumn<QStringList>("typing");
        const QStringList oneAfterAnother{"key", "x", "y"};
        const QStringList overlapping{"keydown", "x", "keydown", "y", "keyup", "y", "keyup", "x"};
        QTest::newRow("GTK 3 window") << true << oneAfterAnother;
        QTest::newRow("Qt window") << false << oneAfterAnother;
        QTest::newRow("GTK 3 window, y pressed while x is held") << true << overlapping;
        QTest::newRow("Qt window, y pressed while x is held") << false << overlapping;
    }
    void keysTypedDuringACombinationReachTheWindow()
    {
        QFETCH(bool, gtk);
        QFETCH(QStringList, typing);
        session->prepareMemo();
        env->settings().setHotkeyMode(HotkeyMode::comboKey);
        const QJsonObject metadata{
            {"builtin-memo", QJsonObject{{"icon", QStringLiteral("📝")},
                                         {"colorHex", QStringLiteral("#FF9500")},
                                         {"isBuiltin", true},
                                         {"comboHotkey", QJsonObject{{"key1", 0}, {"key2", 1}}}}}};
        QVERIFY(QDir().mkpath(env->dataHome() + "/ORLUNE"));
        QFile file(env->dataHome() + "/ORLUNE/skill_metadata.json");
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write(QJsonDocument(metadata).toJson()) > 0);
        file.close();
        GtkTextWindow peer(QStringLiteral("Orlune E2E GTK Target"), QString());
        if (gtk) {
            peer.start();
            if (QTest::currentTestFailed())
                return;
        }
        auto windowText = [&]() -> QString { return gtk ? peer.text() : window->toPlainText(); };
        startApp();
        if (gtk) {
            peer.activate();
            if (QTest::currentTestFailed())
                return;
        } else {
            focusWindow();
        }
        // The dictation holds S; A is held around it.
        session->hotkey = {QStringLiteral("s")};
        const auto releaseA = qScopeGuard([] { E2eSession::run("xdotool", {"keyup", "a"}); });
        QVERIFY(E2eSession::run("xdotool", {"keydown", "a"}));
        KeyboardProbe probe;
        QVERIFY(probe.d);
        QTRY_VERIFY2_WITH_TIMEOUT(probe.heldByAnother(), appLog().right(3000).constData(), kResultTimeoutMs);
        session->dictate([&typing] { QVERIFY(E2eSession::run("xdotool", typing)); });
        QVERIFY(E2eSession::run("xdotool", {"keyup", "a"}));
        QTRY_VERIFY2_WITH_TIMEOUT(recordCount() == 1, appLog().right(3000).constData(), kResultTimeoutMs);
        QCOMPARE(lastRecord().value("category").toString(), QStringLiteral("memo"));
        QTRY_COMPARE_WITH_TIMEOUT(windowText(), QStringLiteral("axy"), 5000);
    }

    // Control+K held until it repeats, the memo skill's key tapped, and the application's event
    // loop stalled (as on a loaded machine) while the user lets go: the application reads the
    // repeats only after both keys are up. None of them is typed, and the hold saves its memo.
    void hotkeyRepeatsReadLateAreNotTyped()
    {
        constexpr quint64 kStallMs = 200;  // several repeats at QuickRepeat's rate
        session->prepareMemo();
        env->defaults().set("memoModifier", QVariant::fromValue<qlonglong>(0x20000));  // left Shift
        env->settings().setHotkeyKeyCode(KeyCodes::keyK);
        env->settings().setHotkeyModifiers(ModifierFlag::control);
        session->hotkey = {QStringLiteral("Control_L"), QStringLiteral("k")};
        QuickRepeat quickRepeat;
        ServerClock clock;
        QVERIFY(clock.d);
        startApp();
        focusWindow();
        session->holdAndSpeak(2.0);
        const qsizetype mark = appLog().size();
        QVERIFY(E2eSession::run("xdotool", {"key", "Shift_L"}));
        QTRY_VERIFY2_WITH_TIMEOUT(appLog().mid(mark).contains("[Hotkey] Skill changed to:"),
                                  appLog().right(3000).constData(), kResultTimeoutMs);
        const pid_t pid = pid_t(session->app()->processId());
        QCOMPARE(::kill(pid, SIGSTOP), 0);
        auto resume = qScopeGuard([pid] { ::kill(pid, SIGCONT); });
        const quint64 stopped = clock.nowMs();
        QTRY_VERIFY_WITH_TIMEOUT(clock.nowMs() >= stopped + kStallMs, 5000);
        QVERIFY(E2eSession::run("xdotool", {"keyup", "k", "Control_L"}));
        resume.dismiss();
        QCOMPARE(::kill(pid, SIGCONT), 0);
        QTRY_VERIFY2_WITH_TIMEOUT(recordCount() == 1, appLog().right(3000).constData(), kResultTimeoutMs);
        // What the application posted before it read the release is in this window's queue by now.
        QCoreApplication::processEvents();
        QCOMPARE(window->toPlainText(), QString());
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
        SyncConfigStore store;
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

    // A skill made on the skills page and bound to a key there is the one the next dictation
    // uses when that key is pressed during the hold: the skill request carries the system
    // prompt the server wrote for it, and its answer is typed.
    void skillMadeOnThePageIsUsedWithItsKey()
    {
        const QString marker = QStringLiteral("E2E-PIRATE-PROMPT");
        const QString generated = marker + QStringLiteral(": answer the way a pirate would.");
        const QString answer = QStringLiteral("Arr, the dictation pipeline be tested from stem to stern.");
        product->on("POST", "/api/v1/skill/execute", [=](const RecordedRequest& r) {
            const bool dictation = r.json().value("system_prompt").toString().contains(marker);
            return reply(dictation ? answer : generated);
        });
        product->on("POST", "/api/v1/llm/chat", reply(QStringLiteral("plain polish was not asked for")));
        session->recognisedText = QStringLiteral("this is a test of the dictation pipeline from start to end");
        env->localization().setCurrentLanguage(AppLanguage::english);
        startApp();
        if (QTest::currentTestFailed())
            return;
        openDashboard();
        if (QTest::currentTestFailed())
            return;

        // Skills page: the add card opens the create sheet; name and instruction are typed.
        // Keys go through the X server and the driver through the accessibility bus, which the
        // application serves on their own: each field is seen to hold its text before the next
        // step, and Save to be enabled before it is pressed.
        QVERIFY(drive({"press", L::Nav::skills(), "push button"}));
        QVERIFY(drive({"press", L::Skill::addSkill()}));
        QVERIFY(drive({"wait", L::Skill::skillName(), "text"}));
        QVERIFY(E2eSession::run("xdotool", {"search", "--all", "--onlyvisible", "--pid", appPid(), "--name",
                                            "^" + L::Skill::createSkill() + "$", "windowactivate", "--sync"}));
        const auto type = [](const QString& field, const QString& text) {
            QVERIFY(drive({"focus", field, "text"}));
            QVERIFY(E2eSession::run("xdotool", {"type", "--delay", "20", text}));
            const bool typed = drive({"hastext", field, text, "text"});
            QVERIFY2(typed, typed ? "" : qPrintable(namesShown()));
        };
        type(L::Skill::skillName(), QStringLiteral("E2E Pirate"));
        type(L::Skill::skillInstruction(), QStringLiteral("Answer like a pirate."));
        if (QTest::currentTestFailed())
            return;
        QVERIFY(drive({"enabled", L::Common::save(), "push button"}));
        QVERIFY(drive({"press", L::Common::save(), "push button"}));

        // The server wrote the system prompt from the typed instruction; the card is there. A
        // request the application refused to send (signed out, say) shows as the sheet's error.
        QTRY_VERIFY2_WITH_TIMEOUT(product->countTo("/api/v1/skill/execute") == 1,
                                  product->countTo("/api/v1/skill/execute") == 1
                                      ? ""
                                      : qPrintable(namesShown() + u'\n' + QString::fromUtf8(appLog().right(3000))),
                                  kResultTimeoutMs);
        const RecordedRequest generation = product->requestsTo("/api/v1/skill/execute").first();
        QVERIFY(generation.json().value("system_prompt").toString().contains("Answer like a pirate."));
        QVERIFY(generation.json().value("system_prompt").toString().contains("E2E Pirate"));

        // Its key chip, once pressed, takes the next key pressed in the dashboard: F6.
        const QString chip = QStringLiteral("E2E Pirate: ");
        QVERIFY(drive({"press", chip + L::Skill::unboundKey()}));
        QVERIFY(drive({"wait", chip + L::Skill::pressKey()}));
        QVERIFY(E2eSession::run("xdotool", {"search", "--all", "--onlyvisible", "--pid", appPid(), "--name", "^ORLUNE$",
                                            "windowactivate", "--sync"}));
        QVERIFY(E2eSession::run("xdotool", {"key", "F6"}));
        const bool bound = drive({"wait", chip + QStringLiteral("F6")});
        QVERIFY2(bound, bound ? "" : qPrintable(namesShown()));

        // The next dictation with F6 pressed during the hold runs that skill.
        focusWindow();
        if (QTest::currentTestFailed())
            return;
        session->dictate([] { QVERIFY(E2eSession::run("xdotool", {"key", "F6"})); });
        QTRY_COMPARE_WITH_TIMEOUT(window->toPlainText(), answer, kResultTimeoutMs);
        QCOMPARE(product->countTo("/api/v1/skill/execute"), 2);
        const RecordedRequest used = product->requestsTo("/api/v1/skill/execute").last();
        QCOMPARE(used.json().value("system_prompt").toString(), generated);
        QVERIFY(used.json().value("message").toString().contains(session->recognisedText));
        QCOMPARE(used.header("Authorization"), QByteArray("Bearer e2e-session-token"));
        QCOMPARE(product->countTo("/api/v1/llm/chat"), 0);
    }
};

QTEST_MAIN(TestE2EDictation)
#include "tst_e2e_dictation.moc"
