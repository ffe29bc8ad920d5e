#pragma once

#include "NavItem.h"
#include "PermissionReminderBanner.h"
#include "SidebarView.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class RevealSlot;
class AuthManager;
class DashboardPages;
class DashboardState;
class LocalizationManager;
class PermissionManager;

class QuotaManager;

class SystemPermissions;
class UrlOpener;
class UserDefaults;
class QHBoxLayout;
class QVBoxLayout;

// What the dashboard uses, handed over by the composition root (a test gives its own).
struct DashboardEnvironment {
    UserDefaults& defaults;
    SystemPermissions& system;  // for the root view's own permission manager
    AuthManager& auth;
    QuotaManager& quota;
    UrlOpener& urlOpener;  // the account page's pricing link
    LocalizationManager& localization;
    DashboardPages& pages;
    QString deviceId;
};

// Coming on screen it checks Accessibility and the microphone and, while one is missing, shows the
// banner and polls until both are granted. A change of interface language builds the sidebar, the
// page and the banner anew; the state is kept. While released nothing is built.
class DashboardView : public QWidget {
    Q_OBJECT
public:
    explicit DashboardView(const DashboardEnvironment& environment, QWidget* parent = nullptr);
    ~DashboardView() override;

    // The dashboard window closed: the state (selected page, debug mode) is kept for ensureContent().
    void releaseContent();
    void ensureContent();
    bool hasContent() const { return !m_released; }

    DashboardState& state() const { return *m_state; }
    PermissionManager& permissionManager() const { return *m_permissions; }
    SidebarView* sidebar() const { return m_sidebar; }
    QWidget* currentPage() const { return m_page; }
    PermissionReminderBanner* banner() const { return m_banner; }
    bool isBannerShown() const { return m_showBanner; }

protected:
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    void checkPermissions();
    void requestAccessibility();
    void requestMicrophone();
    void startPolling();
    void setBannerShown(bool shown, bool animated);
    void rebuildBanner(bool animated = false);
    void rebuildSidebar();
    void rebuildPage();

    DashboardEnvironment m_env;
    std::unique_ptr<DashboardState> m_state;
    std::unique_ptr<PermissionManager> m_permissions;
    bool m_showBanner = false;
    bool m_released = false;
    QVBoxLayout* m_column = nullptr;
    QHBoxLayout* m_row = nullptr;
    QVBoxLayout* m_slot = nullptr;
    QPointer<PermissionReminderBanner> m_banner;
    RevealSlot* m_bannerSlot = nullptr;
    QPointer<SidebarView> m_sidebar;
    QPointer<QWidget> m_page;
};
