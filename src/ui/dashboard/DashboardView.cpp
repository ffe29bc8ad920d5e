#include "DashboardView.h"

#include "AccountPage.h"
#include "DashboardPages.h"
#include "DashboardState.h"
#include "PermissionReminderBanner.h"
#include "SidebarView.h"
#include "account/AuthManager.h"
#include "api/QuotaManager.h"
#include "components/DS.h"
#include "components/Motion.h"
#include "core/Log.h"
#include "permissions/PermissionManager.h"
#include "platform/SystemPermissions.h"
#include "settings/DeviceIdManager.h"
#include "settings/LocalizationManager.h"
#include "core/NotificationCenter.h"
#include "core/UserDefaults.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QShowEvent>
#include <QVBoxLayout>

DashboardView::DashboardView(const DashboardEnvironment& environment, QWidget* parent)
    : QWidget(parent), m_env(environment)
{
    setObjectName(QStringLiteral("DashboardView"));
    m_state = std::make_unique<DashboardState>(m_env.defaults);
    m_permissions = std::make_unique<PermissionManager>(m_env.system);

    DS::fillWithPageColor(this);

    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    m_row = new QHBoxLayout;
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(0);
    m_slot = new QVBoxLayout;
    m_slot->setContentsMargins(0, 0, 0, 0);
    m_row->addLayout(m_slot, 1);
    m_column->addLayout(m_row, 1);

    connect(m_state.get(), &DashboardState::selectedNavItemChanged, this, &DashboardView::rebuildPage);
    connect(&m_env.localization, &LocalizationManager::currentLanguageChanged, this, [this]() {
        if (m_released)
            return;  // built in the new language when shown again
        rebuildSidebar();
        rebuildPage();
        rebuildBanner();
    });
    auto followPermissions = [this]() {
        if (m_banner)
            m_banner->setGranted(m_permissions->isAccessibilityTrusted(), m_permissions->isMicrophoneGranted());
    };
    connect(m_permissions.get(), &PermissionManager::isAccessibilityTrustedChanged, this, followPermissions);
    connect(m_permissions.get(), &PermissionManager::isMicrophoneGrantedChanged, this, followPermissions);

    rebuildSidebar();
    rebuildPage();
}

DashboardView::~DashboardView() = default;

void DashboardView::releaseContent()
{
    if (m_released)
        return;
    m_released = true;
    delete m_banner;
    delete m_page;
    delete m_sidebar;
    // Decided afresh when the window shows again.
    m_showBanner = false;
    m_permissions->stopPolling();
}

void DashboardView::ensureContent()
{
    if (!m_released)
        return;
    m_released = false;
    rebuildSidebar();
    rebuildPage();
}

void DashboardView::rebuildSidebar()
{
    delete m_sidebar;
    m_sidebar =
        new SidebarView(*m_state, m_state->phase().isNormal(), m_env.deviceId.left(8), m_env.auth, m_env.quota, this);
    m_row->insertWidget(0, m_sidebar);
}

void DashboardView::rebuildPage()
{
    if (m_released)
        return;  // the selection is kept; its page is built when shown again
    if (m_page)
        m_page->deleteLater();
    m_page = nullptr;
    const NavItem item = m_state->selectedNavItem();
    QWidget* page = nullptr;
    if (item == NavItem::account && !m_env.pages.hasFactory(NavItem::account)) {
        page = new AccountPage(m_env.auth, m_env.quota, m_env.urlOpener, m_env.deviceId);
    } else {
        DashboardPageContext context{*m_state};
        page = m_env.pages.build(item, context);
    }
    page->setParent(this);
    page->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_slot->addWidget(page);
    page->show();
    m_page = page;
    qCInfo(lcUi).noquote() << "[Dashboard] Page: " + NavItems::rawValue(item);
}

void DashboardView::rebuildBanner(bool animated)
{
    if (!m_bannerSlot) {
        m_bannerSlot = new RevealSlot(Motion::kRevealMs, this);
        m_bannerSlot->setObjectName(QStringLiteral("permissionBannerSlot"));
        m_column->insertWidget(0, m_bannerSlot);
        // The banner is built for as long as it is shown, and goes once it has slid away.
        connect(m_bannerSlot->transition(), &Transition::settled, this, [this](bool revealed) {
            if (!revealed && !m_showBanner) {
                m_bannerSlot->setContent(nullptr);
                m_banner = nullptr;
            }
        });
    }
    if (!m_showBanner || !m_state->phase().isNormal()) {
        m_bannerSlot->setContent(nullptr);
        m_banner = nullptr;
        m_bannerSlot->setRevealed(false, false);
        return;
    }
    m_banner = new PermissionReminderBanner(
        m_permissions->isAccessibilityTrusted(), m_permissions->isMicrophoneGranted(),
        [this]() { setBannerShown(false, false); }, [this]() { requestAccessibility(); },
        [this]() { requestMicrophone(); });
    m_bannerSlot->setContent(m_banner);
    m_bannerSlot->setRevealed(true, animated);
}

void DashboardView::setBannerShown(bool shown, bool animated)
{
    if (m_showBanner == shown)
        return;
    m_showBanner = shown;
    if (!animated || !m_state->phase().isNormal() || (!shown && !m_bannerSlot))
        rebuildBanner(false);
    else if (shown)
        rebuildBanner(true);
    else
        m_bannerSlot->setRevealed(false);
}

void DashboardView::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    if (!e->spontaneous())
        checkPermissions();
}

void DashboardView::hideEvent(QHideEvent* e)
{
    QWidget::hideEvent(e);
    if (!e->spontaneous())
        m_permissions->stopPolling();
}

void DashboardView::checkPermissions()
{
    if (m_permissions->refreshAll())
        return;
    setBannerShown(true, isVisible());
    startPolling();
}

void DashboardView::startPolling()
{
    QPointer<DashboardView> self(this);
    m_permissions->startPolling([self]() {
        if (!self)
            return;
        self->setBannerShown(false, true);
        NotificationCenter::defaultCenter().post(NotificationName::permissionsDidChange);
    });
}

void DashboardView::requestAccessibility()
{
    m_permissions->promptForAccessibility();
    startPolling();
}

void DashboardView::requestMicrophone()
{
    m_permissions->requestMicrophoneAccess();
    startPolling();
}
