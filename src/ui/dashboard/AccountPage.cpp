#include "AccountPage.h"

#include "UserTierBadge.h"
#include "account/AuthManager.h"
#include "api/QuotaManager.h"
#include "components/DS.h"
#include "components/SettingsRows.h"
#include "components/SharedViews.h"
#include "components/SignInProblemView.h"
#include "core/Log.h"
#include "core/ServiceEndpoints.h"
#include "platform/UrlOpener.h"
#include "strings/L.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QShowEvent>
#include <QUrl>
#include <QVBoxLayout>

namespace {
constexpr double kWarningShare = 0.9;
const QColor kPurple(0xAF, 0x52, 0xDE);

QString planName(QuotaManager::UserTier tier)
{
    switch (tier) {
    case QuotaManager::UserTier::free: return L::Account::freePlan();
    case QuotaManager::UserTier::pro: return L::Account::proPlan();
    case QuotaManager::UserTier::lifetimeVip: return L::Account::lifetimeVipPlan();
    }
    return {};
}

// The quota card's 4-px bar: the share is carried by the fill's width and colour only.
class QuotaBar : public QWidget {
public:
    QuotaBar(double share, QWidget* parent) : QWidget(parent), m_share(share)
    {
        setObjectName(QStringLiteral("quotaBar"));
        setFixedHeight(4);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        DS::onAppearanceChange(this, [this]() { update(); });
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(DS::Colors::border());
        p.drawRoundedRect(QRectF(rect()), 2, 2);
        const qreal w = width() * qMin(m_share, 1.0);
        if (w > 0) {
            p.setBrush(m_share > kWarningShare ? DS::Colors::statusWarning() : DS::Colors::text1());
            p.drawRoundedRect(QRectF(0, 0, w, height()), 2, 2);
        }
    }

private:
    double m_share;
};

// The sign-in pair's column: 280 px wide where the page has the room, narrower where it has not.
class ButtonColumn : public QWidget {
public:
    static constexpr int kWidth = 280;
    using QWidget::QWidget;
    QSize sizeHint() const override { return QSize(kWidth, QWidget::sizeHint().height()); }
    QSize minimumSizeHint() const override { return QSize(0, QWidget::minimumSizeHint().height()); }
};

QWidget* padded(QWidget* inner, int padding)
{
    auto* box = new QWidget;
    auto* l = new QVBoxLayout(box);
    l->setContentsMargins(padding, padding, padding, padding);
    l->addWidget(inner);
    return box;
}
}  // namespace

