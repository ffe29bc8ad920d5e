#include "TestEnv.h"

#include "account/AuthManager.h"
#include "account/KeychainHelper.h"
#include "core/SharedInstance.h"
#include "platform/SecretStore.h"
#include "platform/fake/RecordingUrlOpener.h"

#include <QProcess>
#include <QtTest>

#include <optional>

namespace {

// What the Secret Service holds for the sign-in token, read by another program.
QString secretToolLookup(const QString& key)
{
    QProcess p;
    p.start("secret-tool", {"lookup", "server", "com.brevane.orlune", "user", key});
    if (!p.waitForFinished(10000))
        return QStringLiteral("<secret-tool did not finish>");
    return QString::fromUtf8(p.readAllStandardOutput());
}

}  // namespace

// The sign-in against the real Secret Service of the desktop session (gnome-keyring).
class TestAuthKeyring : public QObject {
    Q_OBJECT

    RecordingUrlOpener opener;


private Q_SLOTS:
    void initTestCase()
    {
        ORLUNE_REQUIRE_DESKTOP();
        qputenv("ORLUNE_SITE_ORIGIN", "https://site.example");
        KeychainHelper::remove(QString::fromLatin1(AuthManager::kTokenKey));
    }

    void cleanupTestCase()
    {
        if (TestEnv::hasDesktop())
            KeychainHelper::remove(QString::fromLatin1(AuthManager::kTokenKey));
    }

    void signInSurvivesRestartAndUnsolicitedCallbackIsRefused()
    {
        TestEnv env;
        const QString token = "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJ1c2VyIn0.c2lnbmF0dXJl";
        {
            AuthManager auth(SecretStore::shared(), opener);
            QVERIFY(!auth.isLoggedIn());
            auth.openLogin();
            QCOMPARE(opener.opened.size(), 1);
            // What the running instance receives from `orlune 'orlune://auth?token=...'`.
            QVERIFY(auth.handleAuthURL(QUrl("orlune://auth?token=" + token)));
            QVERIFY(auth.isLoggedIn());
        }
        QCOMPARE(secretToolLookup("clerk_jwt"), token);

        // A restart starts signed in, with the same token.
        {
            AuthManager restarted(SecretStore::shared(), opener);
            QVERIFY(restarted.isLoggedIn());
            QCOMPARE(restarted.getToken(), std::optional<QString>(token));
            // No sign-in started in this process: a callback is refused and changes nothing.
            QVERIFY(!restarted.handleAuthURL(QUrl("orlune://auth?token=someone-elses-token")));
            QCOMPARE(restarted.getToken(), std::optional<QString>(token));
        }
        QCOMPARE(secretToolLookup("clerk_jwt"), token);

        {
            AuthManager auth(SecretStore::shared(), opener);
            auth.logout();
        }
        QCOMPARE(secretToolLookup("clerk_jwt"), QString());
        AuthManager afterLogout(SecretStore::shared(), opener);
        QVERIFY(!afterLogout.isLoggedIn());
    }

    // The launch's read does not wait on the Secret Service: the answer arrives through the
    // event loop and has the user signed in with the stored token.
    void restoreWithoutWaitingFindsTheStoredToken()
    {
        TestEnv env;
        QVERIFY(KeychainHelper::save(QString::fromLatin1(AuthManager::kTokenKey), "restored-token"));
        AuthManager auth(SecretStore::shared(), opener, AuthManager::Restore::whenAsked);
        QSignalSpy restored(&auth, &AuthManager::loginStateRestored);
        auth.restoreLoginState();
        QTRY_VERIFY_WITH_TIMEOUT(auth.isRestored(), 10000);
        QCOMPARE(restored.count(), 1);
        QVERIFY(auth.isLoggedIn());
        QCOMPARE(auth.getToken(), std::optional<QString>("restored-token"));
        QVERIFY(KeychainHelper::remove(QString::fromLatin1(AuthManager::kTokenKey)));
    }

    // A desktop session keeps a keyring of its own: another one started meanwhile (a second
    // test run) neither finds the token stored here nor, storing and removing its own, signs
    // this session out.
    void anotherDesktopSessionLeavesTheTokenAlone()
    {
        const QString key = QString::fromLatin1(AuthManager::kTokenKey);
        QVERIFY(KeychainHelper::save(key, "this-session-token"));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove("ORLUNE_DESKTOP_INNER");  // a session of its own, not this one
        environment.remove("ORLUNE_SESSION_DIR");
        QProcess other;
        other.setProcessEnvironment(environment);
        other.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const QString attributes = QStringLiteral("server com.brevane.orlune user ") + key;
        other.start(QStringLiteral(ORLUNE_SOURCE_DIR "/scripts/with-desktop"),
                    {"sh", "-c",
                     QStringLiteral("echo \"found: $(secret-tool lookup %1)\"; "
                                    "printf other-session-token | secret-tool store --label=other %1 && "
                                    "secret-tool clear %1 && echo cleared")
                         .arg(attributes)});
        QVERIFY2(other.waitForFinished(60000), "the other desktop session did not end");
        QCOMPARE(QString::fromUtf8(other.readAllStandardOutput()), QStringLiteral("found: \ncleared\n"));
        QCOMPARE(KeychainHelper::get(key), std::optional<QString>("this-session-token"));
        QCOMPARE(secretToolLookup(key), QStringLiteral("this-session-token"));
        QVERIFY(KeychainHelper::remove(key));
    }

    void keychainHelperAgainstSecretService()
    {
        const QString key = "orlune.test.item";
        QVERIFY(KeychainHelper::remove(key));  // never saved: counts as deleted
        QVERIFY(!KeychainHelper::get(key));
        QVERIFY(KeychainHelper::save(key, "one"));
        QVERIFY(KeychainHelper::save(key, "two"));
        QCOMPARE(KeychainHelper::get(key), std::optional<QString>("two"));
        QCOMPARE(secretToolLookup(key), QString("two"));
        QVERIFY(KeychainHelper::remove(key));
        QVERIFY(!KeychainHelper::get(key));
    }
};

QTEST_GUILESS_MAIN(TestAuthKeyring)
#include "tst_auth_keyring.moc"
