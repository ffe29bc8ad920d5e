#pragma once

#include "account/AuthProviding.h"

#include <QDeadlineTimer>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

class SecretStore;
class UrlOpener;

// A token callback counts only while a sign-in started here is pending, so another program
// cannot sign the user into a different account. isLoggedInChanged fires even if unchanged.
class AuthManager : public QObject, public AuthProviding {
    Q_OBJECT
    Q_PROPERTY(bool isLoggedIn READ isLoggedIn NOTIFY isLoggedInChanged)
    Q_PROPERTY(QString userId READ userId NOTIFY userIdChanged)
    Q_PROPERTY(QString userEmail READ userEmail NOTIFY userEmailChanged)

public:
    static constexpr std::chrono::minutes kPendingSignInWindow{10};
    static constexpr const char* kTokenKey = "clerk_jwt";

    static AuthManager& shared();

    // whenAsked: read after the tray icon is up, so the keychain never delays it.
    enum class Restore { atConstruction, whenAsked };

    // Both outlive this.
    AuthManager(SecretStore& secrets, UrlOpener& opener, QObject* parent = nullptr);
    AuthManager(SecretStore& secrets, UrlOpener& opener, Restore restore, QObject* parent = nullptr);
    ~AuthManager() override;

    // Blocks on the keychain if asked before any read began; false while restoreLoginState() waits.
    bool isLoggedIn() const override;
    // Also while the keyring is still asked after the time-out (restoreWaiting()).
    bool isRestored() const { return m_restore == RestoreState::known || m_restore == RestoreState::waiting; }
    void restoreLoginState();
    // The keyring could not be read at start (locked, refused, no wallet made): signed out for
    // that reason, not because no sign-in was stored. Cleared by the next sign-in.
    bool restoreFailed() const { return m_restoreFailed; }
    // Failed because the keyring gave no answer in time (a wallet that is never opened).
    bool restoreTimedOut() const { return m_restoreFailed && m_restoreTimedOut; }
    // The keyring has not answered in time but is still asked (its unlock or first-use dialog
    // may be up): signed out until it answers, then restored. Ends with the answer, or with a
    // sign-in or sign-out meanwhile.
    bool restoreWaiting() const { return m_restore == RestoreState::waiting; }
    void whenRestored(QObject* context, std::function<void()> next);
    // Never filled by this system; kept for the views.
    QString userId() const { return m_userId.value_or(QString()); }
    QString userEmail() const { return m_userEmail.value_or(QString()); }

    void openLogin();
    void openSignUp();
    bool isSignInPending() const;

    enum class PageProblem {
        none,
        siteNotConfigured,  // ORLUNE_SITE_ORIGIN unset
        siteInvalid,
        noBrowser,  // pageAddress() is for the user to copy
    };
    static PageProblem siteProblem();
    PageProblem pageProblem() const { return m_pageProblem; }
    QString pageAddress() const { return m_pageAddress; }

    // False also when the keychain would not store the token.
    bool handleAuthURL(const QUrl& url);

    void logout();
    std::optional<QString> getToken() const override;
    // `done` runs once, on the main thread. The token read or stored last by this process; the
    // keychain is read only while none is known (at start, or after a read that found none or
    // failed). A keychain that has not answered in time counts as locked for this read; its
    // answer, when it comes, is kept for the next.
    void readTokenLater(QObject* context, TokenDone done) const override;
    void handleUnauthorized() override;

    // True to sign in again.
    using SessionExpiredPrompt = std::function<bool()>;
    void setSessionExpiredPrompt(SessionExpiredPrompt prompt);
    static bool runSessionExpiredDialog();
    // The alert waits while `held` is true: it would steal the focus from a pending paste. Call
    // showHeldAlerts() after.
    void setSessionExpiredAlertHold(std::function<bool()> held);
    void showHeldAlerts();

    void setPendingSignInWindowForTesting(std::chrono::milliseconds window) { m_pendingWindow = window; }

Q_SIGNALS:
    void isLoggedInChanged(bool value);
    void userIdChanged(const QString& value);
    void userEmailChanged(const QString& value);
    void userDidLogin();
    void userDidLogout();
    void pageProblemChanged();
    void loginStateRestored();
    void restoreFailedChanged();  // also when restoreWaiting() changes

private:
    enum class RestoreState { notStarted, reading, waiting, known };
    std::optional<QString> usableStoredToken() const;
    void applyStoredToken(const std::optional<QString>& stored);
    // nullopt forgets it. A read answered after a newer change (`serial`) is not kept.
    void rememberToken(const std::optional<QString>& token) const;
    void rememberReadToken(const QString& token, quint64 serial) const;
    void markRestored();
    void open(const QString& address, const char* what);
    void setPageProblem(PageProblem problem, const QString& address = QString());
    void setLoggedIn(bool value);
    void clearUser();
    void applyUnauthorizedOnMainThread();
    void showNextSessionExpiredAlert();

    SecretStore& m_secrets;
    UrlOpener& m_opener;
    bool m_isLoggedIn = false;
    bool m_restoreFailed = false;
    bool m_restoreTimedOut = false;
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
    // Each request needs the token, and each Secret Service lookup keeps some of the process's
    // memory for good in the client library: it is read once, not once a request.
    mutable QMutex m_tokenLock;
    mutable std::optional<QString> m_token;
    mutable quint64 m_tokenSerial = 0;
};