AccountPage::AccountPage(AuthManager& authManager, QuotaManager& quotaManager, UrlOpener& urlOpener,
                         const QString& deviceId, QWidget* parent)
    : QWidget(parent), m_auth(authManager), m_urlOpener(urlOpener), m_quota(quotaManager), m_deviceId(deviceId)
{
    setObjectName(QStringLiteral("AccountPage"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    outer->addWidget(scroll);
    auto* column = new QWidget;
    column->setAutoFillBackground(true);
    DS::onAppearanceChange(column, [column, scroll]() {
        QPalette p = column->palette();
        p.setColor(QPalette::Window, DS::Colors::bg1());
        column->setPalette(p);
        scroll->viewport()->setPalette(p);
    });
    m_body = new QVBoxLayout(column);
    m_body->setContentsMargins(24, 21, 24, 24);
    m_body->setSpacing(24);
    auto* title = new DS::Label(L::Account::title(), DS::Font::largeTitle, DS::Color::text1, column);
    title->setContentsMargins(0, 0, 0, 8);
    m_body->addWidget(title);
    m_body->addStretch(1);
    scroll->setWidget(column);

    connect(&m_auth, &AuthManager::isLoggedInChanged, this, &AccountPage::rebuild);
    // Once per reply, however many of its values changed.
    connect(&m_quota, &QuotaManager::changed, this, &AccountPage::rebuild);
    rebuild();
}

void AccountPage::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    if (!e->spontaneous() && m_auth.isLoggedIn())
        m_quota.refresh();
}

void AccountPage::openPricingPage()
{
    const QString address = ServiceEndpoints::pricingUrl();
    const QUrl url(address, QUrl::StrictMode);
    if (!ServiceEndpoints::isConfigured(address) || !url.isValid()) {
        qCWarning(lcUi).noquote() << "[Account] " + ServiceEndpoints::notConfiguredMessage("ORLUNE_PRICING_URL");
        return;
    }
    m_urlOpener.openUrl(url);
}

QString AccountPage::formatExpiry(const QDateTime& date)
{
    return date.toLocalTime().toString(QStringLiteral("yyyy-MM-dd"));
}

void AccountPage::rebuild()
{
    if (m_content) {
        m_body->removeWidget(m_content);
        m_content->deleteLater();
    }
    m_signedIn = m_auth.isLoggedIn();
    m_content = m_signedIn ? loggedInView() : loggedOutView();
    m_body->insertWidget(1, m_content);
}

QWidget* AccountPage::loggedOutView()
{
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("loggedOutView"));
    auto* v = new QVBoxLayout(view);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(24);

    // Signed out is the mode of its own: it says so, and what it means, first.
    auto* welcome = new QVBoxLayout;
    welcome->setContentsMargins(0, 32, 0, 32);
    welcome->setSpacing(16);
    welcome->addWidget(DS::symbolLabel(QStringLiteral("desktopcomputer"), 48, DS::Color::text2, view), 0,
                       Qt::AlignHCenter);
    auto* mode = new DS::Label(L::Account::modeLocalTitle(), DS::Font::title, DS::Color::text1, view);
    mode->setObjectName(QStringLiteral("modeTitle"));
    // Wraps on a narrow page rather than widening it.
    mode->setWordWrap(true);
    mode->setAlignment(Qt::AlignHCenter);
    welcome->addWidget(mode);
    auto* desc = new DS::Label(L::Onboarding::useOnDeviceDesc(), DS::Font::body, DS::Color::text2, view);
    desc->setObjectName(QStringLiteral("modeDescription"));
    desc->setWordWrap(true);
    desc->setAlignment(Qt::AlignHCenter);
    welcome->addWidget(desc);
    v->addLayout(welcome);

    auto* buttons = new ButtonColumn(view);
    buttons->setObjectName(QStringLiteral("signInButtons"));
    auto* b = new QVBoxLayout(buttons);
    b->setContentsMargins(0, 0, 0, 0);
    b->setSpacing(12);
    // Sign In is offered where a product server is set; otherwise the message says why not.
    const bool canSignIn = SignInProblemView::canOpenPages();
    if (canSignIn) {
        auto* login = new DSButton(L::Account::login(), DSButton::Style::primary, buttons);
        auto* signUp = new DSButton(L::Account::signUp(), DSButton::Style::secondary, buttons);
        connect(login, &QAbstractButton::clicked, this, [this]() { m_auth.openLogin(); });
        connect(signUp, &QAbstractButton::clicked, this, [this]() { m_auth.openSignUp(); });
        b->addWidget(login);
        b->addWidget(signUp);
    }
    b->addWidget(new SignInProblemView(m_auth, buttons));
    v->addWidget(buttons, 0, Qt::AlignHCenter);

    if (canSignIn) {
        auto* hint = new QHBoxLayout;
        hint->setSpacing(8);
        hint->addStretch();
        hint->addWidget(DS::symbolLabel(QStringLiteral("info.circle"), 11, DS::Color::text3, view));
        hint->addWidget(new DS::Label(L::Account::deviceIdHint(), DS::Font::caption, DS::Color::text3, view));
        hint->addStretch();
        v->addLayout(hint);
    }
    return view;
}

QWidget* AccountPage::loggedInView()
{
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("loggedInView"));
    auto* v = new QVBoxLayout(view);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(24);

    // Profile
    auto* profile = new MinimalSettingsSection(L::Account::profile(), QStringLiteral("person.circle"), view);
    auto* row = new QWidget;
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(12);
    h->addWidget(DS::symbolLabel(QStringLiteral("person.circle.fill"), 32, DS::Color::text2, row));
    auto* info = new QVBoxLayout;
    info->setSpacing(2);
    auto* status = new QHBoxLayout;
    status->setSpacing(8);
    status->addWidget(new DS::Label(L::Account::loggedIn(), DS::Font::body, DS::Color::text1, row));
    auto* badge = new UserTierBadge(m_quota.userTier(), row);
    status->addWidget(badge);
    status->addStretch();
    info->addLayout(status);
    auto* device = new QHBoxLayout;
    device->setSpacing(4);
    device->addWidget(DS::symbolLabel(QStringLiteral("desktopcomputer"), 10, DS::Color::text3, row));
    auto* id = new DS::Label(m_deviceId.left(8), DS::Font::caption, DS::Color::text3, row);
    id->setObjectName(QStringLiteral("deviceId"));
    id->setFont(DS::monospacedFont(10));
    device->addWidget(id);
    device->addStretch();
    info->addLayout(device);
    h->addLayout(info);
    h->addStretch();
    auto* logout = new DSButton(L::Account::logout(), DSButton::Style::pill, row);
    logout->setTextColorToken(DS::Color::text2);
    connect(logout, &QAbstractButton::clicked, this, [this]() { m_auth.logout(); });
    h->addWidget(logout);
    profile->addRow(padded(row, 16));
    v->addWidget(profile);

    auto* subscription = new MinimalSettingsSection(L::Account::subscription(), QStringLiteral("creditcard"), view);
    subscription->addRow(padded(subscriptionInfoView(), 16));
    v->addWidget(subscription);

    auto* quota = new MinimalSettingsSection(L::Account::quota(), QStringLiteral("chart.bar"), view);
    quota->addRow(padded(quotaInfoView(), 16));
    v->addWidget(quota);
    return view;
}

