// The desktop's keyring late at start, through the real binary: stopped as the application starts
// (as one whose unlock dialog is up at login) and continued once the start has gone on signed
// out, asking the product server nothing. The application stays up, signs in from the keyring's
// answer, and the next dictation is typed.

#include "AppProcess.h"
#include "E2eTestCase.h"

#include "platform/linux/KeychainSecretStore.h"

#include <QRegularExpression>
#include <QScopeGuard>
#include <QtTest>

#include <csignal>

namespace {

// The keyring's own bound for an answer, and the start's reads and requests after it, on a loaded
// machine. The keyring is continued as soon as the start has gone on without it, well before the
// Secret Service call's own D-Bus time-out (25 s), which would end the restore unanswered.
constexpr int kKeyringAnswerBoundMs = KeychainSecretStore::kJobTimeoutMs;
constexpr int kSignedOutStartTimeoutMs = kKeyringAnswerBoundMs * 3;
constexpr int kSignInTimeoutMs = 30000;

// The session's Secret Service, by the process id its bus gives for the name; 0 without one.
qint64 keyringPid()
{
    const QString reply =
        E2eSession::outputOf(QStringLiteral("dbus-send"),
                             {"--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                              "org.freedesktop.DBus.GetConnectionUnixProcessID", "string:org.freedesktop.secrets"});
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("uint32 (\\d+)")).match(reply);
    return m.hasMatch() ? m.captured(1).toLongLong() : 0;
}

}  // namespace

class TestE2EKeyring : public E2eTestCase {
    Q_OBJECT

    QByteArray appLog() const { return session->appLog(); }

private Q_SLOTS:
    void keyringThatAnswersLateSignsInAndTheNextDictationIsTyped()
    {
        const qint64 keyring = keyringPid();
        if (keyring <= 0)
            QSKIP("the session has no Secret Service");
        session->recognisedText = QStringLiteral("typed after the keyring answered");
        QCOMPARE(::kill(pid_t(keyring), SIGSTOP), 0);
        auto resume = qScopeGuard([keyring] { ::kill(pid_t(keyring), SIGCONT); });
        session->startApp(false);
        if (QTest::currentTestFailed())
            return;
        // The start goes on signed out, and signed out nothing asks for the token.
        QTRY_VERIFY2_WITH_TIMEOUT(appLog().contains("[Auth] ⏳ The keyring has not answered yet"),
                                  appLog().right(3000).constData(), kSignedOutStartTimeoutMs);
        QTRY_VERIFY2_WITH_TIMEOUT(appLog().contains("[Hotkey] Event tap started"), appLog().right(3000).constData(),
                                  kSignedOutStartTimeoutMs);
        QCOMPARE(session->product().requests().size(), 0);

        ::kill(pid_t(keyring), SIGCONT);
        resume.dismiss();
        QTRY_VERIFY2_WITH_TIMEOUT(appLog().contains("[Auth] ✅ Restored login state from Keychain"),
                                  appLog().right(3000).constData(), kSignInTimeoutMs);
        // Signed in: the fetches of a new sign-in go with the token, and their answers are taken.
        QTRY_VERIFY2_WITH_TIMEOUT(appLog().contains("[QuotaManager] ✅ Updated"), appLog().right(3000).constData(),
                                  kSignInTimeoutMs);
        for (const RecordedRequest& r : session->product().requests())
            QCOMPARE(r.header("Authorization"), QByteArray("Bearer e2e-session-token"));
        QTRY_VERIFY2_WITH_TIMEOUT(appLog().contains("User logged in, voice input enabled"),
                                  appLog().right(3000).constData(), kSignInTimeoutMs);

        session->focusWindow();
        session->dictate();
        QTRY_COMPARE_WITH_TIMEOUT(session->window().toPlainText(), session->recognisedText,
                                  E2eSession::kResultTimeoutMs);
        QVERIFY2(!appLog().contains("bad_function_call"), appLog().right(3000).constData());
        // Still up: cleanup() quits it and checks its exit status.
        QVERIFY2(session->app()->processId() > 0, appLog().right(3000).constData());
    }
};

QTEST_MAIN(TestE2EKeyring)
#include "tst_e2e_keyring.moc"
