// Dictation held by a compositor's key binding in place of the hotkey: the real binary running,
// `orlune --dictation VERB` (as sway's `bindsym` and `bindsym --release` run it) or the same
// methods on the session bus start the dictation and end it; the speech is typed into the
// focused window and recorded, as a hold of the hotkey would have it. A command with nobody to
// take it starts no instance.
#include "AppProcess.h"
#include "E2eTestCase.h"

#include "app/AppDelegate.h"
#include "platform/DictationBus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QtTest>

namespace {
constexpr int kResultTimeoutMs = E2eSession::kResultTimeoutMs;
constexpr int kCommandTimeoutMs = 10000;
constexpr const char* kSpoken = "this is a test of the dictation pipeline from start to end";

QString binary()
{
    return qEnvironmentVariable("ORLUNE_E2E_BINARY", QStringLiteral(ORLUNE_BINARY));
}

struct CommandRun {
    bool finished = false;
    int exitCode = -1;
    QByteArray errors;
};

CommandRun runCommand(const QProcessEnvironment& env, const QStringList& args)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(binary(), args);
    CommandRun run;
    run.finished = p.waitForFinished(kCommandTimeoutMs);
    run.exitCode = p.exitCode();
    run.errors = p.readAllStandardError();
    if (!run.finished)
        p.kill(), p.waitForFinished(AppProcess::kKillTimeoutMs);
    return run;
}
}  // namespace

class TestE2ECompositorBinding : public E2eTestCase {
    Q_OBJECT

    // Each press and release as the binding makes it: the command, or a call on the bus.
    void holdThrough(bool viaBus, const QString& press, const QString& release)
    {
        session->holdThrough = [this, viaBus, press, release](bool down) {
            const QString verb = down ? press : release;
            if (!viaBus) {
                const CommandRun run = runCommand(session->app()->environment(), {"--dictation", verb});
                QVERIFY2(run.finished && run.exitCode == 0, run.errors.constData());
                return;
            }
            const QString name = DictationBus::busName(
                session->app()->environment().value("ORLUNE_INSTANCE_KEY",
                                                    QString::fromLatin1(AppDelegate::kDefaultBundleIdentifier)),
                QString::fromLatin1(AppDelegate::kDefaultBundleIdentifier));
            QDBusMessage call =
                QDBusMessage::createMethodCall(name, DictationBus::kObjectPath, DictationBus::kInterface, verb);
            const QDBusMessage answer = QDBusConnection::sessionBus().call(call, QDBus::Block, kCommandTimeoutMs);
            QVERIFY2(answer.type() == QDBusMessage::ReplyMessage, qPrintable(answer.errorMessage()));
        };
    }

private Q_SLOTS:
    void bindingDictatesIntoTheFocusedWindow_data()
    {
        QTest::addColumn<bool>("viaBus");
        QTest::addColumn<QString>("press");
        QTest::addColumn<QString>("release");
        QTest::newRow("command, press and release") << false << "start"
                                                    << "stop";
        QTest::newRow("command, toggled") << false << "toggle"
                                          << "toggle";
        QTest::newRow("bus, press and release") << true << "Start"
                                                << "Stop";
        QTest::newRow("bus, toggled") << true << "Toggle"
                                      << "Toggle";
    }
    void bindingDictatesIntoTheFocusedWindow()
    {
        QFETCH(bool, viaBus);
        QFETCH(QString, press);
        QFETCH(QString, release);
        session->env().defaults().set("punctuationMode", QStringLiteral("spaces"));
        session->recognisedText = QStringLiteral("this is a test, of the dictation pipeline from start to end.");
        session->startApp();
        if (viaBus)
            QTRY_VERIFY2_WITH_TIMEOUT(session->appLog().contains("✅ Dictation methods on the session bus"),
                                      session->appLog().right(3000).constData(), kCommandTimeoutMs);
        session->focusWindow();
        holdThrough(viaBus, press, release);
        session->dictate();
        QTRY_COMPARE_WITH_TIMEOUT(session->window().toPlainText(), QString::fromLatin1(kSpoken), kResultTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(session->recordCount() == 1, 10000);
        QCOMPARE(session->recogniser().count(), 1);
    }

    // Nothing runs to take it: the command says so and ends at once, never becoming an instance
    // itself (which would keep running); a verb it does not know is refused the same way.
    void commandWithoutAnInstanceStartsNone_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("start") << QStringList{"--dictation", "start"} << 1;
        QTest::newRow("toggle") << QStringList{"--dictation", "toggle"} << 1;
        QTest::newRow("unknown verb") << QStringList{"--dictation", "quit"} << 2;
        QTest::newRow("no verb") << QStringList{"--dictation"} << 2;
    }
    void commandWithoutAnInstanceStartsNone()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        const AppProcess probe(binary(), session->env().dataHome() + "/probe", AppProcess::uniqueInstanceKey());
        const CommandRun run = runCommand(probe.environment(), args);
        QVERIFY2(run.finished, "the command did not end");
        QCOMPARE(run.exitCode, exitCode);
        QVERIFY(!run.errors.isEmpty());
    }
};

QTEST_MAIN(TestE2ECompositorBinding)
#include "tst_e2e_compositorbinding.moc"