QWidget* AccountPage::subscriptionInfoView()
{
    const QuotaManager::UserTier tier = m_quota.userTier();
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("subscriptionInfo"));
    auto* h = new QHBoxLayout(view);
    h->setContentsMargins(0, 0, 0, 0);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(new DS::Label(planName(tier), DS::Font::body, DS::Color::text1, view));
    QString second;
    if (tier == QuotaManager::UserTier::pro && m_quota.currentPeriodEnd())
        second = L::Account::expiresAt() + QLatin1Char(' ') + formatExpiry(*m_quota.currentPeriodEnd());
    else if (tier == QuotaManager::UserTier::lifetimeVip)
        second = L::Account::permanent();
    if (!second.isEmpty()) {
        auto* l = new DS::Label(second, DS::Font::caption, DS::Color::text2, view);
        l->setObjectName(QStringLiteral("subscriptionDetail"));
        texts->addWidget(l);
    }
    h->addLayout(texts);
    h->addStretch();
    DSButton* right = nullptr;
    switch (tier) {
    case QuotaManager::UserTier::free: {
        right = new DSButton(L::Account::upgradePro(), DSButton::Style::pill, view);
        QColor fill = kPurple;
        fill.setAlphaF(0.8);
        right->setFillColor(fill);
        right->setTextColor(Qt::white);
        break;
    }
    case QuotaManager::UserTier::pro:
        right = new DSButton(L::Account::manageSubscription(), DSButton::Style::pill, view);
        break;
    case QuotaManager::UserTier::lifetimeVip: break;
    }
    if (right) {
        connect(right, &QAbstractButton::clicked, this, &AccountPage::openPricingPage);
        h->addWidget(right, 0, Qt::AlignVCenter);
    } else {
        // A label in the pill buttons' capsule, not a button.
        auto* activated = new PillLabel(L::Account::activated(), DS::Color::text3, view);
        activated->setObjectName(QStringLiteral("activatedLabel"));
        h->addWidget(activated, 0, Qt::AlignVCenter);
    }
    return view;
}

QWidget* AccountPage::quotaInfoView()
{
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("quotaInfo"));
    auto* v = new QVBoxLayout(view);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(12);
    auto* top = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    left->setSpacing(2);
    left->addWidget(new DS::Label(L::Account::plan(), DS::Font::caption, DS::Color::text2, view));
    left->addWidget(new DS::Label(planName(m_quota.userTier()), DS::Font::body, DS::Color::text1, view));
    top->addLayout(left);
    top->addStretch();
    auto* right = new QVBoxLayout;
    right->setSpacing(2);
    right->addWidget(new DS::Label(L::Account::used(), DS::Font::caption, DS::Color::text2, view), 0, Qt::AlignRight);
    auto* used = new DS::Label(m_quota.formattedUsed(), DS::Font::body, DS::Color::text1, view);
    used->setObjectName(QStringLiteral("formattedUsed"));
    right->addWidget(used, 0, Qt::AlignRight);
    top->addLayout(right);
    v->addLayout(top);
    if (m_quota.limitCharacters() != -1)
        v->addWidget(new QuotaBar(m_quota.usedPercentage(), view));
    const QString reset = m_quota.formattedResetTime();
    if (!reset.isEmpty()) {
        auto* l = new DS::Label(reset, DS::Font::caption, DS::Color::text3, view);
        l->setObjectName(QStringLiteral("resetTime"));
        v->addWidget(l, 0, Qt::AlignRight);
    }
    return view;
}
