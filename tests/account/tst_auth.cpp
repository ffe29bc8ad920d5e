#include "LogRecorder.h"
#include "TestEnv.h"

#include "account/AppConfig.h"
#include "account/AuthManager.h"
#include "account/KeychainHelper.h"
#include "core/SharedInstance.h"
#include "platform/fake/InMemorySecretStore.h"
#include "platform/fake/RecordingUrlOpener.h"
#include "core/NotificationCenter.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <optional>

namespace {

const QString kService = QStringLiteral("com.brevane.orlune");
const QString kKey = QStringLiteral("clerk_jwt");

// Collects every log line while alive, from any thread.
class LogCapture {
public:
    LogCapture() { s_active = &m_recorder; }
    ~LogCapture() { s_active = nullptr; }
    static QStringList lines() { return s_active ? s_active->lines() : QStringList(); }
    static bool anyContains(const QString& text) { return !lines().filter(text).isEmpty(); }

private:
    LogRecorder m_recorder;
    static inline const LogRecorder* s_active = nullptr;
};

}  // namespace

class TestAuth : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnv> env;
    std::unique_ptr<InMemorySecretStore> store;
    std::optional<ScopedShared<SecretStore>> storeShared;
    std::unique_ptr<RecordingUrlOpener> opener;

private Q_SLOTS:
    void init()
    {
        env = std::make_unique<TestEnv>();
        store = std::make_unique<InMemorySecretStore>();
        opener = std::make_unique<RecordingUrlOpener>();
        storeShared.emplace(*store);
        qputenv("ORLUNE_SITE_ORIGIN", "https://site.example");
    }

    void cleanup()
    {
        storeShared.reset();
        opener.reset();
        store.reset();
        env.reset();
    }

    void signInAndSignUpAddresses()
    {
        QCOMPARE(AppConfig::signInURL(),
                 QString("https://site.example/sign-in?redirect_url=/auth/callback?scheme=orlune://auth"));
        QCOMPARE(AppConfig::signUpURL(),
                 QString("https://site.example/sign-up?redirect_url=/auth/callback?scheme=orlune://auth"));
        qputenv("ORLUNE_SITE_ORIGIN", "");
        QCOMPARE(AppConfig::signInURL(), QString());
    }

    void openLoginOpensBrowserAndStartsPendingSignIn()
    {
        AuthManager auth(*store, *opener);
        QVERIFY(!auth.isSignInPending());
        auth.openLogin();
        QCOMPARE(opener->opened.size(), 1);
        QCOMPARE(opener->opened.first().toString(QUrl::FullyEncoded),
                 QString("https://site.example/sign-in?redirect_url=/auth/callback?scheme=orlune://auth"));
        QVERIFY(auth.isSignInPending());
        auth.openSignUp();
        QVERIFY(opener->opened.last().path() == "/sign-up");
        QVERIFY(!auth.isLoggedIn());
    }

    void unconfiguredSiteOpensNothing()
    {
        qputenv("ORLUNE_SITE_ORIGIN", "");
        AuthManager auth(*store, *opener);
        auth.openLogin();
        QVERIFY(opener->opened.isEmpty());
        QVERIFY(!auth.isSignInPending());
    }

    void callback_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("stored");  // empty: refused
        QTest::newRow("only a token") << "orlune://auth?token=abc.def-123_x"
                                      << "abc.def-123_x";
        QTest::newRow("token need not be first") << "orlune://auth?state=1&token=tok"
                                                 << "tok";
        QTest::newRow("first token empty, second not") << "orlune://auth?token=&token=xyz"
                                                       << "";
        QTest::newRow("other host") << "orlune://other?token=abc"
                                    << "";
        QTest::newRow("no query") << "orlune://auth"
                                  << "";
        QTest::newRow("capital Token") << "orlune://auth?Token=abc"
                                       << "";
        QTest::newRow("other scheme") << "https://auth?token=abc"
                                      << "";
        QTest::newRow("blank in token") << "orlune://auth?token=a%20b"
                                        << "";
        QTest::newRow("line break in token") << "orlune://auth?token=a%0D%0AX-Evil:%201"
                                             << "";
        QTest::newRow("non-ASCII token") << "orlune://auth?token=%E4%B8%AD"
                                         << "";
    }

    void callback()
    {
        QFETCH(QString, url);
        QFETCH(QString, stored);
        AuthManager auth(*store, *opener);
        auth.openLogin();
        QSignalSpy login(&auth, &AuthManager::userDidLogin);
        QSignalSpy posted(&NotificationCenter::defaultCenter(), &NotificationCenter::posted);
        const bool accepted = auth.handleAuthURL(QUrl(url));
        QCOMPARE(accepted, !stored.isEmpty());
        QCOMPARE(auth.isLoggedIn(), accepted);
        QCOMPARE(login.count(), accepted ? 1 : 0);
        QCOMPARE(posted.count(), accepted ? 1 : 0);
        if (accepted) {
            QCOMPARE(posted.first().first().toString(), QString("userDidLogin"));
            QCOMPARE(store->value(kService, kKey), stored);
            QVERIFY(!auth.isSignInPending());
        } else {
            QCOMPARE(store->size(), 0);
            QVERIFY(auth.isSignInPending());  // a malformed callback does not end the sign-in
        }
    }

    void unsolicitedCallbackIsRefused()
    {
        store->write(kService, kKey, "mine");
        AuthManager auth(*store, *opener);
        QSignalSpy login(&auth, &AuthManager::userDidLogin);
        LogCapture log;
        QVERIFY(!auth.handleAuthURL(QUrl("orlune://auth?token=attacker-token")));
        QCOMPARE(store->value(kService, kKey), QString("mine"));
        QCOMPARE(login.count(), 0);
        QVERIFY(LogCapture::anyContains("[Auth] ⚠️ Ignored sign-in callback"));
        QVERIFY(!LogCapture::anyContains("attacker-token"));
    }

    void callbackAfterPendingWindowIsRefused()
    {
        AuthManager auth(*store, *opener);
        auth.setPendingSignInWindowForTesting(std::chrono::milliseconds(0));
        auth.openLogin();
        QVERIFY(!auth.isSignInPending());
        QVERIFY(!auth.handleAuthURL(QUrl("orlune://auth?token=late")));
        QCOMPARE(store->size(), 0);
    }

    void acceptedCallbackEndsPendingSignIn()
    {
        AuthManager auth(*store, *opener);
        QSignalSpy login(&auth, &AuthManager::userDidLogin);
        auth.openLogin();
        QVERIFY(auth.handleAuthURL(QUrl("orlune://auth?token=first")));
        QVERIFY(!auth.handleAuthURL(QUrl("orlune://auth?token=replay")));
        QCOMPARE(store->value(kService, kKey), QString("first"));
        auth.openLogin();  // a second sign-in replaces the token
        QVERIFY(auth.handleAuthURL(QUrl("orlune://auth?token=second")));
        QCOMPARE(store->value(kService, kKey), QString("second"));
        QCOMPARE(login.count(), 2);
    }

    void noLogLineHoldsTokenOrQuery()
    {
        LogCapture log;
        AuthManager auth(*store, *opener);
        auth.openLogin();
        auth.handleAuthURL(QUrl("orlune://other?token=secret-one"));
        auth.handleAuthURL(QUrl("orlune://auth?token=secret%20two"));
        auth.handleAuthURL(QUrl("orlune://auth?token=secret-three"));
        QVERIFY(!LogCapture::lines().isEmpty());
        QVERIFY(!LogCapture::anyContains("secret"));
        QVERIFY(!LogCapture::anyContains("redirect_url"));
        QVERIFY(LogCapture::anyContains("[Auth] ⚠️ Ignored URL with mismatched scheme/host: orlune://other"));
        QVERIFY(LogCapture::anyContains("[Auth] ⚠️ Ignored URL without valid token parameter: orlune://auth"));
        QVERIFY(LogCapture::anyContains("[Auth] ✅ Login successful, JWT stored in Keychain"));
    }

    void startFindsStoredToken_data()
    {
        QTest::addColumn<bool>("hasItem");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("usable");
        QTest::newRow("token") << true << "t" << true;
        QTest::newRow("empty text counts as a token") << true << "" << true;
        QTest::newRow("none") << false << "" << false;
        // Written by someone else: it would smuggle a header into every request.
        QTest::newRow("line break and a header") << true << "abc\r\nX-Evil: 1" << false;
        QTest::newRow("blank inside") << true << "ab cd" << false;
        QTest::newRow("beyond ASCII") << true << "tok\u00e9n" << false;
    }

    void startFindsStoredToken()
    {
        QFETCH(bool, hasItem);
        QFETCH(QString, value);
        QFETCH(bool, usable);
        if (hasItem)
            store->write(kService, kKey, value);
        LogCapture log;
        AuthManager auth(*store, *opener);
        QCOMPARE(auth.isLoggedIn(), usable);
        QCOMPARE(auth.getToken().has_value(), usable);
        if (usable)
            QCOMPARE(*auth.getToken(), value);
        if (hasItem && !usable)
            QVERIFY(!LogCapture::anyContains(value.left(3)));  // never logged either
    }

    // The process-wide manager reads its token when asked, without waiting on the keychain: until
    // the answer comes nothing that waits for it runs, then the state is the stored one.
    void restoreWhenAsked_data() { startFindsStoredToken_data(); }

    void restoreWhenAsked()
    {
        QFETCH(bool, hasItem);
        QFETCH(QString, value);
        QFETCH(bool, usable);
        if (hasItem)
            store->write(kService, kKey, value);
        store->holdReadsLater(true);
        AuthManager auth(*store, *opener, AuthManager::Restore::whenAsked);
        QSignalSpy changed(&auth, &AuthManager::isLoggedInChanged);
        QVERIFY(!auth.isRestored());
        auth.restoreLoginState();
        auth.restoreLoginState();  // once
        QCOMPARE(store->heldReads(), 1);
        int ran = 0;
        auth.whenRestored(&auth, [&ran] { ++ran; });
        QVERIFY(!auth.isLoggedIn());  // not known yet, and not read again while asked
        QCOMPARE(store->heldReads(), 1);
        QCOMPARE(ran, 0);
        // A request made meanwhile still goes out with the stored token: each one reads it.
        QCOMPARE(auth.getToken(), usable ? std::optional<QString>(value) : std::nullopt);

        store->answerHeldReads();
        QVERIFY(auth.isRestored());
        QCOMPARE(auth.isLoggedIn(), usable);
        QCOMPARE(changed.count(), usable ? 1 : 0);
        QCOMPARE(ran, 1);
        auth.whenRestored(&auth, [&ran] { ++ran; });  // known: at once
        QCOMPARE(ran, 2);
    }

    // A keyring that cannot be read (locked, a wallet dialog refused) is not the same as no
    // sign-in stored: the manager says so until the next sign-in.
    void restoreFailureIsToldApart_data()
    {
        QTest::addColumn<bool>("unavailable");
        QTest::addColumn<bool>("hasItem");
        QTest::newRow("keyring unreadable") << true << false;
        QTest::newRow("nothing stored") << false << false;
        QTest::newRow("restored") << false << true;
    }
    void restoreFailureIsToldApart()
    {
        QFETCH(bool, unavailable);
        QFETCH(bool, hasItem);
        if (hasItem)
            store->write(kService, kKey, "stored-token");
        store->setUnavailable(unavailable);
        AuthManager auth(*store, *opener, AuthManager::Restore::whenAsked);
        QSignalSpy failed(&auth, &AuthManager::restoreFailedChanged);
        auth.restoreLoginState();
        QTRY_VERIFY(auth.isRestored());
        QCOMPARE(auth.isLoggedIn(), hasItem);
        QCOMPARE(auth.restoreFailed(), unavailable);
        QCOMPARE(failed.count(), unavailable ? 1 : 0);
    }

    // A sign-out (or a sign-in) while the stored token is still being read is newer than the
    // answer: the late answer changes nothing.
    void signOutDuringTheRestoreIsNotUndone()
    {
        store->write(kService, kKey, "stored");
        store->holdReadsLater(true);
        AuthManager auth(*store, *opener, AuthManager::Restore::whenAsked);
        auth.restoreLoginState();
        int ran = 0;
        auth.whenRestored(&auth, [&ran] { ++ran; });
        auth.logout();
        QVERIFY(auth.isRestored());
        QCOMPARE(ran, 1);
        store->answerHeldReads();  // what the keychain held when it was asked
        QVERIFY(!auth.isLoggedIn());
        QVERIFY(!auth.getToken());
        QCOMPARE(ran, 1);
    }

    // Asked before anything asked for the restore (a tool, a page made on its own), it reads at once.
    void notAskedReadsWhenFirstNeeded()
    {
        store->write(kService, kKey, "stored");
        AuthManager auth(*store, *opener, AuthManager::Restore::whenAsked);
        QCOMPARE(store->readCount(), 0);
        QVERIFY(auth.isLoggedIn());
        QVERIFY(auth.isRestored());
    }

    // Every request asks for the token (a dictation's usage report among them); each Secret
    // Service lookup keeps memory in the client library, so the keychain is not read again.
    void requestsReadTheKeychainOnce()
    {
        store->write(kService, kKey, "stored");
        AuthManager auth(*store, *opener, AuthManager::Restore::whenAsked);
        QObject context;
        // An answer that never comes reads as "never": no test expects that.
        auto request = [&]() -> std::optional<QString> {
            std::optional<std::optional<QString>> answer;
            auth.readTokenLater(&context, [&](const AuthProviding::TokenRead& read) { answer = read.token; });
            if (!QTest::qWaitFor([&] { return answer.has_value(); }))
                return QStringLiteral("never");
            return *answer;
        };
        for (int i = 0; i < 50; ++i)
            QCOMPARE(request(), std::optional<QString>(QStringLiteral("stored")));
        QCOMPARE(store->readCount(), 1);

        // A sign-in's token is used at once; a sign-out's absence is read for, and found.
        auth.openLogin();
        QVERIFY(auth.handleAuthURL(QUrl("orlune://auth?token=fresh")));
        QCOMPARE(request(), std::optional<QString>(QStringLiteral("fresh")));
        QCOMPARE(store->readCount(), 1);
        auth.logout();
        QCOMPARE(request(), std::nullopt);
        QCOMPARE(store->readCount(), 2);

        // A 401 forgets it too.
        auth.setSessionExpiredPrompt([] { return false; });
        store->write(kService, kKey, "again");
        QCOMPARE(request(), std::optional<QString>(QStringLiteral("again")));
        auth.handleUnauthorized();
        QCOMPARE(request(), std::nullopt);
    }

    // The answer of a read begun before a sign-in is not kept over the newer token.
    void readAnsweredAfterSignInKeepsTheNewToken()
    {
        store->write(kService, kKey, "old");
        AuthManager auth(*store, *opener, AuthManager::Restore::whenAsked);
        QObject context;
        store->holdReadsLater(true);
        std::optional<QString> first;
        auth.readTokenLater(&context, [&](const AuthProviding::TokenRead& read) { first = read.token; });
        auth.openLogin();
        QVERIFY(auth.handleAuthURL(QUrl("orlune://auth?token=new")));
        store->answerHeldReads();
        QCOMPARE(first, std::optional<QString>(QStringLiteral("old")));
        store->holdReadsLater(false);
        std::optional<QString> next;
        auth.readTokenLater(&context, [&](const AuthProviding::TokenRead& read) { next = read.token; });
        QTRY_COMPARE(next, std::optional<QString>(QStringLiteral("new")));
    }

    void failedKeychainReadLogsNothing()
    {
        store->write(kService, kKey, "t");
        store->setUnavailable(true);
        LogCapture log;
        QVERIFY(!KeychainHelper::get(kKey));
        QVERIFY(LogCapture::lines().isEmpty());
    }

    void logoutRemovesTokenEvenWhenSignedOut()
    {
        store->write(kService, kKey, "t");
        AuthManager auth(*store, *opener);
        QSignalSpy logout(&auth, &AuthManager::userDidLogout);
        LogCapture log;
        auth.logout();
        QVERIFY(!auth.isLoggedIn());
        QVERIFY(!store->contains(kService, kKey));
        auth.logout();
        QCOMPARE(logout.count(), 2);
        QCOMPARE(LogCapture::lines().filter("[Keychain] ✅ Deleted: clerk_jwt").size(), 2);
    }

    void failedKeychainWriteStoresNothing()
    {
        AuthManager auth(*store, *opener);
        auth.openLogin();
        store->setUnavailable(true);
        LogCapture log;
        QSignalSpy login(&auth, &AuthManager::userDidLogin);
        QVERIFY(!auth.handleAuthURL(QUrl("orlune://auth?token=tok")));
        QVERIFY(LogCapture::anyContains("[Keychain] ❌ Save failed: clerk_jwt"));
        QVERIFY(LogCapture::anyContains("[Auth] ❌ Login failed: the token could not be stored in the Keychain"));
        QVERIFY(!LogCapture::anyContains("JWT stored in Keychain"));
        QVERIFY(!LogCapture::anyContains("tok,"));
        // Not reported as a sign-in: still signed out, nobody told otherwise.
        QVERIFY(!auth.isLoggedIn());
        QCOMPARE(login.count(), 0);
        store->setUnavailable(false);
        QCOMPARE(store->size(), 0);
        QVERIFY(!auth.getToken());
    }

    void twoUnauthorizedRepliesShowTwoAlertsOneAfterTheOther()
    {
        store->write(kService, kKey, "t");
        AuthManager auth(*store, *opener);
        int open = 0, maxOpen = 0, shown = 0;
        auth.setSessionExpiredPrompt([&] {
            ++open;
            ++shown;
            maxOpen = std::max(maxOpen, open);
            QCoreApplication::processEvents();  // a modal alert runs the loop
            --open;
            return false;
        });
        QSignalSpy logout(&auth, &AuthManager::userDidLogout);
        auth.handleUnauthorized();
        auth.handleUnauthorized();
        QVERIFY(!auth.isLoggedIn());
        QVERIFY(!store->contains(kService, kKey));
        QCOMPARE(logout.count(), 2);
        QTRY_COMPARE(shown, 2);
        QCOMPARE(maxOpen, 1);
        QVERIFY(opener->opened.isEmpty());
    }

    // The alert takes the focus, so it waits while the hold says a dictation's text is still on
    // its way to its window, and opens once it has got there.
    void sessionExpiredAlertWaitsForTheHold()
    {
        store->write(kService, kKey, "t");
        AuthManager auth(*store, *opener);
        int shown = 0;
        auth.setSessionExpiredPrompt([&] {
            ++shown;
            return false;
        });
        bool held = true;
        auth.setSessionExpiredAlertHold([&] { return held; });
        auth.handleUnauthorized();
        QVERIFY(!auth.isLoggedIn());
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QCOMPARE(shown, 0);
        held = false;
        auth.showHeldAlerts();
        QTRY_COMPARE(shown, 1);
        auth.showHeldAlerts();  // nothing more waits
        QCoreApplication::processEvents();
        QCOMPARE(shown, 1);
    }

    void sessionExpiredDialog_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("opensSignIn");
        QTest::newRow("Sign In Again") << "reLogin" << true;
        QTest::newRow("Later") << "later" << false;
    }

    void sessionExpiredDialog()
    {
        QFETCH(QString, button);
        QFETCH(bool, opensSignIn);
        env->localization().setCurrentLanguage(AppLanguage::english);
        store->write(kService, kKey, "t");
        AuthManager auth(*store, *opener);
        QString title, info, clicked;
        // Answers the real modal dialog once it is up.
        QTimer poll;
        poll.setInterval(10);
        connect(&poll, &QTimer::timeout, this, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            poll.stop();
            title = box->text();
            info = box->informativeText();
            auto* b = box->findChild<QPushButton*>(button);
            clicked = b ? b->text() : QString();
            if (b)
                b->click();
            else
                box->reject();
        });
        poll.start();
        auth.handleUnauthorized();
        QTRY_VERIFY(!clicked.isEmpty());
        QCOMPARE(title, QString("Session Expired"));
        QCOMPARE(info, QString("Please sign in again to continue"));
        QCOMPARE(clicked, button == "reLogin" ? QString("Sign In Again") : QString("Later"));
        QTRY_COMPARE(opener->opened.size(), opensSignIn ? 1 : 0);
        QVERIFY(!auth.isLoggedIn());
    }

    void keychainHelperItems()
    {
        QVERIFY(!KeychainHelper::get("never-saved"));
        QVERIFY(KeychainHelper::remove("never-saved"));
        QVERIFY(KeychainHelper::save("memoSync.notion.token", "a"));
        QVERIFY(KeychainHelper::save("memoSync.notion.token", "b"));
        QCOMPARE(KeychainHelper::get("memoSync.notion.token"), std::optional<QString>("b"));
        QVERIFY(store->contains(kService, "memoSync.notion.token"));
    }
};

QTEST_MAIN(TestAuth)
#include "tst_auth.moc"
