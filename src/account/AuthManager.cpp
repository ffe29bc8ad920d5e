#include "AuthManager.h"

#include "account/AppConfig.h"
#include "account/KeychainHelper.h"
#include "core/Log.h"
#include "core/OutsideText.h"
#include "core/SharedInstance.h"
#include "platform/UrlOpener.h"
#include "core/NotificationCenter.h"
#include "platform/SecretStore.h"
#include "strings/L.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QUrlQuery>

#include <memory>
#include <utility>

namespace {

// For a log line: the query holds the token.
QString withoutQuery(const QUrl& url)
{
    // Any local process can hand us an address.
    return OutsideText::escaped(
        url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toString());
}

// It becomes a raw header value.
bool isHeaderSafe(const QString& token)
{
    for (const QChar c : token) {
        if (c.unicode() < 0x21 || c.unicode() > 0x7E)
            return false;
    }
    return true;
}

bool isAcceptableToken(const QString& token)
{
    return !token.isEmpty() && isHeaderSafe(token);
}

// An empty token still counts: the first 401 ends it.
std::optional<QString> usable(std::optional<QString> stored)
{
    if (stored && !isHeaderSafe(*stored))
        return std::nullopt;
    return stored;
}


bool onMainThread()
{
    auto* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

}  // namespace

AuthManager& AuthManager::shared()
{
    // Without a root (tests, tools): on the process's platform objects.
    return SharedInstance<AuthManager>::instance(
        [] { return new AuthManager(SecretStore::shared(), UrlOpener::shared(), Restore::whenAsked); });
}

AuthManager::AuthManager(SecretStore& secrets, UrlOpener& opener, QObject* parent)
    : AuthManager(secrets, opener, Restore::atConstruction, parent)
{}

AuthManager::AuthManager(SecretStore& secrets, UrlOpener& opener, Restore restore, QObject* parent)
    : QObject(parent), m_secrets(secrets), m_opener(opener)
{
    if (restore == Restore::atConstruction) {
        m_restore = RestoreState::known;
        applyStoredToken(usableStoredToken());
    }
}

AuthManager::~AuthManager() = default;

std::optional<QString> AuthManager::usableStoredToken() const
{
    return usable(KeychainHelper::get(m_secrets, QString::fromLatin1(kTokenKey)));
}

void AuthManager::rememberToken(const std::optional<QString>& token) const
{
    const QMutexLocker hold(&m_tokenLock);
    m_token = token;
    ++m_tokenSerial;
}

void AuthManager::rememberReadToken(const QString& token, quint64 serial) const
{
    const QMutexLocker hold(&m_tokenLock);
    if (serial == m_tokenSerial)
        m_token = token;
}

void AuthManager::applyStoredToken(const std::optional<QString>& stored)
{
    rememberToken(stored);
    m_isLoggedIn = stored.has_value();
    if (m_isLoggedIn)
        qCInfo(lcAccount).noquote() << "[Auth] ✅ Restored login state from Keychain";
    else if (!m_restoreFailed)  // a failed read has said why already; "none found" would contradict it
        qCInfo(lcAccount).noquote() << "[Auth] ℹ️ No existing JWT found, user is logged out";
}

bool AuthManager::isLoggedIn() const
{
    if (m_restore == RestoreState::notStarted) {
        auto* self = const_cast<AuthManager*>(this);
        self->m_restore = RestoreState::known;
        self->applyStoredToken(usableStoredToken());
    }
    return m_isLoggedIn;
}

void AuthManager::restoreLoginState()
{
    if (m_restore != RestoreState::notStarted)
        return;
    m_restore = RestoreState::reading;
    m_secrets.readLater(
        QString::fromLatin1(KeychainHelper::kService), QString::fromLatin1(kTokenKey), this,
        // The read's answer, or first that it has not come yet.
        [this](const SecretStore::Result& r) {
            // A sign-in or sign-out meanwhile is newer.
            if (m_restore != RestoreState::reading && m_restore != RestoreState::waiting)
                return;
            if (r.answerLater) {
                if (m_restore == RestoreState::waiting)
                    return;
                // The start goes on signed out; the answer, when it comes, signs the user back in.
                qCWarning(lcAccount).noquote()
                    << "[Auth] ⏳ The keyring has not answered yet; the sign-in is restored once it does";
                m_restore = RestoreState::waiting;
                Q_EMIT restoreFailedChanged();
                Q_EMIT loginStateRestored();
                return;
            }
            const bool wasWaiting = m_restore == RestoreState::waiting;
            const bool before = m_isLoggedIn;
            if (r.status == SecretStore::Status::failed) {
                // In the words the sign-in step shows.
                if (r.timedOut)
                    qCWarning(lcAccount).noquote()
                        << "[Auth] ⚠️ Login state not restored: the keyring did not answer in time";
                else
                    qCWarning(lcAccount).noquote()
                        << "[Auth] ⚠️ Login state not restored: the keyring could not be read:" << r.errorMessage;
                m_restoreTimedOut = r.timedOut;
                m_restoreFailed = true;
                if (!wasWaiting)
                    Q_EMIT restoreFailedChanged();
            }
            applyStoredToken(usable(r.ok() ? std::optional<QString>(r.value) : std::nullopt));
            if (m_isLoggedIn != before)
                Q_EMIT isLoggedInChanged(m_isLoggedIn);
            markRestored();  // from waiting, this says that it ended
            // What started signed out (voice input off) takes the sign-in as a new one.
            if (wasWaiting && m_isLoggedIn)
                Q_EMIT userDidLogin();
        });
}

void AuthManager::markRestored()
{
    if (m_restore == RestoreState::known)
        return;
    // Waiting was announced as restored already.
    const bool announced = m_restore == RestoreState::waiting;
    m_restore = RestoreState::known;
    if (announced)
        Q_EMIT restoreFailedChanged();
    else
        Q_EMIT loginStateRestored();
}

void AuthManager::whenRestored(QObject* context, std::function<void()> next)
{
    if (isRestored()) {
        next();
        return;
    }
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(this, &AuthManager::loginStateRestored, context, [connection, next = std::move(next)] {
        QObject::disconnect(*connection);
        next();
    });
}

void AuthManager::openLogin()
{
    open(AppConfig::signInURL(), "sign-in");
}
void AuthManager::openSignUp()
{
    open(AppConfig::signUpURL(), "sign-up");
}

void AuthManager::open(const QString& address, const char* what)
{
    const QUrl url(address, QUrl::StrictMode);
    if (address.isEmpty() || !url.isValid() || url.scheme().isEmpty() || url.host().isEmpty()) {
        // Its query is the callback: log only the page.
        qCWarning(lcAccount).noquote() << QStringLiteral("[Auth] ❌ Invalid %1 URL: ").arg(QLatin1String(what)) +
                                              (address.isEmpty() ? QStringLiteral("(site origin not configured)")
                                                                 : withoutQuery(url));
        setPageProblem(address.isEmpty() ? PageProblem::siteNotConfigured : PageProblem::siteInvalid);
        return;
    }
    m_pendingSignIn = QDeadlineTimer(m_pendingWindow);
    const QString page = url.toString(QUrl::FullyEncoded);
    const QString kind = QLatin1String(what);
    const auto noBrowser = [this, page, kind]() {
        qCWarning(lcAccount).noquote() << QStringLiteral("[Auth] ❌ Could not open the %1 page in a browser").arg(kind);
        setPageProblem(PageProblem::noBrowser, page);
    };
    if (!m_opener.openUrl(url, this, noBrowser)) {
        noBrowser();
        return;
    }
    setPageProblem(PageProblem::none);
    qCInfo(lcAccount).noquote() << QStringLiteral("[Auth] 🌐 Opened %1 URL in browser").arg(QLatin1String(what));
}

AuthManager::PageProblem AuthManager::siteProblem()
{
    const QString address = AppConfig::signInURL();
    if (address.isEmpty())
        return PageProblem::siteNotConfigured;
    const QUrl url(address, QUrl::StrictMode);
    return url.isValid() && !url.scheme().isEmpty() && !url.host().isEmpty() ? PageProblem::none
                                                                             : PageProblem::siteInvalid;
}

void AuthManager::setPageProblem(PageProblem problem, const QString& address)
{
    if (problem == m_pageProblem && address == m_pageAddress)
        return;
    m_pageProblem = problem;
    m_pageAddress = address;
    Q_EMIT pageProblemChanged();
}

bool AuthManager::isSignInPending() const
{
    return m_pendingSignIn.has_value() && !m_pendingSignIn->hasExpired();
}

bool AuthManager::handleAuthURL(const QUrl& url)
{
    if (url.scheme() != QLatin1String("orlune") || url.host() != QLatin1String("auth")) {
        qCWarning(lcAccount).noquote() << "[Auth] ⚠️ Ignored URL with mismatched scheme/host: " + withoutQuery(url);
        return false;
    }
    const QList<QPair<QString, QString>> items = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
    std::optional<QString> token;
    for (const auto& item : items) {
        if (item.first == QLatin1String("token")) {
            token = item.second;  // the first item of that name decides
            break;
        }
    }
    if (!url.hasQuery() || !token || !isAcceptableToken(*token)) {
        qCWarning(lcAccount).noquote() << "[Auth] ⚠️ Ignored URL without valid token parameter: " +
                                              withoutQuery(url);
        return false;
    }
    if (!isSignInPending()) {
        qCWarning(lcAccount).noquote() << "[Auth] ⚠️ Ignored sign-in callback: no sign-in was started from this app"
                                       << "(or it is older than" << m_pendingWindow.count() / 60000 << "minutes)";
        return false;
    }
    m_pendingSignIn.reset();
    if (!KeychainHelper::save(m_secrets, QString::fromLatin1(kTokenKey), *token)) {
        // Without a stored token every request would fail anyway.
        qCWarning(lcAccount).noquote() << "[Auth] ❌ Login failed: the token could not be stored in the Keychain";
        return false;
    }
    rememberToken(*token);
    setLoggedIn(true);
    Q_EMIT userDidLogin();
    NotificationCenter::defaultCenter().post(QStringLiteral("userDidLogin"));
    qCInfo(lcAccount).noquote() << "[Auth] ✅ Login successful, JWT stored in Keychain";
    return true;
}

void AuthManager::logout()
{
    rememberToken(std::nullopt);
    KeychainHelper::remove(m_secrets, QString::fromLatin1(kTokenKey));
    setLoggedIn(false);
    clearUser();
    Q_EMIT userDidLogout();
    NotificationCenter::defaultCenter().post(QStringLiteral("userDidLogout"));
    qCInfo(lcAccount).noquote() << "[Auth] ✅ Logged out, JWT removed from Keychain";
}

std::optional<QString> AuthManager::getToken() const
{
    return usableStoredToken();
}

void AuthManager::readTokenLater(QObject* context, TokenDone done) const
{
    std::optional<QString> known;
    quint64 serial = 0;
    {
        const QMutexLocker hold(&m_tokenLock);
        known = m_token;
        serial = m_tokenSerial;
    }
    auto* self = const_cast<AuthManager*>(this);
    if (known) {
        // Later, as a read would answer.
        QMetaObject::invokeMethod(
            context ? context : self,
            [known, done = std::move(done)] {
                done({known, false});
            },
            Qt::QueuedConnection);
        return;
    }
    QPointer<AuthManager> guard(self);
    // The store may answer twice (first that its answer comes later); the caller hears once.
    auto pending = std::make_shared<TokenDone>(std::move(done));
    const auto answer = [pending](const TokenRead& read) {
        if (const TokenDone once = std::exchange(*pending, nullptr))
            once(read);
    };
    m_secrets.readLater(
        QString::fromLatin1(KeychainHelper::kService), QString::fromLatin1(kTokenKey), context,
        [guard, serial, answer](const SecretStore::Result& r) {
            if (r.answerLater) {
                // A request cannot wait on the keyring's unlock dialog: it goes without the token,
                // as with a locked keyring, and the answer is kept for the next one.
                answer({std::nullopt, true});
                return;
            }
            if (r.locked)
                qCWarning(lcAccount).noquote() << "[Auth] ⚠️ The keyring is locked:" << r.errorMessage;
            const std::optional<QString> token = usable(r.ok() ? std::optional<QString>(r.value) : std::nullopt);
            if (token && guard)
                guard->rememberReadToken(*token, serial);
            answer({token, r.locked});
        });
}

void AuthManager::handleUnauthorized()
{
    // The secret store needs the main thread's loop; hopping there also orders the deletion before
    // any later read of the token.
    if (!onMainThread()) {
        QMetaObject::invokeMethod(
            this, [this] { handleUnauthorized(); }, Qt::QueuedConnection);
        return;
    }
    rememberToken(std::nullopt);
    KeychainHelper::remove(m_secrets, QString::fromLatin1(kTokenKey));
    applyUnauthorizedOnMainThread();
}

void AuthManager::applyUnauthorizedOnMainThread()
{
    setLoggedIn(false);
    clearUser();
    Q_EMIT userDidLogout();
    NotificationCenter::defaultCenter().post(QStringLiteral("userDidLogout"));
    qCWarning(lcAccount).noquote() << "[Auth] ⚠️ Unauthorized (401), JWT cleared, reverted to logged-out state";
    ++m_queuedAlerts;
    QTimer::singleShot(0, this, &AuthManager::showNextSessionExpiredAlert);
}

void AuthManager::showNextSessionExpiredAlert()
{
    // A modal alert's loop would open the next one on top.
    if (m_alertOpen || m_queuedAlerts == 0)
        return;
    if (m_alertHold && m_alertHold())
        return;
    --m_queuedAlerts;
    m_alertOpen = true;
    const bool signInAgain = m_prompt ? m_prompt() : runSessionExpiredDialog();
    m_alertOpen = false;
    if (signInAgain)
        openLogin();
    if (m_queuedAlerts > 0)
        QTimer::singleShot(0, this, &AuthManager::showNextSessionExpiredAlert);
}

void AuthManager::setSessionExpiredAlertHold(std::function<bool()> held)
{
    m_alertHold = std::move(held);
}

void AuthManager::showHeldAlerts()
{
    if (m_queuedAlerts > 0)
        QTimer::singleShot(0, this, &AuthManager::showNextSessionExpiredAlert);
}

void AuthManager::setSessionExpiredPrompt(SessionExpiredPrompt prompt)
{
    m_prompt = std::move(prompt);
}

bool AuthManager::runSessionExpiredDialog()
{
    QMessageBox box(QMessageBox::Warning, L::Auth::sessionExpiredTitle(), L::Auth::sessionExpiredTitle());
    box.setObjectName(QStringLiteral("sessionExpiredAlert"));
    box.setInformativeText(L::Auth::sessionExpiredDesc());
    QPushButton* reLogin = box.addButton(L::Auth::reLogin(), QMessageBox::AcceptRole);
    QPushButton* later = box.addButton(L::Auth::later(), QMessageBox::RejectRole);
    reLogin->setObjectName(QStringLiteral("reLogin"));
    later->setObjectName(QStringLiteral("later"));
    box.setDefaultButton(reLogin);
    box.setEscapeButton(later);
    box.exec();
    return box.clickedButton() == reLogin;
}

void AuthManager::setLoggedIn(bool value)
{
    if (value && m_restoreFailed) {
        m_restoreFailed = false;
        Q_EMIT restoreFailedChanged();
    }
    m_isLoggedIn = value;
    Q_EMIT isLoggedInChanged(value);
    markRestored();
}

void AuthManager::clearUser()
{
    m_userId.reset();
    Q_EMIT userIdChanged(QString());
    m_userEmail.reset();
    Q_EMIT userEmailChanged(QString());
}
