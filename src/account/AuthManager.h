#pragma once

#include "account/AuthProviding.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

// The process-wide sign-in state. The user signs in on the product site in the browser; the site
// sends the browser to "orlune://auth?token=..." and the application's URL hand-over passes that
// URL to handleAuthURL(), which stores the token in the keychain ("clerk_jwt").
//
// A callback is accepted only while a sign-in started here by openLogin()/openSignUp() is pending
// (kPendingSignInWindow), so another program cannot sign the user into a different account.
//
// Observable: isLoggedIn (notified on every assignment, also of an unchanged value). The signals
// userDidLogin()/userDidLogout() come with the NotificationCenter notifications of those names
// ("userDidLogin", "userDidLogout"); all are emitted on
// the main thread.
class AuthManager : public QObject, public AuthProviding {
    Q_OBJECT
    Q_PROPERTY(bool isLoggedIn READ isLoggedIn NOTIFY isLoggedInChanged)
    Q_PROPERTY(QString userId READ userId NOTIFY userIdChanged)
    Q_PROPERTY(QString userEmail READ userEmail NOTIFY userEmailChanged)

public:
    // How long after openLogin()/openSignUp() a callback is accepted.
    static constexpr std::chrono::minutes kPendingSignInWindow{10};
    // The keychain key of the sign-in token.
    static constexpr const char* kTokenKey = "clerk_jwt";

    static AuthManager& shared();
    // Points shared() at another instance (tests); nullptr restores the default.
    static void setSharedOverride(AuthManager* instance);

    // When the stored token is read: at construction, waiting on the keychain, or when
    // restoreLoginState() asks (the process-wide instance; the launch asks once the tray icon
    // is up, so the keychain's first answer never holds up the icon).
    enum class Restore { atConstruction, whenAsked };

    // Reads the keychain: a stored token (also an empty one) means signed in; one with characters
    // a header cannot carry counts as none.
    explicit AuthManager(QObject* parent = nullptr);
    explicit AuthManager(Restore restore, QObject* parent = nullptr);
    ~AuthManager() override;

    // Before the stored state is known this reads it at once (waiting on the keychain), unless
    // restoreLoginState() is already waiting for it; then it is false until the answer comes.
    bool isLoggedIn() const override;
    // True once the stored state is known: read, or overtaken by a sign-in or sign-out.
    bool isRestored() const { return m_restore == RestoreState::known; }
    // Starts reading the stored token without waiting on the keychain; once. isLoggedInChanged
    // and loginStateRestored follow the answer.
    void restoreLoginState();
    // Runs `next` on `context` once the stored state is known (at once when it is already).
    void whenRestored(QObject* context, std::function<void()> next);
    // Never filled by this system; kept for the views. Empty = none.
    QString userId() const { return m_userId.value_or(QString()); }
    QString userEmail() const { return m_userEmail.value_or(QString()); }

    // Open the sign-in / sign-up page in the default browser and start the pending window.
    void openLogin();
    void openSignUp();
    bool isSignInPending() const;

    // Why the last sign-in or sign-up page did not reach a browser, for the views to say so.
    enum class PageProblem {
        none,
        siteNotConfigured,  // no product server address (ORLUNE_SITE_ORIGIN) is set
        siteInvalid,  // the address set does not form a page address
        noBrowser,  // the desktop could not open it: pageAddress() is for the user to copy
    };
    // Without a product server address no page can be opened; known before any press.
    static PageProblem siteProblem();
    PageProblem pageProblem() const { return m_pageProblem; }
    QString pageAddress() const { return m_pageAddress; }

    // The "orlune://auth?token=..." callback (single-instance hand-over, scheme handler).
    // Returns true when it signed the user in; a token the keychain would not store signs
    // nobody in.
    bool handleAuthURL(const QUrl& url);

    void logout();
    std::optional<QString> getToken() const override;
    // From the keychain without waiting on it; `done` runs on the main thread.
    void readTokenLater(QObject* context, TokenDone done) const override;
    void handleUnauthorized() override;

    // The session-expired alert; returns true when the user chose to sign in again. The default
    // is a modal warning dialog; tests may replace it.
    using SessionExpiredPrompt = std::function<bool()>;
    void setSessionExpiredPrompt(SessionExpiredPrompt prompt);
    static bool runSessionExpiredDialog();
    // While `held` answers true the alert waits (a dictation's text is still on its way to the
    // window it was meant for: the alert would take the focus and the paste). Call
    // showHeldAlerts() when the answer may have turned false.
    void setSessionExpiredAlertHold(std::function<bool()> held);
    void showHeldAlerts();

    // Tests: a shorter pending window.
    void setPendingSignInWindowForTesting(std::chrono::milliseconds window) { m_pendingWindow = window; }

Q_SIGNALS:
    void isLoggedInChanged(bool value);
    void userIdChanged(const QString& value);
    void userEmailChanged(const QString& value);
    void userDidLogin();
    void userDidLogout();
    void pageProblemChanged();
    // The stored state is known (see isRestored()).
    void loginStateRestored();

private:
    enum class RestoreState { notStarted, reading, known };
    void applyStoredToken(const std::optional<QString>& stored);
    void markRestored();
    void open(const QString& address, const char* what);
    void setPageProblem(PageProblem problem, const QString& address = QString());
    void setLoggedIn(bool value);
    void clearUser();
    void applyUnauthorizedOnMainThread();
    void showNextSessionExpiredAlert();

    bool m_isLoggedIn = false;
    RestoreState m_restore = RestoreState::notStarted;
    std::optional<QString> m_userId;
    std::optional<QString> m_userEmail;
    std::optional<QDeadlineTimer> m_pendingSignIn;
    std::chrono::milliseconds m_pendingWindow = kPendingSignInWindow;
    SessionExpiredPrompt m_prompt;
    std::function<bool()> m_alertHold;
    int m_queuedAlerts = 0;
    bool m_alertOpen = false;
    PageProblem m_pageProblem = PageProblem::none;
    QString m_pageAddress;
};
