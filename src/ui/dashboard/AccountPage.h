#pragma once

#include <QWidget>

class AuthManager;
class QVBoxLayout;
class QuotaManager;
class UrlOpener;

// The account page. Signed out: that the application works on this computer with no account and
// what that means; where a product server is set, the sign-in and sign-up buttons (the product
// site in the browser) and the hint, otherwise why signing in is not possible. Signed in: the profile, subscription and quota cards. Holds no state:
// it rebuilds its content whenever the sign-in or the quota changes (once per server reply), and refreshes the quota
// each time it comes on screen while signed in.
class AccountPage : public QWidget {
    Q_OBJECT
public:
    AccountPage(AuthManager& authManager, QuotaManager& quotaManager, UrlOpener& urlOpener, const QString& deviceId,
                QWidget* parent = nullptr);

    bool showsSignedInLayout() const { return m_signedIn; }
    // The pricing page in the default browser (logged when the address is not configured).
    void openPricingPage();
    // "yyyy-MM-dd" in local time.
    static QString formatExpiry(const QDateTime& date);

protected:
    void showEvent(QShowEvent*) override;

private:
    void rebuild();
    QWidget* loggedOutView();
    QWidget* loggedInView();
    QWidget* subscriptionInfoView();
    QWidget* quotaInfoView();

    AuthManager& m_auth;
    UrlOpener& m_urlOpener;
    QuotaManager& m_quota;
    QString m_deviceId;
    QVBoxLayout* m_body = nullptr;
    QWidget* m_content = nullptr;
    bool m_signedIn = false;
};
